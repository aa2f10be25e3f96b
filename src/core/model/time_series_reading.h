#pragma once

#include <QPointF>

#include <deque>
#include <optional>

#include "platform/clock.h"

namespace pravik {

// One processed sensor value. Its chart point is computed once, on first use, so redrawing a
// chart of thousands of readings does no date arithmetic.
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
    mutable std::optional<QPointF> _chartPoint;
};

// Readings of one sensor, oldest first. A deque: trimming from the front costs O(1) per reading.
using ReadingList = std::deque<TimeSeriesReading>;

}  // namespace pravik
