/*
 * Works out the time-dependent parts of a protocol: whether a wait's condition has held long
 * enough, which points a ramp sends, and the file name of a log. The functions keep no state, so a
 * ramp point can be asked for by number in whatever order.
 */
#include "protocol/protocol.h"

#include <algorithm>

namespace pravik::protocol {

bool WaitUntil::holds(double value) const {
    switch (comparison) {
        case Comparison::above:
            return value > low;
        case Comparison::below:
            return value < high;
        case Comparison::within:
            return value >= low && value <= high;
    }
    return false;
}

ConditionState WaitUntil::advance(double value, SteadyTime now,
                                  std::optional<SteadyTime>& holdSince) const {
    if (!holds(value)) {
        holdSince.reset();
        return ConditionState::broken;
    }
    if (!holdSince) {
        holdSince = now;
    }
    // With no hold the first value that meets the condition is enough, as the difference is then
    // zero.
    return now - *holdSince >= hold ? ConditionState::met : ConditionState::holding;
}

std::int64_t rampPointCount(const Ramp& ramp) {
    const std::int64_t period = std::max<std::int64_t>(1, ramp.period.count());
    // from at 0, one per whole period, and to at the end unless a period ends there already.
    const std::int64_t inner = ramp.duration.count() / period;
    // 200 ms at 100 ms gives 2 + 1 = 3 points; 250 ms gives 2 + 2 = 4, at 0, 100, 200 and 250.
    return ramp.duration.count() % period == 0 ? inner + 1 : inner + 2;
}

RampPoint rampPoint(const Ramp& ramp, std::int64_t k) {
    const std::int64_t last = rampPointCount(ramp) - 1;
    // The last point returns to itself, so rounding cannot miss it.
    if (k >= last) {
        return {ramp.duration, ramp.to};
    }
    const Millis offset{k * ramp.period.count()};
    const double fraction =
        ramp.duration.count() > 0
            ? static_cast<double>(offset.count()) / static_cast<double>(ramp.duration.count())
            : 1.0;
    // From 0 to 10 in 250 ms, point 1 is at 100 ms: 0.4 of the way, so 4.
    return {offset, ramp.from + (ramp.to - ramp.from) * fraction};
}

QString loggingPath(const QString& pattern, const QDateTime& runStart) {
    QString path = pattern;
    return path.replace(QLatin1String("{time}"),
                        runStart.toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
}

}  // namespace pravik::protocol
