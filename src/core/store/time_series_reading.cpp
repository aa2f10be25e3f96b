/*
 * Packs readings into blocks, each a base time plus 32-bit microsecond offsets, and rebuilds a
 * reading whenever one is read. Appending fills the last block; trimming moves _head through the
 * first and frees it once used up. _trimmed carries the list-wide numbering that index lookups
 * search by. The first reading constructed also sets the reference time from which chart points
 * are measured.
 */
#include "store/time_series_reading.h"

#include <algorithm>

namespace pravik {

namespace {
std::optional<TimePoint> gReference;
}

TimeSeriesReading::TimeSeriesReading(TimePoint timestamp, double value)
    : _timestamp(timestamp), _value(value) {
    if (!gReference) {
        gReference = timestamp;
    }
}

QPointF TimeSeriesReading::chartPoint() const {
    // Without a reference, as after a reset, the reading's own time stands in and x is 0.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        _timestamp - gReference.value_or(_timestamp))
                        .count();
    return {static_cast<double>(ms) / 1000.0, _value};
}

std::optional<TimePoint> TimeSeriesReading::referenceTime() {
    return gReference;
}

void TimeSeriesReading::resetReferenceTimeForTests() {
    gReference.reset();
}

// ---- ReadingList --------------------------------------------------------------------------------

TimeSeriesReading ReadingList::Block::at(std::size_t slot) const {
    return TimeSeriesReading(base + std::chrono::microseconds(offsets[slot]), values[slot]);
}

void ReadingList::push_back(TimeSeriesReading reading) {
    Block* last = _blocks.empty() ? nullptr : &_blocks.back();
    const auto offset =
        last != nullptr ? (reading.timestamp() - last->base).count() : std::int64_t{-1};
    if (last == nullptr || last->count == kBlockReadings || offset < 0 ||
        offset > std::int64_t{UINT32_MAX}) {
        // Numbering continues from the last block, or from _trimmed when no block is left, so that
        // lookups by number still match.
        const std::size_t first = last != nullptr ? last->first + last->count : _trimmed;
        Block& block = _blocks.emplace_back();
        block.base = reading.timestamp();
        block.first = first;
        last = &block;
    }
    const std::size_t slot = last->count++;
    last->offsets[slot] = static_cast<std::uint32_t>((reading.timestamp() - last->base).count());
    last->values[slot] = reading.value();
    ++_size;
}

void ReadingList::pop_front() {
    if (_size == 0) {
        return;
    }
    --_size;
    ++_trimmed;
    // Frees a partly filled last block too, so the front block, if there is one, still holds a
    // reading at _head.
    if (++_head == _blocks.front().count) {
        _blocks.pop_front();
        _head = 0;
    }
}

void ReadingList::clear() {
    _blocks.clear();
    // Counts the dropped readings as trimmed, so this must come before _size is zeroed.
    _trimmed += _size;
    _head = 0;
    _size = 0;
}

TimeSeriesReading ReadingList::front() const {
    return _blocks.front().at(_head);
}

TimeSeriesReading ReadingList::back() const {
    const Block& last = _blocks.back();
    return last.at(last.count - 1);
}

TimeSeriesReading ReadingList::operator[](std::size_t index) const {
    // With _trimmed 1500 and index 600, wanted is 2100; a block whose first is 2048 gives slot 52.
    // The index must be below size().
    const std::size_t wanted = _trimmed + index;
    // The last block whose first reading is at or before the wanted one.
    auto it = std::upper_bound(_blocks.begin(), _blocks.end(), wanted,
                               [](std::size_t n, const Block& block) { return n < block.first; });
    const Block& block = *std::prev(it);
    return block.at(wanted - block.first);
}

TimeSeriesReading ReadingList::const_iterator::operator*() const {
    return _list->_blocks[_block].at(_slot);
}

ReadingList::const_iterator& ReadingList::const_iterator::operator++() {
    // Stepping past the last reading gives block _blocks.size(), slot 0, which equals end().
    if (++_slot == _list->_blocks[_block].count) {
        ++_block;
        _slot = 0;
    }
    return *this;
}

ReadingList::const_iterator& ReadingList::const_iterator::operator--() {
    if (_slot == 0) {
        --_block;
        _slot = _list->_blocks[_block].count;
    }
    --_slot;
    return *this;
}

}  // namespace pravik
