/*
 * Builds the texts that address places on a board and lists the places an inventory holds. The
 * extension builders share one helper that joins kind, board number and position. sensorChannels()
 * and valveSockets() walk the overview's boards and call those same builders, so a listed place
 * compares equal to one built from its key and number.
 */
#include "inventory/locations.h"

namespace pravik {

// The length test must come first: the loop advances through the text without checking for its
// end. "SC", "1", "2" add up to 4 characters, as "SC12" has, and are then compared one by one.
bool Location::is(std::string_view kind, std::string_view board, std::string_view channel) const {
    if (static_cast<std::size_t>(_text.size()) != kind.size() + board.size() + channel.size()) {
        return false;
    }
    const QChar* at = _text.constData();
    for (std::string_view piece : {kind, board, channel}) {
        for (char c : piece) {
            if (*at++ != QLatin1Char(c)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace pravik

namespace pravik::location {

namespace {

Location addressed(QLatin1String kind, const QString& boardKey, int position,
                   QLatin1String suffix = {}) {
    return Location(kind + boardNumber(boardKey) + QString::number(position) + suffix);
}

}  // namespace

// Without a driver the result is a default Location, whose text is the base board's, so isBase()
// is true for it.
Location basePump(DriverType driver) {
    switch (driver) {
        case DriverType::minidriver:
            return Location(QStringLiteral("P1"));
        case DriverType::maxdriver:
            return Location(QStringLiteral("P2"));
        case DriverType::std:
            return Location(QStringLiteral("P3"));
        case DriverType::none:
            break;
    }
    return {};
}

Location scalePump(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SC"), boardKey, channel, QLatin1String("P"));
}
Location scaleChannel(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SC"), boardKey, channel);
}
Location senseChannel(const QString& boardKey, int channel) {
    return addressed(QLatin1String("SE"), boardKey, channel);
}
Location valveSocket(const QString& boardKey, int socket) {
    return addressed(QLatin1String("SW"), boardKey, socket);
}

// The base board's entry goes in first even when it has no sensors, so the list is never empty.
std::vector<SensorChannel> sensorChannels(const ComponentsOverview& overview) {
    std::vector<SensorChannel> out{{QString(), Location(), 0, overview.mainboard.sensors}};
    for (const auto& [key, board] : overview.scaleBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            if (board.channels[i].driver != DriverType::none) {
                // Numbered by slot, not by entries added: drivers in slots 0 and 2 give channels 1
                // and 3.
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

std::vector<Location> valveSockets(const ComponentsOverview& overview) {
    std::vector<Location> out;
    for (const auto& [key, board] : overview.switchBoards) {
        for (std::size_t i = 0; i < board.sockets.size(); ++i) {
            // An empty socket is skipped but still counts, so later sockets keep their numbers.
            if (board.sockets[i]) {
                out.push_back(valveSocket(key, static_cast<int>(i) + 1));
            }
        }
    }
    return out;
}

}  // namespace pravik::location
