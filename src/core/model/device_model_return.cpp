#include <QPointer>

#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/post_to_thread.h"

// Boards that went away without being closed, looked for on the ports that appear: a USB board
// that resets (a brown-out when pumps start) disappears and comes back, often under another
// device name.

namespace pravik {

namespace {

// Often enough that a board back after a reset is connected again within about a second, and
// every scan runs on a worker thread.
constexpr Millis kReturnScanInterval{1000};
// How long a port tried for a lost board may take to tell its ID once the identification was
// sent, beyond the boot banner's wait.
constexpr Millis kCandidateIdWait{2000};

}  // namespace

void DeviceModel::lookForReturn(const LostBoard& board) {
    if (!_preferences->reconnectReturningBoards()) {
        qCDebug(lcModel).noquote()
            << QStringLiteral("[%1] Board %2 went away; reconnecting boards that come back is off.")
                   .arg(board.port, board.id);
        return;
    }
    LostBoard looked = board;
    looked.lostAt = Clock::instance().steadyNow();
    _returns.lost(std::move(looked));
    qCDebug(lcModel).noquote() << QStringLiteral(
                                      "[%1] Board %2 went away; looking for it on new ports.")
                                      .arg(board.port, board.id);
    logPortEvent(QStringLiteral("Board %1 lost; looking for it on new ports").arg(board.id),
                 board.port);
    showSnackBar(QStringLiteral("%1 was lost on %2: it is connected again if it comes back within "
                                "a minute")
                     .arg(board.name, board.port));
    watchForReturns();  // runs on by itself
}

void DeviceModel::endReturnWatch() {
    if (_returns.active()) {
        debugLine(lcModel(), QStringLiteral("No longer looking for lost boards."));
    }
    _returns.clear();
}

QCoro::Task<> DeviceModel::watchForReturns() {
    if (_watchRunning) {
        co_return;
    }
    _watchRunning = true;
    QPointer<DeviceModel> self(this);
    while (_returns.active()) {
        for (const LostBoard& gone : _returns.expire(Clock::instance().steadyNow())) {
            logPortEvent(QStringLiteral("Board %1 did not come back").arg(gone.id), gone.port);
            showSnackBar(
                QStringLiteral("%1 did not come back within a minute: connect it once it is "
                               "plugged in again")
                    .arg(gone.name));
        }
        if (!_returns.active()) {
            break;
        }
        const std::optional<QStringList> ports = co_await scanPorts();
        if (!self) {
            co_return;
        }
        if (ports && _returns.active()) {
            for (const QString& port : _returns.appeared(*ports)) {
                if (!_returns.active()) {
                    break;
                }
                if (mayTryForReturn(port)) {
                    co_await tryReturnedPort(port);
                    if (!self) {
                        co_return;
                    }
                }
            }
        }
        if (!_returns.active()) {
            break;
        }
        co_await Clock::instance().sleep(kReturnScanInterval);
        if (!self) {
            co_return;
        }
    }
    _watchRunning = false;
}

bool DeviceModel::mayTryForReturn(const QString& port) const {
    if (isPortOpen(port) || openNameOf(port) != port || _closedOnPurpose.contains(port)) {
        return false;
    }
    // A port that reaches nothing has nothing to try; one the user closed under another name is
    // theirs as well.
    const QString identity = portIdentity(port);
    return !identity.isEmpty() && !_closedOnPurpose.contains(identity);
}

QCoro::Task<> DeviceModel::tryReturnedPort(QString port) {
    OpenResult opened = _backend->open(port);
    if (!opened.port || !opened.port->isOpen()) {
        // Not the user's choice: nothing for the message bar. Not tried again while it stays.
        debugLine(
            lcModel(),
            QStringLiteral("[%1] Not opened for a lost board: %2").arg(port, opened.error.message));
        co_return;
    }
    logPortEvent(QStringLiteral("Port opened to look for a lost board"), port);
    _candidate = makeBoard(port, std::move(opened.port));
    const std::shared_ptr<OneShot> done = _candidateDone = std::make_shared<OneShot>();
    const QPointer<Board> candidate = _candidate.get();
    // Fired once the board told its ID, or its port failed: either way the wait is over.
    const auto told = std::make_shared<OneShot>();
    const QMetaObject::Connection identified =
        connect(candidate, &Board::identityChanged, this, [candidate, told] {
            if (candidate != nullptr && candidate->info() != nullptr &&
                candidate->info()->deviceId) {
                told->fire();
            }
        });
    bool failed = false;
    const QMetaObject::Connection portFailed =
        connect(candidate, &Board::portFailed, this, [told, &failed] {
            failed = true;
            told->fire();
        });

    QPointer<DeviceModel> self(this);
    const bool asked = co_await identify(candidate);
    if (!self) {
        co_return;
    }
    if (asked && !told->fired()) {
        // Whether it answered in time shows in what it told below.
        auto answer = told->wait(kCandidateIdWait);
        co_await answer;
        if (!self) {
            co_return;
        }
    }
    disconnect(identified);
    disconnect(portFailed);

    std::unique_ptr<Board> board = std::move(_candidate);
    _candidateDone.reset();
    const DeviceInfo* info = board != nullptr ? board->info() : nullptr;
    const QString id = info != nullptr && info->deviceId ? *info->deviceId : QString();
    std::optional<LostBoard> lost;
    if (!failed && board != nullptr && board->isOpen() && !id.isEmpty() &&
        _preferences->reconnectReturningBoards()) {
        lost = _returns.take(id);
    }
    if (!lost) {
        debugLine(
            lcModel(),
            id.isEmpty()
                ? QStringLiteral("[%1] No board with an ID answered; closed again.").arg(port)
                : QStringLiteral("[%1] Board %2 is not a lost board; closed again.").arg(port, id));
        logPortEvent(QStringLiteral("Port closed again: not a lost board"), port);
        if (board != nullptr) {
            board->disconnect(this);
            board->shutdown();
            // Deleted as a closed board is: once control is back in the event loop.
            postToThreadOf(this,
                           [closing = QPointer<Board>(board.release())] { delete closing.data(); });
        }
        done->fire();
        co_return;
    }

    // Selected again only if the selection is where the loss moved it: the user did not choose
    // another board meanwhile.
    const bool select =
        !_selectedPort || (lost->wasSelected && _selectedPort == lost->selectionAfterLoss);
    admit(std::move(board), select);
    qCDebug(lcModel).noquote()
        << QStringLiteral("[%1] Board %2 came back (it was on %3).").arg(port, id, lost->port);
    logPortEvent(QStringLiteral("Board %1 came back (it was on %2)").arg(id, lost->port), port);
    showSnackBar(QStringLiteral("%1 came back on %2 and is connected again").arg(lost->name, port));
    // What the user declared on it goes back now; what it runs is what it reports.
    takeUpDeclaredSetup(port);
    done->fire();
}

}  // namespace pravik
