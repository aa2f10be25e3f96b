#pragma once

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QStringList>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/board_access.h"
#include "support/pty_board.h"

namespace pravik::testing {

inline QByteArray inventoryBlock(const QStringList& lines) {
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// Waits on the real clock until the board on the port has reported its inventory.
inline bool waitForInventory(const DeviceModel& model, const QString& port, int timeoutMs = 15000) {
    return waitUntil(
        [&] {
            const DeviceInfo* info = model.deviceInfoFor(port);
            return info != nullptr && info->componentsOverview.has_value();
        },
        timeoutMs);
}

// Starts initPort and keeps its completion observable from a test.
struct PendingInit {
    std::shared_ptr<std::optional<bool>> result = std::make_shared<std::optional<bool>>();

    static PendingInit start(DeviceModel& model, const QString& port) {
        PendingInit pending;
        auto result = pending.result;
        model.initPort(port).then([result](bool ok) { *result = ok; });
        return pending;
    }
    [[nodiscard]] bool done() const { return result->has_value(); }
    [[nodiscard]] bool value() const { return result->value_or(false); }
};

// Opens the ports and waits on the real clock until every board has identified completely (its
// ID, and its drivers or inventory), then names the generation-2 board "Prime rig" and the
// generation-3 board "Chip station", as the examples name them. For suites that share one
// simulator with a generation-2 and a generation-3 board.
inline bool openExampleBoards(DeviceModel& model, const QStringList& ports, int timeoutMs = 20000) {
    for (const QString& port : ports) {
        PendingInit::start(model, port);
    }
    const bool identified = waitUntil(
        [&] {
            const auto open = model.boards();
            return open.size() == ports.size() &&
                   std::all_of(open.begin(), open.end(), [](const Board* b) {
                       const DeviceInfo* info = b->info();
                       return info != nullptr && info->deviceId.has_value() &&
                              (info->isGen3() ? info->componentsOverview.has_value()
                                              : info->components.has_value());
                   });
        },
        timeoutMs);
    for (Board* board : model.boards()) {
        board->rename(board->isGen3() ? QStringLiteral("Chip station")
                                      : QStringLiteral("Prime rig"));
    }
    return identified;
}

// A model on virtual time with boards on real pseudo-terminals; connect() opens one and runs
// the identification to its end.
class ConnectedModelFixture {
  public:
    ScopedVirtualClock time;
    DeviceModel model;
    QSignalSpy snackBars{&model, &DeviceModel::snackBarRequested};

    ConnectedModelFixture() { model.preferences().setDevModeEnabled(true); }

    // Opens the board's port, answers the banner and lets the identification run to its end.
    bool connect(PtyBoard& board, bool banner = true) {
        auto pending = PendingInit::start(model, board.path());
        if (pending.done()) {
            return pending.value();
        }
        if (banner) {
            board.send("System ready\r\n");
            waitUntil([&] { return logged(board.path(), QStringLiteral("System ready")); });
        } else {
            time.clock.advance(Millis{3000});
        }
        time.clock.advance(Millis{600});
        return pending.done() && pending.value();
    }

    // Whether the port's serial log holds the text (received lines and "> " commands).
    [[nodiscard]] bool logged(const QString& port, const QString& text) const {
        return serialLogHolds(model, port, text);
    }

    // Connects the board and lets it report a generation-2 version and, unless empty, its
    // drivers ("4HD"). Commands it receives are counted from here on (see newCommands).
    void identifyGen2(PtyBoard& board, const QByteArray& drivers = "4HD") {
        ASSERT_TRUE(connect(board));
        receive(
            board.path(),
            "Tessaro v2.7\r\n" + (drivers.isEmpty() ? QByteArray() : "Driver:" + drivers + "\r\n"));
        _marks[board.path()] = board.commands().size();
    }
    // Connects the board and lets it report a generation-3 version and the inventory.
    void identifyGen3(PtyBoard& board, const QStringList& inventory) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), "Tessaro v3.2\r\n" + inventoryBlock(inventory));
        ASSERT_TRUE(model.deviceInfoFor(board.path())->componentsOverview.has_value());
        _marks[board.path()] = board.commands().size();
    }
    // Lets every command waiting in the boards' outgoing queues leave, one pause of virtual
    // time after another, as a board takes them.
    void letQueuedCommandsLeave() {
        const auto waiting = [&] {
            const auto boards = model.boards();
            return std::any_of(boards.begin(), boards.end(),
                               [](const Board* b) { return b->waitingCommands() > 0; });
        };
        while (waiting()) {
            time.clock.advance(Board::kCommandPause);
        }
    }
    // Commands the board received since it was identified or since the previous call, once what
    // waited in the queues left.
    std::vector<std::string> newCommands(PtyBoard& board) {
        letQueuedCommandsLeave();
        const auto& all = board.commands();
        std::size_t& mark = _marks[board.path()];
        std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(mark), all.end());
        mark = all.size();
        return out;
    }

    // Feeds bytes as if the board on port had sent them.
    void receive(const QString& port, const QByteArray& bytes) {
        model.handleReceivedBytes(port, bytes);
    }

    [[nodiscard]] QStringList snackTexts() const {
        QStringList texts;
        for (const auto& args : snackBars) {
            texts << args.at(0).toString();
        }
        return texts;
    }

  private:
    std::map<QString, std::size_t> _marks;
};

}  // namespace pravik::testing
