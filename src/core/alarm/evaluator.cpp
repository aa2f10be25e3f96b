/*
 * Decides when a series' value counts as having crossed its limit. feed() passes each number to
 * step() once for every bound that is set, and step() moves that side's own state. The outcome
 * depends on the values before it, so times must be fed in order.
 */
#include "alarm/evaluator.h"

#include <cmath>

namespace pravik::alarm {

std::optional<Crossing> LimitEvaluator::step(Side& side, Bound bound, double limit, double value,
                                             SteadyTime at) const {
    const bool upper = bound == Bound::upper;
    const bool past = upper ? value > limit : value < limit;
    switch (side.state) {
        case State::fired: {
            // With an upper limit of 40 and a hysteresis of 2, a fired side re-arms at 38, not at
            // 39.
            const bool back =
                upper ? value <= limit - _limit.hysteresis : value >= limit + _limit.hysteresis;
            if (back) {
                side.state = State::armed;
            }
            return std::nullopt;
        }
        case State::armed:
            if (!past) {
                return std::nullopt;
            }
            side.state = State::pending;
            side.since = at;
            break;
        case State::pending:
            if (!past) {
                side.state = State::armed;
                return std::nullopt;
            }
            break;
    }
    // A side that has just become pending gets here with zero time elapsed, so a hold of 0 fires
    // at once.
    if (at - side.since < _limit.hold) {
        return std::nullopt;
    }
    side.state = State::fired;
    return Crossing{bound, limit, value};
}

std::optional<Crossing> LimitEvaluator::feed(double value, SteadyTime at) {
    if (std::isnan(value)) {
        return std::nullopt;
    }
    std::optional<Crossing> lower;
    std::optional<Crossing> upper;
    if (_limit.lower) {
        lower = step(_lower, Bound::lower, *_limit.lower, value, at);
    }
    if (_limit.upper) {
        upper = step(_upper, Bound::upper, *_limit.upper, value, at);
    }
    return upper ? upper : lower;
}

}  // namespace pravik::alarm
