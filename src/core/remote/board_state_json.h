#pragma once

#include "remote/request_reader.h"

namespace pravik {
class Board;
}

namespace pravik::remote {

// A board as listBoards gives it: its port and names, identity, inventory (what it has, in the
// names the methods take back) and state (what it was last told).
[[nodiscard]] Json describe(const Board& board);

}  // namespace pravik::remote
