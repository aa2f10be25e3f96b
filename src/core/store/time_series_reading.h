#pragma once

#include <QPointF>

#include <deque>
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

// Readings of one sensor, oldest first. A deque: trimming from the front costs O(1) per reading.
using ReadingList = std::deque<TimeSeriesReading>;

}  // namespace pravik
