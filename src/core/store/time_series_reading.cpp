#include "store/time_series_reading.h"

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

}  // namespace pravik
