#include "model/device_model.h"

#include "logging/csv_logger.h"
#include "platform/port_event_log.h"

namespace pravik {

DeviceModel::DeviceModel(std::unique_ptr<SerialBackend> backend, QObject* parent)
    : DeviceModel(std::move(backend), *new Preferences, parent) {
    _ownPreferences.reset(_preferences);
}

DeviceModel::DeviceModel(std::unique_ptr<SerialBackend> backend, Preferences& preferences,
                         QObject* parent)
    : QObject(parent),
      _preferences(&preferences),
      _environment{&preferences},
      _backend(backend ? std::move(backend) : makeSystemSerialBackend()),
      _csvLogger(std::make_unique<CsvLogger>(
          [this] {
              QList<const Board*> list;
              for (const auto& [port, board] : _boards) {
                  list << board.get();
              }
              return list;
          },
          preferences)) {
    connect(_csvLogger.get(), &CsvLogger::message, this, &DeviceModel::showSnackBar);
    connect(_csvLogger.get(), &CsvLogger::changed, this, &DeviceModel::changed);
    // Views that follow every change of shared state see preference changes too.
    connect(_preferences, &Preferences::changed, this, &DeviceModel::changed);
}

DeviceModel::~DeviceModel() {
    // Stop every reader before anything it could post to goes away.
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

Gen2Board* DeviceModel::anyGen2(const QString& port) {
    Board* board = find(port);
    return board != nullptr ? &board->anyGen2() : nullptr;
}

Gen3Board* DeviceModel::anyGen3(const QString& port) {
    Board* board = find(port);
    return board != nullptr ? &board->anyGen3() : nullptr;
}

const Gen2Board* DeviceModel::anyGen2(const QString& port) const {
    return const_cast<DeviceModel*>(this)->anyGen2(port);
}

const Gen3Board* DeviceModel::anyGen3(const QString& port) const {
    return const_cast<DeviceModel*>(this)->anyGen3(port);
}

bool DeviceModel::isPortOpen(const QString& port) const {
    const Board* board = find(port);
    return board != nullptr && board->isOpen();
}

QString DeviceModel::openNameOf(const QString& port) const {
    if (isPortOpen(port)) {
        return port;
    }
    const QString identity = portIdentity(port);
    if (!identity.isEmpty()) {
        for (const auto& [name, board] : _boards) {
            if (board->isOpen() && board->identity() == identity) {
                return name;
            }
        }
    }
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

const DeviceInfo* DeviceModel::deviceInfoFor(const QString& port) const {
    const Board* board = find(port);
    return board != nullptr ? board->info() : nullptr;
}

bool DeviceModel::isGen3(const QString& port) const {
    const Board* board = find(port);
    return board != nullptr && board->isGen3();
}

CsvLogger& DeviceModel::csvLogger() {
    return *_csvLogger;
}

void DeviceModel::forEachGen3Selected(
    const std::function<void(const QString&, const QString&, const QString&, bool)>& visit) const {
    for (const auto& [port, board] : _boards) {
        for (const auto& [location, sensors] : board->gen3State().selected) {
            for (const auto& [sensor, selected] : sensors) {
                visit(port, location, sensor, selected);
            }
        }
    }
}

void DeviceModel::forEachReadingList(
    const std::function<void(const QString&, const QString&, const QString&, const ReadingList&)>&
        visit) const {
    for (const auto& [port, board] : _boards) {
        for (const auto& [sensor, list] : board->gen2State().readings) {
            visit(port, QString(), sensor, list);
        }
        for (const auto& [location, sensors] : board->gen3State().readings) {
            for (const auto& [sensor, list] : sensors) {
                visit(port, location, sensor, list);
            }
        }
    }
}

}  // namespace pravik
