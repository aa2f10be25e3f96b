#pragma once

#include <optional>

#include "alarm/limit.h"
#include "platform/clock.h"

namespace pravik::alarm {

enum class Bound { lower, upper };

// One firing: which bound, its value, and the value that made it fire.
struct Crossing {
    Bound bound = Bound::upper;
    double limit = 0;
    double value = 0;
};

// The state of one series against its limit: values and their times in, a crossing out when a
// bound fires. Pure (it reads no clock), so every rule is tested as a table of values.
//
// Each bound on its own: armed → pending (past the bound, waiting out the hold; back inside
// cancels it) → fired (waits for the value to come back by the hysteresis) → armed. Hold 0 fires
// with the first value past the bound. A value that is not a number changes nothing.
class LimitEvaluator {
  public:
    explicit LimitEvaluator(Limit limit = {}) : _limit(limit) {}

    [[nodiscard]] const Limit& limit() const { return _limit; }
    // Feeds one value seen at time at. When both bounds fire on one value (a limit whose bounds
    // overlap), the upper one is reported; the other stays fired all the same.
    [[nodiscard]] std::optional<Crossing> feed(double value, SteadyTime at);

  private:
    enum class State { armed, pending, fired };
    struct Side {
        State state = State::armed;
        SteadyTime since{};
    };
    [[nodiscard]] std::optional<Crossing> step(Side& side, Bound bound, double limit, double value,
                                               SteadyTime at) const;

    Limit _limit;
    Side _lower;
    Side _upper;
};

}  // namespace pravik::alarm
