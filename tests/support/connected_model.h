#pragma once

#include <QSignalSpy>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/pty_board.h"

namespace pravik::testing {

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

// A model on virtual time with boards on real pseudo-terminals; connect() opens one and runs
// the identification to its end.
class ConnectedModelFixture {
  public:
    ScopedVirtualClock time;
    DeviceModel model;
    QSignalSpy snackBars{&model, &DeviceModel::snackBarRequested};

    ConnectedModelFixture() { model.devModeEnabled = true; }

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
        const auto* log = model.serialLog(port);
        if (log == nullptr) {
            return false;
        }
        for (const auto& entry : *log) {
            if (entry.message == text) {
                return true;
            }
        }
        return false;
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
};

}  // namespace pravik::testing
