#pragma once

#include <optional>
#include <vector>

#include "protocol/protocol.h"

// When each step of a run starts, computed from the protocol alone. A runner starts every step
// at anchor end + offset on the program clock, so no delay accumulates from one step to the next.
namespace pravik::protocol {

struct PlannedStep {
    const Step* step = nullptr;  // into the protocol the schedule was made from
    // The repeat round at each enclosing repeat, outermost first, counted from 1.
    std::vector<int> rounds;
    // The step of variable length (wait until, prompt) whose end this one is planned from, as an
    // index into Schedule::steps; -1 for the run's start.
    int anchor = -1;
    Millis offset{0};  // from the anchor's end
    // How long the step takes as planned; for a variable one the longest (its timeout), none
    // when it has none.
    std::optional<Millis> duration;
    bool variable = false;
    // From the run's start when every variable step takes its longest; none after an open end.
    std::optional<Millis> latestStart;
};

struct Schedule {
    std::vector<PlannedStep> steps;  // in the order they run, repeats unrolled
    // The whole run when every variable step takes its longest; none when one may wait forever.
    std::optional<Millis> total;
};

// A step that sends takes this long per command it sends, so the next command never reaches a
// board sooner than it takes commands.
[[nodiscard]] int commandCount(const SetAction& action);
[[nodiscard]] Millis plannedDuration(const SetAction& action);

[[nodiscard]] Schedule planSchedule(const Protocol& protocol);

// "1:02:03", "2:03", "0:05"; "open-ended" for none.
[[nodiscard]] QString durationText(std::optional<Millis> duration);

}  // namespace pravik::protocol
