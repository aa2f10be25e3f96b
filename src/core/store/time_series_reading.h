#pragma once

#include <QPointF>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <iterator>
#include <optional>

#include "platform/clock.h"

namespace pravik {

// One processed sensor value: 16 bytes, as a board streams millions of them. Its chart point
// costs a subtraction and a division, less than caching it would cost in memory.
class TimeSeriesReading {
  public:
    // Creating the first reading of the program fixes the program-wide reference time.
    TimeSeriesReading(TimePoint timestamp, double value);

    [[nodiscard]] TimePoint timestamp() const { return _timestamp; }
    [[nodiscard]] double value() const { return _value; }
    // x = whole milliseconds since the reference time / 1000, y = value.
    [[nodiscard]] QPointF chartPoint() const;

    [[nodiscard]] static std::optional<TimePoint> referenceTime();
    // Tests start from a clean program state.
    static void resetReferenceTimeForTests();

  private:
    TimePoint _timestamp;
    double _value;
};

// Readings of one series, oldest first: appended at the back, trimmed from the front, both in
// O(1). A series may hold millions of readings, so they are kept packed, 12 bytes each: blocks of
// up to kBlockReadings readings store each time as microseconds after the block's first one and
// the value as it is, so times and values come back exactly. A reading that does not fit its
// block's time span (more than 71 minutes later, or earlier than the block's first, as after a
// clock change) starts a new block.
class ReadingList {
    struct Block;

  public:
    static constexpr std::size_t kBlockReadings = 1024;

    class const_iterator {
      public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = TimeSeriesReading;
        using difference_type = std::ptrdiff_t;
        using reference = TimeSeriesReading;
        struct pointer {
            TimeSeriesReading reading;
            const TimeSeriesReading* operator->() const { return &reading; }
        };

        const_iterator() = default;
        [[nodiscard]] TimeSeriesReading operator*() const;
        [[nodiscard]] pointer operator->() const { return {**this}; }
        const_iterator& operator++();
        const_iterator& operator--();
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        bool operator==(const const_iterator& other) const {
            return _block == other._block && _slot == other._slot;
        }

      private:
        friend class ReadingList;
        const_iterator(const ReadingList* list, std::size_t block, std::size_t slot)
            : _list(list), _block(block), _slot(slot) {}
        const ReadingList* _list = nullptr;
        std::size_t _block = 0;
        std::size_t _slot = 0;
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using value_type = TimeSeriesReading;
    using size_type = std::size_t;

    ReadingList() = default;
    ReadingList(std::initializer_list<TimeSeriesReading> readings) {
        for (const TimeSeriesReading& reading : readings) {
            push_back(reading);
        }
    }

    void push_back(TimeSeriesReading reading);
    void pop_front();
    void clear();
    [[nodiscard]] std::size_t size() const { return _size; }
    [[nodiscard]] bool empty() const { return _size == 0; }
    [[nodiscard]] TimeSeriesReading front() const;
    [[nodiscard]] TimeSeriesReading back() const;
    // O(log blocks).
    [[nodiscard]] TimeSeriesReading operator[](std::size_t index) const;

    [[nodiscard]] const_iterator begin() const { return {this, 0, _head}; }
    [[nodiscard]] const_iterator end() const { return {this, _blocks.size(), 0}; }
    [[nodiscard]] const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    [[nodiscard]] const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  private:
    struct Block {
        TimePoint base;
        // Readings stored in the block; the first block's readings before _head are trimmed.
        std::uint32_t count = 0;
        // The list-wide number of the block's first reading, counted since the list was made.
        std::size_t first = 0;
        std::uint32_t offsets[kBlockReadings];
        double values[kBlockReadings];
        [[nodiscard]] TimeSeriesReading at(std::size_t slot) const;
    };

    std::deque<Block> _blocks;
    // Slot of the first reading in the first block.
    std::size_t _head = 0;
    std::size_t _size = 0;
    // List-wide number of the first reading.
    std::size_t _trimmed = 0;
};

}  // namespace pravik
