#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>

#include "link/commands.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/port_event_log.h"
#include "platform/storage.h"

namespace pravik {

namespace {

constexpr Millis kBootBannerTimeout{3000};

struct IdentificationStep {
    Millis delay;  // after the previous step
    const char* command;
};
constexpr IdentificationStep kIdentification[] = {
    {Millis{200}, cmd::kVersion},
    {Millis{100}, cmd::kGetId},
    {Millis{100}, cmd::kEmpty},
    {Millis{50}, cmd::kInventory},
};

void debugLine(const QString& text) {
    qCDebug(lcLink).noquote() << text;
}

}  // namespace

QList<PortMenuEntry> DeviceModel::buildPortMenuFromRawPorts(const QStringList& rawPorts) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    QList<PortMenuEntry> entries;
    QSet<QString> seen;
    for (const QString& name : rawPorts) {
        if (deviceInfoFor(name) != nullptr || seen.contains(name)) {
            continue;
        }
        seen.insert(name);
        entries.append(PortMenuEntry{name, name, 48});
    }
    debugLine(QStringLiteral("Filtering took %1ms").arg(stopwatch.elapsed()));
    if (entries.isEmpty()) {
        showSnackBar(QStringLiteral("No unconnected devices found."));
    }
    return entries;
}

QCoro::Task<bool> DeviceModel::initPort(QString port) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    logPortEvent(QStringLiteral("Trying to connect to Port "), port);

    if (isPortOpen(port)) {
        debugLine(port + QStringLiteral(" is already open."));
        logPortEvent(QStringLiteral("Port already open"), port);
        if (deviceInfoFor(port) == nullptr) {
            // Chosen again while its board never answered: ask once more instead of leaving the
            // user with a port that can neither identify nor be picked.
            sendIdentificationAgain(port);
        }
        co_return true;
    }

    // The same board under another name (a by-id link, a symbolic link) is the open one: a
    // second connection would split its bytes between two readers.
    if (const QString name = openNameOf(port); name != port) {
        debugLine(QStringLiteral("%1 is the board already open as %2.").arg(port, name));
        logPortEvent(QStringLiteral("Port already open as %1").arg(name), port);
        showSnackBar(QStringLiteral("%1 is already connected as %2").arg(port, name));
        co_return true;
    }

    OpenResult opened = _backend->open(port);
    if (!opened.port || !opened.port->isOpen()) {
        if (!opened.error.message.isEmpty()) {
            debugLine(QStringLiteral("[%1] %2 (code %3)")
                          .arg(port, opened.error.message)
                          .arg(opened.error.code));
        }
        reportOpenFailure(port);
        co_return false;
    }
    debugLine(port + QStringLiteral(" opened!"));
    logPortEvent(QStringLiteral("Port opened"), port);
    debugLine(
        QStringLiteral("opening Port took %1ms, Port: %2").arg(stopwatch.elapsed()).arg(port));

    // A clean record: nothing of an earlier connection on this name carries over. A record kept
    // without a connection keeps its place in the board order.
    auto record = std::make_unique<BoardRecord>();
    record->identity = portIdentity(port);
    record->connection = std::make_unique<Connection>();
    Connection& c = *record->connection;
    c.id = _nextConnectionId++;
    c.port = std::move(opened.port);
    _boards.insertOrAssign(port, std::move(record));
    _selectedPort = port;
    notifyBoards();

    c.port->flushBuffers();
    c.reader = std::make_unique<PortReader>(
        *c.port, c.id, this,
        [this, port](std::uint64_t id, const QByteArray& chunk) { onChunk(id, port, chunk); },
        [this, port](std::uint64_t id, const PortError& error) { onReaderError(id, port, error); },
        [this, port](std::uint64_t id, const PortError& error, const QStringList& dropped) {
            onWriteFailure(id, port, error, dropped);
        });
    c.reader->start();

    // From here on the connection may be closed (and this model even destroyed) while we wait;
    // only the guarded pointer and the port name are used after each wait.
    QPointer<DeviceModel> self(this);
    const bool bannerArrived = co_await c.bootBanner.wait(kBootBannerTimeout);
    if (!self) {
        co_return false;
    }
    if (!bannerArrived) {
        debugLine(QStringLiteral("Boot banner never arrived for %1 — sending handshake anyway")
                      .arg(port));
    }

    for (const IdentificationStep& step : kIdentification) {
        co_await Clock::instance().sleep(step.delay);
        if (!self) {
            co_return false;
        }
        sendCommand(port, QLatin1String(step.command));
    }
    co_await Clock::instance().sleep(Millis{50});
    co_return static_cast<bool>(self);
}

void DeviceModel::sendIdentificationAgain(const QString& port) {
    Millis at{0};
    for (const IdentificationStep& step : kIdentification) {
        at += step.delay;
        const std::uint64_t id = connectionOf(port) != nullptr ? connectionOf(port)->id : 0;
        Clock::instance().callAfter(at, this, [this, port, id, command = step.command] {
            const Connection* c = connectionOf(port);
            if (c != nullptr && c->id == id) {
                sendCommand(port, QLatin1String(command));
            }
        });
    }
}

void DeviceModel::reportOpenFailure(const QString& port) {
    debugLine(QStringLiteral("Failed to open %1.").arg(port));
    logPortEvent(QStringLiteral("Failed to open port"), port);
    showSnackBar(QStringLiteral("Failed to open port %1").arg(port));
}

