/*
 * Builds the registry of boards, wires its CSV loggers and the preferences to its signals, and
 * answers lookups by port name. The lookups read _boards, keyed by the name a port was opened
 * under, and the lists follow its order. Board pointers handed out stay owned by the registry, so
 * callers must not keep them past the close of that port.
 */
#include "model/device_model.h"

#include "link/port_scan.h"
#include "logging/csv_logger.h"
#include "platform/port_event_log.h"

namespace pravik {

DeviceModel::DeviceModel(std::unique_ptr<SerialBackend> backend, QObject* parent)
    : DeviceModel(std::move(backend), *new Preferences, parent) {
    // The delegated constructor has already stored the address of the new Preferences; ownership
    // is taken here. _ownPreferences is declared first, so it is destroyed after the loggers that
    // were given a reference to it.
    _ownPreferences.reset(_preferences);
}

DeviceModel::DeviceModel(std::unique_ptr<SerialBackend> backend, Preferences& preferences,
                         QObject* parent)
    : QObject(parent),
      _preferences(&preferences),
      _environment{&preferences},
      _backend(backend ? std::move(backend) : makeSystemSerialBackend()),
      _csvLogger(std::make_unique<CsvLogger>([this] { return boardList(); }, preferences)),
      _protocolLogger(std::make_unique<CsvLogger>([this] { return boardList(); }, preferences)) {
    // The path a protocol logs to is the protocol's; the one offered after a restart stays the
    // user's.
    _protocolLogger->setRemembersPath(false);
    for (CsvLogger* logger : {_csvLogger.get(), _protocolLogger.get()}) {
        connect(logger, &CsvLogger::message, this, &DeviceModel::showSnackBar);
        connect(logger, &CsvLogger::changed, this, &DeviceModel::changed);
        // A sensor ticked or a board connected during a run is told at once, not at the next
        // row.
        connect(this, &DeviceModel::boardsChanged, logger, &CsvLogger::noticeNewSeries);
        connect(this, &DeviceModel::boardSettingsChanged, logger, &CsvLogger::noticeNewSeries);
    }
    // Views that follow every change of shared state see preference changes too.
    connect(_preferences, &Preferences::changed, this, &DeviceModel::changed);
    // This runs on every preference change, not just this one, so endReturnWatch() can be called
    // with no watch running.
    connect(_preferences, &Preferences::changed, this, [this] {
        if (!_preferences->reconnectReturningBoards()) {
            endReturnWatch();
        }
    });
}

DeviceModel::~DeviceModel() {
    // Stop every reader before anything it could post to goes away.
    _candidate.reset();
    // The candidate is held outside _boards, so clearing the registry alone would not have stopped
    // its reader.
    _boards.clear();
}

Board* DeviceModel::find(const QString& port) {
    auto* slot = _boards.get(port);
    return slot != nullptr ? slot->get() : nullptr;
}

const Board* DeviceModel::find(const QString& port) const {
    const auto* slot = _boards.get(port);
    return slot != nullptr ? slot->get() : nullptr;
}

QList<Board*> DeviceModel::boards() const {
    QList<Board*> list;
    for (const auto& [port, board] : _boards) {
        list << board.get();
    }
    return list;
}

// Matches the exact name only: a link to an open device gives false here, and openNameOf()
// resolves it.
bool DeviceModel::isPortOpen(const QString& port) const {
    const Board* board = find(port);
    return board != nullptr && board->isOpen();
}

QString DeviceModel::openNameOf(const QString& port) const {
    if (isPortOpen(port)) {
        return port;
    }
    const QString identity = portIdentity(port);
    // Without this check, a port with no identity would match any open board whose identity is
    // empty too.
    if (!identity.isEmpty()) {
        for (const auto& [name, board] : _boards) {
            if (board->isOpen() && board->identity() == identity) {
                return name;
            }
        }
    }
    // Getting port back does not prove it is open; initPort() relies on a differing name to detect
    // a second name for one device.
    return port;
}

QStringList DeviceModel::identifiedPorts() const {
    QStringList ports;
    for (const auto& [name, board] : _boards) {
        if (board->info() != nullptr) {
            ports << name;
        }
    }
    return ports;
}

// Null means either no board or one not yet identified. unconnectedPorts() therefore still offers
// an open, silent port, and choosing it makes initPort() ask again.
const DeviceInfo* DeviceModel::deviceInfoFor(const QString& port) const {
    const Board* board = find(port);
    return board != nullptr ? board->info() : nullptr;
}

QCoro::Task<std::optional<QStringList>> DeviceModel::scanPorts() {
    // The qualifier is needed: plain scanPorts would find this member, which takes no arguments.
    return pravik::scanPorts(_backend);
}

QCoro::Task<std::optional<std::vector<PortListing>>> DeviceModel::describePorts() {
    return pravik::describePorts(_backend);
}

CsvLogger& DeviceModel::csvLogger() {
    return *_csvLogger;
}

CsvLogger& DeviceModel::protocolLogger() {
    return *_protocolLogger;
}

// Built afresh on each call, so a logger calling back sees the boards open at that moment.
QList<const Board*> DeviceModel::boardList() const {
    QList<const Board*> list;
    for (const auto& [port, board] : _boards) {
        list << board.get();
    }
    return list;
}

}  // namespace pravik
