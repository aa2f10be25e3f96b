#pragma once

#include <QHashFunctions>

#include <cstddef>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "platform/clock.h"
#include "store/time_series_reading.h"
#include "util/ordered_map.h"

namespace pravik {

// What a series of readings is of, on one board: a sensor at a location (the base board for
// generation 2 and for the generation-3 base board's own sensors).
struct SeriesKey {
    Location location;
    SensorKey sensor;

    // The sensor first: it is the cheaper comparison and tells most series apart.
    friend bool operator==(const SeriesKey& a, const SeriesKey& b) {
        return a.sensor == b.sensor && a.location == b.location;
    }
};

inline size_t qHash(const SeriesKey& key, size_t seed = 0) {
    const auto sensor = static_cast<size_t>(
        std::visit([](auto kind) { return static_cast<int>(kind); }, key.sensor));
    return qHashMulti(seed, key.location, key.sensor.index(), sensor);
}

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
