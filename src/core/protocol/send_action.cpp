/*
 * Sends a set action by looking up its operation's row and calling the function for the given
 * generation; an operation without a function for that generation gives false, just as a missing
 * facet does.
 */
#include "protocol/send_action.h"

#include <cmath>

#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "protocol/operations.h"

namespace pravik::protocol {

bool sendAction(Board& board, Generation generation, const SetAction& action) {
    const OperationRow& row = operationRow(action.operation);
    if (generation == Generation::gen3) {
        Gen3Board* facet = board.gen3();
        if (facet == nullptr || row.gen3 == nullptr) {
            return false;
        }
        row.gen3(*facet, action);
        return true;
    }
    Gen2Board* facet = board.gen2();
    if (facet == nullptr || row.gen2 == nullptr) {
        return false;
    }
    row.gen2(*facet, action);
    return true;
}

// Halves round away from zero: 12.5 gives 13.
int wholeNumber(double value) {
    return static_cast<int>(std::lround(value));
}

}  // namespace pravik::protocol
