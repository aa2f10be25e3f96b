#pragma once

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "board/board.h"
#include "protocol/protocol.h"

namespace pravik {
class DeviceModel;
}

// The check a protocol passes before it starts: against the boards connected now.
namespace pravik::protocol {

struct CheckProblem {
    QString step;  // "3.2", "safe state 1"; empty for a board of the "boards" list
    QString text;  // the whole sentence, naming the step
};

struct CheckResult {
    std::vector<CheckProblem> problems;
    // The board each of Protocol::boards was found as, in that order; null when not found.
    std::vector<QPointer<Board>> boards;
    // The planned run when every variable step takes its longest; none when one may wait forever.
    std::optional<Millis> total;
    // The planned run when every variable step ends as soon as it can.
    Millis shortest{0};
    [[nodiscard]] bool ok() const { return problems.empty(); }
};

// Each named board connected (one board per custom name or ID, of the named generation, its
// inventory known), each location and sensor in its inventory, each value one it accepts (the
// limits of board/limits.h), each sensor a wait until reads streaming by the time it runs
// (streaming now, or switched on by an earlier step and not off again).
[[nodiscard]] CheckResult checkProtocol(const Protocol& protocol, const DeviceModel& model);

// The same checks for one action on a board outside a protocol (its inventory or drivers and the
// limits of board/limits.h; a socket's valve type as the board has it now); action.board is not
// read. Each problem is a sentence; none when the board takes the action.
[[nodiscard]] std::vector<QString> checkAction(const SetAction& action, Board& board);

// The default safe state of one board the protocol touched (its index in Protocol::boards, and
// the board it was found as): every pump its hardware has switched off, then every control loop;
// valves are left as they are. A protocol with its own safeState uses that instead.
[[nodiscard]] std::vector<SetAction> defaultSafeState(std::size_t boardIndex, const Board& board);

}  // namespace pravik::protocol
