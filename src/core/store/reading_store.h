#pragma once

#include <cstddef>

#include "inventory/series_info.h"
#include "platform/clock.h"
#include "store/time_series_reading.h"
#include "util/ordered_map.h"

namespace pravik {

// The readings of one board, a list per series in the order the series first took one. Each list
// is kept to the chart window and to a cap that only a device flooding faster than any board can
// reaches.
class ReadingStore {
  public:
    using const_iterator = OrderedMap<SeriesKey, ReadingList>::const_iterator;

    // Appends a reading, then drops the readings from before cutoff and, past cap, the oldest.
    // True when the cap dropped one.
    bool add(const SeriesKey& key, TimeSeriesReading reading, TimePoint cutoff, std::size_t cap);

    [[nodiscard]] const ReadingList* find(const SeriesKey& key) const { return _series.get(key); }
    // Empties a series' list; its place in the order stays.
    void clear(const SeriesKey& key);
    // Forgets every series.
    void clear() { _series.clear(); }
    [[nodiscard]] bool empty() const { return _series.empty(); }

    [[nodiscard]] const_iterator begin() const { return _series.begin(); }
    [[nodiscard]] const_iterator end() const { return _series.end(); }

  private:
    OrderedMap<SeriesKey, ReadingList> _series;
};

}  // namespace pravik
