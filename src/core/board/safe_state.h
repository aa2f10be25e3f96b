#pragma once

#include <vector>

#include "inventory/locations.h"

namespace pravik {

class Board;

// One switch of a board's safe state: a pump channel (a generation-3 pump location, or a
// generation-2 channel index), a generation-3 control loop, or the generation-2 flow control.
struct SafeSwitch {
    enum class Kind { pump, control, flowControl };
    Kind kind = Kind::pump;
    Location location;
    int channel = 0;
};

// What "pumps off, control loops off" means on this board: every pump its hardware has, then
// every control loop; valves are left as they are. Empty until the board identified (and for
// generation 3 sent its inventory). A protocol run that ends early and an alarm both bring a
// board here, so the two can never disagree about what safe is.
[[nodiscard]] std::vector<SafeSwitch> safeState(const Board& board);

// Switches one off through the board's facet.
void switchOff(Board& board, const SafeSwitch& which);

// The whole safe state, ahead of everything still waiting for the board, which is dropped: its
// first command leaves at once, the rest at the board's pace. Each board has a queue of its own,
// so several boards reach their safe states side by side.
void switchToSafeState(Board& board);

// Whether the board's stored state says a pump or a control loop runs.
[[nodiscard]] bool pumpsOrControlsRunning(const Board& board);

}  // namespace pravik
