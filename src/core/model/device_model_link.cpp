#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include <cerrno>

#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/port_event_log.h"
#include "platform/post_to_thread.h"
#include "platform/storage.h"

namespace pravik {

namespace {

constexpr Millis kBootBannerTimeout{3000};

}  // namespace

QStringList DeviceModel::unconnectedPorts(const QStringList& rawPorts) const {
    QStringList ports;
    QSet<QString> seen;
    for (const QString& name : rawPorts) {
        if (deviceInfoFor(name) != nullptr || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        ports.append(name);
    }
    return ports;
}

QCoro::Task<bool> DeviceModel::initPort(QString port) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    logPortEvent(QStringLiteral("Trying to connect to Port "), port);
    // The user wants this port: a close of theirs no longer keeps it from anything.
    _closedOnPurpose.remove(port);
    _closedOnPurpose.remove(portIdentity(port));

    QPointer<DeviceModel> self(this);
    // A port tried for a lost board holds the device until its try is over; then it is either
    // that board, open, or free again.
    if (_candidate &&
        (_candidate->port() == port || _candidate->identity() == portIdentity(port))) {
        const std::shared_ptr<OneShot> done = _candidateDone;
        const bool over = co_await done->wait(Millis{15000});
        if (!self) {
            co_return false;
        }
        if (!over) {
            debugLine(lcLink(),
                      QStringLiteral("%1 is still being tried for a lost board.").arg(port));
        }
    }

    if (isPortOpen(port)) {
        debugLine(lcLink(), port + QStringLiteral(" is already open."));
        logPortEvent(QStringLiteral("Port already open"), port);
        if (deviceInfoFor(port) == nullptr) {
            // Chosen again while its board never answered: ask once more instead of leaving the
            // user with a port that can neither identify nor be picked.
            find(port)->identifyAgain();
        }
        co_return true;
    }

    // The same board under another name (a by-id link, a symbolic link) is the open one: a
    // second connection would split its bytes between two readers.
    if (const QString name = openNameOf(port); name != port) {
        debugLine(lcLink(), QStringLiteral("%1 is the board already open as %2.").arg(port, name));
        logPortEvent(QStringLiteral("Port already open as %1").arg(name), port);
        showSnackBar(QStringLiteral("%1 is already connected as %2").arg(port, name));
        co_return true;
    }

    OpenResult opened = _backend->open(port);
    if (!opened.port || !opened.port->isOpen()) {
        if (!opened.error.message.isEmpty()) {
            debugLine(lcLink(), QStringLiteral("[%1] %2 (code %3)")
                                    .arg(port, opened.error.message)
                                    .arg(opened.error.code));
        }
        reportOpenFailure(port, opened.error);
        co_return false;
    }
    debugLine(lcLink(), port + QStringLiteral(" opened!"));
    logPortEvent(QStringLiteral("Port opened"), port);
    debugLine(
        lcLink(),
        QStringLiteral("opening Port took %1ms, Port: %2").arg(stopwatch.elapsed()).arg(port));

    // A fresh board: nothing of an earlier connection on this name carries over.
    const QPointer<Board> board = admit(makeBoard(port, std::move(opened.port)), true);
    // From here on the connection may be closed (and this model even destroyed) while we wait;
    // only the guarded pointers and the port name are used after each wait.
    const bool identified = co_await identify(board);
    if (!self) {
        co_return false;
    }
    if (identified) {
        // The board may have told its ID and inventory while the questions were still going out.
        takeUpDeclaredSetup(port);
    }
    co_return true;
}

std::unique_ptr<Board> DeviceModel::makeBoard(const QString& port,
                                              std::unique_ptr<SerialPort> handle) {
    auto made = std::make_unique<Board>(port, portIdentity(port), _environment, this);
    made->attach(std::move(handle), _nextConnectionId++);
    return made;
}

Board* DeviceModel::admit(std::unique_ptr<Board> made, bool select) {
    Board* board = made.get();
    const QString port = board->port();
    connect(board, &Board::identityChanged, this, &DeviceModel::boardsChanged);
    connect(board, &Board::identityChanged, this, [this, port] { takeUpDeclaredSetup(port); });
    connect(board, &Board::settingsChanged, this,
            [this, port] { emit boardSettingsChanged(port); });
    connect(board, &Board::readingsAdded, this, [this, port](const SeriesKey& series, int count) {
        emit readingsAdded(port, series, count);
    });
    connect(board, &Board::logLineAdded, this, [this, port] { emit serialLogAdded(port); });
    connect(board, &Board::changed, this, &DeviceModel::changed);
    connect(board, &Board::message, this, &DeviceModel::showSnackBar);
    connect(board, &Board::portFailed, this,
            [this, port](const PortError& error) { onReaderError(port, error); });
    _declaredIdOf.remove(port);
    _boards.insertOrAssign(port, std::move(made));
    if (select) {
        _selectedPort = port;
    }
    notifyBoards();
    return board;
}

QCoro::Task<bool> DeviceModel::identify(QPointer<Board> board) {
    if (board == nullptr || board->connection() == nullptr) {
        co_return false;
    }
    const QString port = board->port();
    const std::uint64_t connection = board->connection()->id;
    _identifying.insert(connection);
    OneShot& banner = board->connection()->bootBanner;

    QPointer<DeviceModel> self(this);
    const bool bannerArrived = co_await banner.wait(kBootBannerTimeout);
    if (!self) {
        co_return false;
    }
    if (!bannerArrived) {
        debugLine(lcLink(),
                  QStringLiteral("Boot banner never arrived for %1 — sending handshake anyway")
                      .arg(port));
    }

    // Sent to this connection's board alone: a board closed meanwhile gets nothing more, and a
    // new one opened on the same name is not asked twice.
    for (const IdentificationStep& step : Board::identification()) {
        co_await Clock::instance().sleep(step.delay);
        if (!self) {
            co_return false;
        }
        if (board == nullptr) {
            _identifying.remove(connection);
            co_return false;
        }
        const CommandSourceScope source(CommandSource::identification);
        board->send(QLatin1String(step.command));
    }
    co_await Clock::instance().sleep(Millis{50});
    if (!self) {
        co_return false;
    }
    _identifying.remove(connection);
    co_return board != nullptr;
}

void DeviceModel::reportOpenFailure(const QString& port, const PortError& error) {
    debugLine(lcLink(), QStringLiteral("Failed to open %1.").arg(port));
    logPortEvent(QStringLiteral("Failed to open port"), port);
    // A refused permission is the one failure the user can remedy themselves; the link's message
    // says how, and stays in the terminal after the bar has gone.
    if (error.code == EACCES || error.code == EPERM) {
        qCWarning(lcLink).noquote() << error.message;
        showSnackBar(error.message);
        return;
    }
    showSnackBar(QStringLiteral("Failed to open port %1").arg(port));
}

bool DeviceModel::sendCommand(const QString& port, const QString& command) {
    Board* board = find(port);
    if (board == nullptr) {
        debugLine(lcLink(),
                  QStringLiteral("Cannot send command. Port %1 is not connected.").arg(port));
        showSnackBar(QStringLiteral("Device not connected: %1").arg(port));
        return false;
    }
    return board->send(command);
}

void DeviceModel::handleReceivedBytes(const QString& port, const QByteArray& chunk) {
    if (Board* board = find(port)) {
        board->receive(chunk);
    }
}

void DeviceModel::onReaderError(const QString& port, const PortError& error) {
    if (error.code != 0) {
        showSnackBar(QStringLiteral("Failed to open port %1").arg(port));
    }
    debugLine(lcLink(),
              QStringLiteral("[%1] error: %2, code: %3").arg(port, error.message).arg(error.code));
    logPortEvent(QStringLiteral("Port error: %1, code: %2 ").arg(error.message).arg(error.code),
                 port);
    closePort(port, true);
}

void DeviceModel::closePort(const QString& port, bool failed) {
    if (!isPortOpen(port)) {
        debugLine(lcLink(), QStringLiteral("Port %1 not found or already closed.").arg(port));
        logPortEvent(QStringLiteral("Port not found during close attempt"), port);
        debugLine(lcLink(), QStringLiteral("Port %1 not found.").arg(port));
        return;
    }
    debugLine(lcLink(), QStringLiteral("Closing port: %1").arg(port));
    // The whole board goes: connection (its reader is stopped and joined before the handle
    // closes), identity, serial log, settings and readings. A reconnect starts clean. The object
    // itself is deleted once control is back in the event loop, as the close may come from one of
    // its own signals; until then it is silent and in no list. The deletion is posted the way the
    // readers post their chunks, so the thread sanitizer sees every post to the event queue in one
    // order (it cannot see the queue's own lock).
    LostBoard lost;
    lost.id = _declaredIdOf.value(port);
    lost.name = _boards.get(port)->get()->displayName();
    lost.port = port;
    lost.wasSelected = _selectedPort == port;
    if (!failed) {
        _closedOnPurpose.insert(port);
        if (const QString identity = _boards.get(port)->get()->identity(); !identity.isEmpty()) {
            _closedOnPurpose.insert(identity);
        }
    }
    keepDeclaredSetup(*_boards.get(port)->get());
    if (!failed) {
        // A protocol driving the board sends its safe state while the port still takes it.
        emit _boards.get(port)->get()->aboutToClose();
        if (!isPortOpen(port)) {
            return;
        }
    }
    Board* closing = _boards.get(port)->release();
    _boards.remove(port);
    closing->disconnect(this);
    closing->shutdown();
    postToThreadOf(this, [closing = QPointer<Board>(closing)] { delete closing.data(); });

    if (_selectedPort == port) {
        const QStringList remaining = openPorts();
        if (remaining.isEmpty()) {
            _selectedPort.reset();
            debugLine(lcLink(),
                      QStringLiteral("No other ports available. Selected port set to null."));
        } else {
            _selectedPort = remaining.front();
            debugLine(lcLink(), QStringLiteral("Selected new port: %1").arg(*_selectedPort));
        }
    }
    notifyBoards();
    if (failed && !lost.id.isEmpty()) {
        lost.selectionAfterLoss = _selectedPort;
        lookForReturn(lost);
    }

    debugLine(lcLink(), QStringLiteral("%1 successfully closed and removed.").arg(port));
    debugLine(lcLink(),
              QStringLiteral("Remaining ports: %1").arg(openPorts().join(QStringLiteral(", "))));
    QStringList records;
    for (const auto& [name, board] : _boards) {
        if (board->info() != nullptr) {
            records << name + QStringLiteral(": ") + board->info()->describe();
        }
    }
    debugLine(lcLink(),
              QStringLiteral("Remaining device info: %1").arg(records.join(QStringLiteral(", "))));
    logPortEvent(QStringLiteral("Port closed"), port);
    notifyListeners();
    debugLine(lcLink(), QStringLiteral("%1 closed and removed from manager.").arg(port));
}

void DeviceModel::takeUpDeclaredSetup(const QString& port) {
    Board* board = find(port);
    const DeviceInfo* info = board != nullptr ? board->info() : nullptr;
    // Commands sent amid the identification would crowd its questions.
    if (info == nullptr || _declaredIdOf.contains(port) || !info->deviceId ||
        info->deviceId->isEmpty() || !info->isFullyIdentified() || board->connection() == nullptr ||
        _identifying.contains(board->connection()->id)) {
        return;
    }
    // Marked first: giving the name back tells identityChanged again.
    const QString id = *info->deviceId;
    _declaredIdOf.insert(port, id);
    // Here it is, on whichever port: no longer looked for.
    if (_returns.take(id)) {
        qCDebug(lcModel).noquote()
            << QStringLiteral("[%1] Board %2 was connected again; no longer looked for.")
                   .arg(port, id);
    }
    const auto declared = _declared.find(id);
    if (declared == _declared.end()) {
        return;
    }
    qCDebug(lcModel).noquote()
        << QStringLiteral("[%1] Board %2 was here before; applying what was declared on it.")
               .arg(port, id);
    applyDeclaredSetup(*board, declared->second);
}

void DeviceModel::keepDeclaredSetup(const Board& board) {
    const QString id = _declaredIdOf.take(board.port());
    // A board that closes before it identified leaves the set-up kept from its last connection.
    const DeviceInfo* info = board.info();
    if (id.isEmpty() || info == nullptr || info->deviceId != id) {
        return;
    }
    DeclaredSetup& kept = _declared[id];
    kept = declaredSetupOf(board, kept);
}

void DeviceModel::setSelectedPort(const QString& port) {
    const QString previous = _selectedPort.value_or(QString());
    _selectedPort = port;
    debugLine(lcLink(), QStringLiteral("Selected port set to: %1").arg(port));
    emit selectionChosen(previous, port);
    notifyBoards();
}

void DeviceModel::renameDevice(const QString& port, const QString& newName) {
    Board* board = find(port);
    if (board == nullptr) {
        debugLine(lcLink(), QStringLiteral("Port %1 not found in device info map.").arg(port));
        return;
    }
    board->rename(newName);
}

void DeviceModel::logPortEvent(const QString& event, const QString& port) {
    const QString line =
        QStringLiteral("[%1] %2: %3").arg(formatIsoLocal(Clock::instance().now()), event, port);
    debugLine(lcLink(), line);
    // The log makes its folder itself: connection events before the first session save would
    // otherwise be lost, and they are what a user sends when a board misbehaves.
    if (!_portEvents) {
        _portEvents = std::make_unique<PortEventLog>();
    }
    (void)_portEvents->append(line);
}

void DeviceModel::showSnackBar(const QString& message) {
    emit snackBarRequested(message);
}

void DeviceModel::showNotice(const QString& message) {
    emit noticeRequested(message);
}

QStringList DeviceModel::openPorts() const {
    QStringList names;
    for (const auto& [name, board] : _boards) {
        if (board->isOpen()) {
            names << name;
        }
    }
    return names;
}

}  // namespace pravik
