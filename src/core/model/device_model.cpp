#include "model/device_model.h"

#include "model/connection.h"

namespace pravik {

DeviceModel::DeviceModel(std::unique_ptr<SerialBackend> backend, QObject* parent)
    : QObject(parent), _backend(backend ? std::move(backend) : makeSystemSerialBackend()) {}

DeviceModel::~DeviceModel() {
    // Stop every reader before anything it could post to goes away.
    for (auto& [name, connection] : _ports) {
        connection.reset();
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
    if (info == nullptr || info->deviceType.isEmpty()) {
        if (info != nullptr && !info->customName.isEmpty()) {
            return info->customName;
        }
        return QStringLiteral("Unknown device");
    }
    if (!info->customName.isEmpty()) {
        return info->customName;
    }
    if (info->deviceType == QLatin1String(kTessaro2)) {
        return QStringLiteral("Tessaro2");
    }
    if (info->deviceType == QLatin1String(kTessaro3)) {
        return QStringLiteral("Cirrex");
    }
    return info->deviceType;
}

}  // namespace pravik