void DeviceModel::onChunk(std::uint64_t connectionId, const QString& port,
                          const QByteArray& chunk) {
    const Connection* c = connectionOf(port);
    // Bytes read before a close (or from an earlier connection on the same name) are dropped.
    if (c == nullptr || c->id != connectionId) {
        return;
    }
    handleReceivedBytes(port, chunk);
}

void DeviceModel::handleReceivedBytes(const QString& port, const QByteArray& chunk) {
    BoardRecord* record = findBoard(port);
    if (record == nullptr || !record->connection) {
        return;
    }
    const std::uint64_t id = record->connection->id;
    // A line may close the port (a reader error is queued, but a page may react to a line);
    // the record is looked up again whenever it could have gone.
    record->connection->framer.feed(
        chunk.constData(), chunk.size(),
        [this, &port, &record, id](std::string_view line) {
            if (record == nullptr) {
                return;
            }
            handleLine(port, *record, line);
            record = findBoard(port);
            if (record != nullptr && (!record->connection || record->connection->id != id)) {
                record = nullptr;
            }
        },
        [&port] {
            debugLine(QStringLiteral("[%1] Discarded a line longer than %2 bytes.")
                          .arg(port)
                          .arg(LineFramer::kMaxLineBytes));
        });
}

void DeviceModel::onReaderError(std::uint64_t connectionId, const QString& port,
                                const PortError& error) {
    const Connection* c = connectionOf(port);
    if (c == nullptr || c->id != connectionId) {
        return;  // an error of a connection that is already gone
    }
    if (error.code != 0) {
        showSnackBar(QStringLiteral("Failed to open port %1").arg(port));
    }
    debugLine(QStringLiteral("[%1] error: %2, code: %3").arg(port, error.message).arg(error.code));
    logPortEvent(QStringLiteral("Port error: %1, code: %2 ").arg(error.message).arg(error.code),
                 port);
    closePort(port);
}

void DeviceModel::onWriteFailure(std::uint64_t connectionId, const QString& port,
                                 const PortError& error, const QStringList& dropped) {
    const Connection* c = connectionOf(port);
    if (c == nullptr || c->id != connectionId) {
        return;
    }
    debugLine(QStringLiteral("Failed to send command to %1: %2").arg(port, error.message));
    debugLine(
        QStringLiteral("[%1] Dropped commands: %2").arg(port, dropped.join(QStringLiteral(", "))));
    showSnackBar(QStringLiteral("Failed to communicate with %1").arg(port));
}

void DeviceModel::closePort(const QString& port) {
    if (!isPortOpen(port)) {
        debugLine(QStringLiteral("Port %1 not found or already closed.").arg(port));
        logPortEvent(QStringLiteral("Port not found during close attempt"), port);
        debugLine(QStringLiteral("Port %1 not found.").arg(port));
        return;
    }
    debugLine(QStringLiteral("Closing port: %1").arg(port));
    // The whole record goes: connection (its reader is stopped and joined before the handle
    // closes), identity, serial log, settings and readings. A reconnect starts clean.
    _boards.remove(port);

    if (_selectedPort == port) {
        const QStringList remaining = openPorts();
        if (remaining.isEmpty()) {
            _selectedPort.reset();
            debugLine(QStringLiteral("No other ports available. Selected port set to null."));
        } else {
            _selectedPort = remaining.front();
            debugLine(QStringLiteral("Selected new port: %1").arg(*_selectedPort));
        }
    }
    notifyBoards();

    debugLine(QStringLiteral("%1 successfully closed and removed.").arg(port));
    debugLine(QStringLiteral("Remaining ports: %1").arg(openPorts().join(QStringLiteral(", "))));
    QStringList records;
    for (const auto& [name, record] : _boards) {
        if (record->info) {
            records << name + QStringLiteral(": ") + record->info->describe();
        }
    }
    debugLine(QStringLiteral("Remaining device info: %1").arg(records.join(QStringLiteral(", "))));
    logPortEvent(QStringLiteral("Port closed"), port);
    notifyListeners();
    debugLine(QStringLiteral("%1 closed and removed from manager.").arg(port));
}

void DeviceModel::setSelectedPort(const QString& port) {
    if (_selectedPort && *_selectedPort != port) {
        sendCommand(*_selectedPort, QLatin1String(cmd::kLedOff));
    }
    _selectedPort = port;
    debugLine(QStringLiteral("Selected port set to: %1").arg(port));
    sendCommand(port, QLatin1String(cmd::kLedOn));
    notifyBoards();
}

void DeviceModel::renameDevice(const QString& port, const QString& newName) {
    BoardRecord* record = findBoard(port);
    if (record == nullptr || !record->info) {
        debugLine(QStringLiteral("Port %1 not found in device info map.").arg(port));
        return;
    }
    record->info->customName = newName;
    debugLine(QStringLiteral("Renamed %1 to %2.").arg(port, newName));
    notifyBoards();
}

QString DeviceModel::getSafeStorageDirectory() {
    return storageDirectory();
}

void DeviceModel::logPortEvent(const QString& event, const QString& port) {
    const QString line =
        QStringLiteral("[%1] %2: %3").arg(formatIsoLocal(Clock::instance().now()), event, port);
    debugLine(line);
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

QStringList DeviceModel::openPorts() const {
    QStringList names;
    for (const auto& [name, record] : _boards) {
        if (record->isOpen()) {
            names << name;
        }
    }
    return names;
}

}  // namespace pravik
