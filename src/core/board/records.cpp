/*
 * Turns a board record into text without changing it: one function prints the fields for
 * debugging, the other picks the name to show.
 */
#include "board/records.h"

namespace pravik {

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
    // The inventory is noted as present, while its contents stay out of the text.
    if (componentsOverview) {
        parts << QStringLiteral("componentsOverview: present");
    }
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QString displayNameFor(const DeviceInfo* info) {
    // A null record is accepted and gets the default name of an empty type.
    if (info == nullptr) {
        return defaultBoardName(QString());
    }
    if (!info->customName.isEmpty()) {
        return info->customName;
    }
    return defaultBoardName(info->deviceType);
}

}  // namespace pravik
