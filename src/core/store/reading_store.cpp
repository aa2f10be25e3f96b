/*
 * Files each reading under its series, then trims that series' list by age first and by count
 * second.
 */
#include "store/reading_store.h"

namespace pravik {

bool ReadingStore::add(const SeriesKey& key, TimeSeriesReading reading, TimePoint cutoff,
                       std::size_t cap) {
    ReadingList& list = _series[key];
    list.push_back(reading);
    while (!list.empty() && list.front().timestamp() < cutoff) {
        list.pop_front();
    }
    if (list.size() <= cap) {
        return false;
    }
    // One drop is enough under an unchanged cap, since each call appends one reading.
    list.pop_front();
    return true;
}

void ReadingStore::clear(const SeriesKey& key) {
    if (ReadingList* list = _series.get(key)) {
        list->clear();
    }
}

}  // namespace pravik
