#pragma once

#include "board/board.h"
#include "protocol/protocol.h"

namespace pravik::protocol {

// Sends one action through the board's facet of the given generation: the one way from a set
// action to a board, for a run's steps and for every other caller that drives boards by
// operation name. False, with nothing sent, when the board has no facet of that generation.
// action.board is not read.
[[nodiscard]] bool sendAction(Board& board, Generation generation, const SetAction& action);

// The whole number an operation that takes one sends for a value: the nearest, as a ramp's
// 12.75 is 13 (a ramp's points fall between whole numbers).
[[nodiscard]] int wholeNumber(double value);

}  // namespace pravik::protocol
