/*
 * Turns the lines of an inventory reply into a ComponentsOverview, and translates driver, sensor
 * and valve types to and from their codes and names. parseComponentsOverview matches each line
 * against a few patterns and hands the captured fields to a builder for that kind of board, which
 * splits them into positions and passes each piece to the code parsers. An unknown code is logged
 * and dropped, so it never fails the reply; a missing Base line or implausible counts do. The only
 * state kept between calls is constant tables and compiled patterns.
 */
#include "inventory/components_overview.h"

#include <QRegularExpression>

#include "inventory/sensor_kinds.h"
#include "platform/log_categories.h"

namespace pravik {

QString driverCode(DriverType type) {
    switch (type) {
        case DriverType::minidriver:
            return QStringLiteral("L");
        case DriverType::maxdriver:
            return QStringLiteral("H");
        case DriverType::std:
            return QStringLiteral("D");
        case DriverType::none:
            break;
    }
    // Reached for none, and also for a value outside the enumerators, so every input yields a
    // code.
    return QStringLiteral("n");
}

// The code comes from the shared sensor table, while parseSensorCode reads codes from its own
// list: a new sensor type has to be entered in both.
QString sensorCode(SensorType type) {
    return QLatin1String(gen3SensorKind(type).inventoryCode);
}

QString driverLabel(DriverType type) {
    switch (type) {
        case DriverType::minidriver:
            return QStringLiteral("zx-Minidriver");
        case DriverType::maxdriver:
            return QStringLiteral("zx-Maxdriver");
        case DriverType::std:
            return QStringLiteral("zx-Driver");
        case DriverType::none:
            break;
    }
    return QStringLiteral("None");
}

QString gen3SensorName(SensorType type) {
    return QLatin1String(gen3SensorKind(type).name);
}

std::optional<SensorType> gen3SensorTypeFromName(const QString& name) {
    const Gen3SensorKind* kind = gen3SensorKindByName(name);
    return kind != nullptr ? std::optional(kind->type) : std::nullopt;
}

QString valveDriverTypeName(ValveDriverType type) {
    switch (type) {
        case ValveDriverType::monostable:
            return QStringLiteral("monostable");
        case ValveDriverType::bistable:
            return QStringLiteral("bistable");
        case ValveDriverType::none:
            break;
    }
    return QStringLiteral("none");
}

// Tries each type's own name, so the two directions cannot drift apart. The match is exact,
// including case; "none" gives the type none, while an unknown name gives null. A new type must be
// added to the list in the loop.
std::optional<ValveDriverType> valveDriverTypeFromName(const QString& name) {
    for (auto type :
         {ValveDriverType::none, ValveDriverType::monostable, ValveDriverType::bistable}) {
        if (valveDriverTypeName(type) == name) {
            return type;
        }
    }
    return std::nullopt;
}

// The reverse of driverCode. An unknown code gives none just as "n" does, but is logged. Blanks
// are not trimmed here, so " L" counts as unknown.
DriverType parseDriver(const QString& code) {
    if (code == QLatin1String("L")) {
        return DriverType::minidriver;
    }
    if (code == QLatin1String("H")) {
        return DriverType::maxdriver;
    }
    if (code == QLatin1String("D")) {
        return DriverType::std;
    }
    if (code != QLatin1String("n")) {
        qCDebug(lcLink).noquote() << QStringLiteral("Unknown driver code: \"%1\"").arg(code);
    }
    return DriverType::none;
}

// Case matters: "V" is flow and "v" is voc, so a code must not be case-folded before it gets here.
std::optional<SensorType> parseSensorCode(const QString& code) {
    static const std::pair<const char*, SensorType> kCodes[] = {
        {"V", SensorType::flow},   {"p", SensorType::pressure}, {"G", SensorType::gas},
        {"A", SensorType::analog}, {"C", SensorType::co2},      {"v", SensorType::voc},
    };
    for (const auto& [text, type] : kCodes) {
        if (code == QLatin1String(text)) {
            return type;
        }
    }
    qCDebug(lcLink).noquote() << QStringLiteral("Unknown sensor code: \"%1\"").arg(code);
    return std::nullopt;
}

// "V|p" gives flow and pressure. "n" means no sensors only when it is the whole field; as one
// piece among others it is logged as unknown and skipped, as is an empty piece.
OrderedSet<SensorType> parseSensors(const QString& field) {
    OrderedSet<SensorType> sensors;
    if (field == QLatin1String("n")) {
        return sensors;
    }
    for (const QString& piece : field.split(QLatin1Char('|'))) {
        if (auto type = parseSensorCode(piece)) {
            sensors.insert(*type);
        }
    }
    return sensors;
}

// Within one channel the separator is a comma, because senseBoardOf has already split the line's
// channels at "|".
OrderedSet<SensorType> parseChannelSensorField(const QString& field) {
    OrderedSet<SensorType> sensors;
    if (field == QLatin1String("n")) {
        return sensors;
    }
    for (const QString& piece : field.split(QLatin1Char(','))) {
        if (auto type = parseSensorCode(piece.trimmed())) {
            sensors.insert(*type);
        }
    }
    return sensors;
}

namespace {

// An inventory line's fields, "1|0|1" and the like, one entry each.
QStringList entries(const QString& field) {
    // Empty pieces are kept so that later positions do not shift; an empty field therefore gives
    // one empty entry, not zero.
    return field.split(QLatin1Char('|'));
}

// Anything but "1" counts as false yet still takes its place: "1|0|1" gives true, false, true.
ValveBoardComponents switchBoardOf(const QString& socketsField) {
    ValveBoardComponents board;
    for (const QString& entry : entries(socketsField)) {
        board.sockets.push_back(entry.trimmed() == QLatin1String("1"));
    }
    return board;
}

// Every channel gets analog in addition to what the board reports: "V,p|n" gives one channel with
// flow, pressure and analog, and a second with analog alone.
SensorBoardComponents senseBoardOf(const QString& sensorsField) {
    SensorBoardComponents board;
    for (const QString& entry : entries(sensorsField)) {
        SensorBoardChannel channel;
        channel.sensors = parseChannelSensorField(entry.trimmed());
        channel.sensors.insert(SensorType::analog);
        board.channels.push_back(std::move(channel));
    }
    return board;
}

// The mainboard keeps which drivers it has, not where they sit: "L|n|H" yields minidriver and
// maxdriver, and the empty position is dropped.
MainboardComponents mainboardOf(const QString& driversField, const QString& sensorsField) {
    MainboardComponents base;
    for (const QString& code : entries(driversField)) {
        const DriverType driver = parseDriver(code);
        if (driver != DriverType::none) {
            base.drivers.insert(driver);
        }
    }
    base.sensors = parseSensors(sensorsField);
    return base;
}

// The drivers field alone decides the number of channels. With drivers "L|H" and sensors "V",
// channel 0 has a minidriver and flow, channel 1 a maxdriver and no sensors; surplus sensor
// entries are ignored. As the field is split at "|" first, a channel gets at most one sensor.
BoardComponents scaleBoardOf(const QString& driversField, const QString& sensorsField) {
    const QStringList drivers = entries(driversField);
    const QStringList sensors = entries(sensorsField);
    BoardComponents board;
    for (qsizetype i = 0; i < drivers.size(); ++i) {
        ChannelComponents channel;
        channel.driver = parseDriver(drivers[i]);
        if (i < sensors.size()) {
            channel.sensors = parseSensors(sensors[i]);
        }
        board.channels.push_back(std::move(channel));
    }
    return board;
}

std::size_t extensionCount(const ComponentsOverview& overview) {
    return overview.scaleBoards.size() + overview.switchBoards.size() + overview.senseBoards.size();
}

// Counts no board can have mean a garbled or hostile block; building pages for them would
// freeze the window.
bool plausible(const ComponentsOverview& overview) {
    // Both limits are inclusive, and the mainboard counts towards neither.
    bool plausible = extensionCount(overview) <= kMaxInventoryExtensions;
    for (const auto& [key, board] : overview.scaleBoards) {
        plausible = plausible && board.channels.size() <= kMaxInventoryPositions;
    }
    for (const auto& [key, board] : overview.switchBoards) {
        plausible = plausible && board.sockets.size() <= kMaxInventoryPositions;
    }
    for (const auto& [key, board] : overview.senseBoards) {
        plausible = plausible && board.channels.size() <= kMaxInventoryPositions;
    }
    return plausible;
}

}  // namespace

std::optional<ComponentsOverview> parseComponentsOverview(const QStringList& lines) {
    static const QRegularExpression kExts(QStringLiteral("^OK:\\s*EXTs=(\\d+)"));
    // The drivers field ends at the first comma, while the sensors field takes the rest of the
    // line. Either may be empty, unlike the fields of the two patterns below.
    static const QRegularExpression kDrivers(
        QStringLiteral("^(\\w+):?\\s*Drivers=([^,]*),\\s*Sensors=(.*)$"));
    static const QRegularExpression kSwitch(QStringLiteral("^(SW\\d+)\\s*Sockets=(.+)$"));
    static const QRegularExpression kSense(QStringLiteral("^(SE\\d+)\\s*Sensors=(.+)$"));

    ComponentsOverview overview;
    bool haveBase = false;
    // Stays null when no count line arrives, which skips the comparison at the end.
    std::optional<int> expected;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line == QLatin1String("OK: END")) {
            break;
        }
        if (auto m = kExts.match(line); m.hasMatch()) {
            expected = m.captured(1).toInt();
        } else if (auto m = kSwitch.match(line); m.hasMatch()) {
            // Keys are lower case, "SW1" becoming "sw1". A repeated board replaces the earlier
            // one.
            overview.switchBoards.insertOrAssign(m.captured(1).toLower(),
                                                 switchBoardOf(m.captured(2)));
        } else if (auto m = kSense.match(line); m.hasMatch()) {
            overview.senseBoards.insertOrAssign(m.captured(1).toLower(),
                                                senseBoardOf(m.captured(2)));
        } else if (auto m = kDrivers.match(line); m.hasMatch()) {
            const QString name = m.captured(1);
            const QString driversField = m.captured(2).trimmed();
            const QString sensorsField = m.captured(3).trimmed();
            if (name.toLower() == QLatin1String("base")) {
                overview.mainboard = mainboardOf(driversField, sensorsField);
                haveBase = true;
            } else {
                // Any name other than Base with a Drivers field lands here, whatever its prefix.
                overview.scaleBoards.insertOrAssign(name.toLower(),
                                                    scaleBoardOf(driversField, sensorsField));
            }
        }
    }

    // Without the mainboard the whole reply is refused, even if extensions were read.
    if (!haveBase) {
        qCDebug(lcLink).noquote() << "COMPONENTS response missing Base line";
        return std::nullopt;
    }
    if (!plausible(overview)) {
        qCDebug(lcLink).noquote() << QStringLiteral(
                                         "Inventory with more than %1 extensions or %2 positions "
                                         "on one extension is not plausible; ignored as malformed")
                                         .arg(kMaxInventoryExtensions)
                                         .arg(kMaxInventoryPositions);
        return std::nullopt;
    }
    const std::size_t total = extensionCount(overview);
    // A differing count is only logged: "EXTs=3" with two boards read still returns those two. The
    // pattern admits digits only and toInt gives 0 on overflow, so the cast never sees a negative
    // number.
    if (expected && static_cast<std::size_t>(*expected) != total) {
        qCDebug(lcLink).noquote()
            << QStringLiteral(
                   "Expected %1 extensionboards, got %2 (SC=%3, SW=%4, SE=%5) — response may be "
                   "truncated")
                   .arg(*expected)
                   .arg(total)
                   .arg(overview.scaleBoards.size())
                   .arg(overview.switchBoards.size())
                   .arg(overview.senseBoards.size());
    }
    return overview;
}

}  // namespace pravik
