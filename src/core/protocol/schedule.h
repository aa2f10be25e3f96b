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
    // The whole run when every variable step ends as soon as it can (a wait until its condition
    // holds at once for its hold, a prompt answered at once): what a run takes when all goes
    // as hoped.
    Millis shortest{0};
};

// A step that sends takes this long per command it sends, so the next command never reaches a
// board sooner than it takes commands.
[[nodiscard]] int commandCount(const SetAction& action);
[[nodiscard]] Millis plannedDuration(const SetAction& action);

[[nodiscard]] Schedule planSchedule(const Protocol& protocol);

// "1:02:03", "2:03", "0:05"; "open-ended" for none.
[[nodiscard]] QString durationText(std::optional<Millis> duration);
// A duration as a person says it: "0.5 s", "45 s", "2 min 30 s", "1 h 5 min", "3 d 2 h".
[[nodiscard]] QString spokenDuration(Millis duration);
// "about 4 min, at most 15 min"; "about 4 min, open-ended" when a step may wait forever; just
// "4 min" when the run cannot take longer than planned.
[[nodiscard]] QString plannedDurationText(Millis shortest, std::optional<Millis> longest);

}  // namespace pravik::protocol
