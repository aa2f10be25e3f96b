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
      _backend(backend ? std::move(backend) : makeSystemSerialBackend()),
      _csvLogger(std::make_unique<CsvLogger>(*this)) {
    // Views that follow every change of shared state see preference changes too.
    connect(_preferences, &Preferences::changed, this, &DeviceModel::changed);
}

DeviceModel::~DeviceModel() {
    // Stop every reader before anything it could post to goes away.
    for (auto& [name, record] : _boards) {
        record->connection.reset();
    }
}

BoardRecord& DeviceModel::board(const QString& port) {
    auto& slot = _boards[port];
    if (!slot) {
        slot = std::make_unique<BoardRecord>();
    }
    return *slot;
}

BoardRecord* DeviceModel::findBoard(const QString& port) {
    auto* slot = _boards.get(port);
    return slot != nullptr ? slot->get() : nullptr;
}

const BoardRecord* DeviceModel::findBoard(const QString& port) const {
    const auto* slot = _boards.get(port);
    return slot != nullptr ? slot->get() : nullptr;
}

Connection* DeviceModel::connectionOf(const QString& port) {
    BoardRecord* record = findBoard(port);
    return record != nullptr ? record->connection.get() : nullptr;
}

bool DeviceModel::isPortOpen(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && record->isOpen();
}

QString DeviceModel::openNameOf(const QString& port) const {
    if (isPortOpen(port)) {
        return port;
    }
    const QString identity = portIdentity(port);
    if (!identity.isEmpty()) {
        for (const auto& [name, record] : _boards) {
            if (record->isOpen() && record->identity == identity) {
                return name;
            }
        }
    }
    return port;
}

QStringList DeviceModel::identifiedPorts() const {
    QStringList ports;
    for (const auto& [name, record] : _boards) {
        if (record->info) {
            ports << name;
        }
    }
    return ports;
}

const DeviceInfo* DeviceModel::deviceInfoFor(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && record->info ? &*record->info : nullptr;
}

bool DeviceModel::isGen3(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && record->isGen3();
}

CsvLogger& DeviceModel::csvLogger() {
    return *_csvLogger;
}

void DeviceModel::forEachV3Selected(
    const std::function<void(const QString&, const QString&, const QString&, bool)>& visit) const {
    for (const auto& [port, record] : _boards) {
        for (const auto& [location, sensors] : record->gen3.selected) {
            for (const auto& [sensor, selected] : sensors) {
                visit(port, location, sensor, selected);
            }
        }
    }
}

void DeviceModel::forEachReadingList(
    const std::function<void(const QString&, const QString&, const QString&, const ReadingList&)>&
        visit) const {
    for (const auto& [port, record] : _boards) {
        for (const auto& [sensor, list] : record->gen2.readings) {
            visit(port, QString(), sensor, list);
        }
        for (const auto& [location, sensors] : record->gen3.readings) {
            for (const auto& [sensor, list] : sensors) {
                visit(port, location, sensor, list);
            }
        }
    }
}

QString DeviceInfo::describe() const {
    QStringList parts{QStringLiteral("DeviceType: ") + deviceType,
                      QStringLiteral("CustomName: ") + customName,
                      QStringLiteral("FirmwareVersion: ") + firmwareVersion};
    if (deviceId) {
        parts << QStringLiteral("deviceId: ") + *deviceId;
    }
    if (components) {
        parts << QStringLiteral("components: [") + components->join(QStringLiteral(", ")) +
                     QLatin1Char(']');
    }
    if (componentsOverview) {
        parts << QStringLiteral("componentsOverview: present");
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString displayNameFor(const DeviceInfo* info) {
    if (info == nullptr) {
        return defaultBoardName(QString());
    }
    if (!info->customName.isEmpty()) {
        return info->customName;
    }
    return defaultBoardName(info->deviceType);
}

}  // namespace pravik
