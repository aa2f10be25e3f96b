#include "inventory/locations.h"

namespace pravik::location {

namespace {

QString addressed(QLatin1String kind, const QString& boardKey, int position) {
    return kind + boardNumber(boardKey) + QString::number(position);
}

}  // namespace

QString basePump(DriverType driver) {
    switch (driver) {
        case DriverType::minidriver:
            return QStringLiteral("P1");
        case DriverType::maxdriver:
            return QStringLiteral("P2");
        case DriverType::std:
            return QStringLiteral("P3");
        case DriverType::none:
            break;
    }
    return {};
}

QString scalePump(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SC"), boardKey, channel) + QLatin1Char('P');
}
QString scaleChannel(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SC"), boardKey, channel);
}
QString senseChannel(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SE"), boardKey, channel);
}
QString valveSocket(const QString& boardKey, int socket) {
    return addressed(QLatin1String("SW"), boardKey, socket);
}

std::vector<SensorChannel> sensorChannels(const ComponentsOverview& overview) {
    std::vector<SensorChannel> out{{QString(), QString(), 0, overview.mainboard.sensors}};
    for (const auto& [key, board] : overview.scaleBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            if (board.channels[i].driver != DriverType::none) {
                const int number = static_cast<int>(i) + 1;
                out.push_back({key, scaleChannel(key, number), number, board.channels[i].sensors});
            }
        }
    }
    for (const auto& [key, board] : overview.senseBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            if (!board.channels[i].sensors.empty()) {
                const int number = static_cast<int>(i) + 1;
                out.push_back({key, senseChannel(key, number), number, board.channels[i].sensors});
            }
        }
    }
    return out;
}

}  // namespace pravik::location
