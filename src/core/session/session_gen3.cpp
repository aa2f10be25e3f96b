/*
 * Turns generation-3 state into session JSON and back, and works out which saved keys a board's
 * hardware can take. hardwareKeys runs walkInventory over a components overview and collects the
 * pump, control, sensor and valve keys. decodeGen3Config then passes four members of the saved
 * board through readGen3Member, which marks an entry present when its key is in the matching set
 * and only then hands its value to a reader. Voltage, frequency and gain ranges are not judged
 * here; the restore does that before it sends anything.
 */
#include "session/session_format.h"

#include <QStringList>

#include <utility>

#include "link/commands.h"
#include "session/session_json.h"
#include "util/text.h"

namespace pravik::session {

namespace {

// Walks one generation-3 member; read() fills an entry whose key exists on this hardware.
template <typename Entry, typename Read>
bool readGen3Member(const Json& device, const char* name, const QSet<QString>& present,
                    std::vector<Entry>& entries, Read read, QString& error) {
    const Json* object = optionalObject(device, name, error);
    // Null means either no member, which is fine and adds no entries, or a member of the wrong
    // kind, which optionalObject reports in error. The two are told apart by error alone, so it
    // must be empty on entry.
    if (object == nullptr) {
        return error.isEmpty();
    }
    for (const auto& [key, value] : object->items()) {
        Entry entry;
        const QString text = fromUtf8(key);
        entry.key = text;
        // An entry for a part this hardware lacks keeps only its key. Its value is not looked at,
        // so malformed data there cannot fail the board, and the restore can still log which key
        // it skipped.
        entry.present = present.contains(text);
        if (entry.present) {
            if (!value.is_object()) {
                error = wrongType(
                    QStringLiteral("\"%1\" entry %2").arg(QLatin1String(name), quoted(key)),
                    "an object", value);
                return false;
            }
            QString why;
            if (!read(text, value, entry, why)) {
                error = QStringLiteral("\"%1\" entry %2: %3")
                            .arg(QLatin1String(name), quoted(key), why);
                return false;
            }
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

bool readChannelEntry(const QString&, const Json& value, Gen3ChannelEntry& entry, QString& why) {
    // The first member that fails ends the chain, so why describes that one. A missing voltage
    // reads as 0 and a missing frequency as 100.
    if (!readDecimal(value, "voltage", 0.0, entry.state.voltage, why) ||
        !readDecimal(value, "frequency", 100.0, entry.state.frequency, why)) {
        return false;
    }
    entry.state.signalShape = SignalShape::sine;
    if (const Json* shape = member(value, "signalShape")) {
        const auto text = textForm(*shape);
        if (!text) {
            why = wrongType(QStringLiteral("\"signalShape\""), "a text", *shape);
            return false;
        }
        // Only the one-digit codes: "+1" or " 2" were never saved by the program.
        const auto known = text->size() == 1 ? signalShapeFromText(*text) : std::nullopt;
        // A saved number works like a text, since textForm prints 2 as "2". The text "12" has two
        // characters, so knownShape becomes false and sine merely fills the field;
        // restoreGen3Pumps skips such an entry.
        entry.knownShape = known.has_value();
        entry.state.signalShape = known.value_or(SignalShape::sine);
    }
    entry.state.on = isTrue(value, "on");
    return true;
}

bool readValveEntry(const QString&, const Json& value, Gen3ValveEntry& entry, QString&) {
    // Unlike a channel, a socket object cannot fail the decode: a configuredAs that is missing,
    // not a text or unknown ends as none, and restoreGen3Valves passes over such a socket.
    entry.state.configuredAs = ValveDriverType::none;
    if (const Json* as = member(value, "configuredAs"); as != nullptr && as->is_string()) {
        entry.state.configuredAs =
            valveDriverTypeFromName(fromUtf8(as->get_ref<const std::string&>()))
                .value_or(ValveDriverType::none);
    }
    entry.state.monoA = isTrue(value, "monoA");
    entry.state.monoB = isTrue(value, "monoB");
    entry.state.biOpen = isTrue(value, "biOpen");
    return true;
}

bool readSensorEntry(const QString& key, const Json& value, Gen3SensorEntry& entry, QString&) {
    // Only keys of this hardware get here, so both parts are known.
    const QStringList parts = key.split(QLatin1Char('|'));
    // The key has the form hardwareKeys builds, the location, a bar, then the sensor name, so the
    // two must change together.
    entry.location = Location(parts.value(0));
    entry.sensor = gen3SensorTypeFromName(parts.value(1)).value_or(SensorType::flow);
    entry.selected = isTrue(value, "selected");
    entry.charted = isTrue(value, "charted");
    return true;
}

bool readClosedLoopEntry(const QString&, const Json& value, Gen3ClosedLoopEntry& entry,
                         QString& why) {
    // The loader's own defaults for missing members, not those of a new state.
    Gen3ClosedLoopState& s = entry.state;
    if (!readInteger(value, "type", 0, entry.typeCode, why) ||
        !readDecimal(value, "target", 0.0, s.target, why) ||
        !readDecimal(value, "kp", 0.5, s.kp, why) || !readDecimal(value, "ki", 0.1, s.ki, why) ||
        !readDecimal(value, "kd", 0.0, s.kd, why) ||
        !readInteger(value, "hysteresis", 5, s.hysteresis, why)) {
        return false;
    }
    s.enabled = isTrue(value, "enabled");
    // An unknown code also ends as none here. The raw typeCode stays in the entry so that
    // restoreGen3ClosedLoops can tell it from a valid code.
    s.type = controlTypeFromCode(entry.typeCode).value_or(ControlType::none);
    return true;
}

}  // namespace

Json channelJson(const Gen3ChannelState& state) {
    Json json = Json::object();
    json["voltage"] = state.voltage;
    json["frequency"] = state.frequency;
    json["signalShape"] = utf8(text(state.signalShape));
    json["on"] = state.on;
    return json;
}

Json closedLoopJson(const Gen3ClosedLoopState& state) {
    Json json = Json::object();
    // Saved as a number, unlike the signal shape and the valve type, because readClosedLoopEntry
    // reads it with readInteger.
    json["type"] = code(state.type);
    json["target"] = state.target;
    json["kp"] = state.kp;
    json["ki"] = state.ki;
    json["kd"] = state.kd;
    json["hysteresis"] = state.hysteresis;
    json["enabled"] = state.enabled;
    return json;
}

Json valveSocketJson(const Gen3ValveSocketState& state) {
    Json json = Json::object();
    json["configuredAs"] = utf8(valveDriverTypeName(state.configuredAs));
    // The flags of both valve kinds are written whatever configuredAs says; on restore
    // configuredAs decides which of them are used.
    json["monoA"] = state.monoA;
    json["monoB"] = state.monoB;
    json["biOpen"] = state.biOpen;
    return json;
}

// Visits mainboard pumps and sensors first, then scale boards, valve sockets and sense boards. A
// visitor may leave a callback empty, and that kind of part is then passed over.
void walkInventory(const ComponentsOverview& overview, const InventoryVisitor& visitor) {
    auto channel = [&](const Location& pump, const Location& control) {
        if (visitor.channel) {
            visitor.channel(pump, control);
        }
    };
    auto sensors = [&](const Location& place, const OrderedSet<SensorType>& set) {
        if (visitor.sensors) {
            visitor.sensors(place, set);
        }
    };
    for (DriverType driver : overview.mainboard.drivers) {
        if (driver != DriverType::none) {
            channel(location::basePump(driver), Location());
        }
    }
    // The mainboard's sensors belong to a default Location. The callback runs even for an empty
    // set here and for scale channels, while sense channels without sensors are left out.
    sensors(Location(), overview.mainboard.sensors);
    for (const auto& [key, board] : overview.scaleBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            const ChannelComponents& components = board.channels[i];
            // An empty slot keeps its number: the next channel is still addressed by position.
            if (components.driver == DriverType::none) {
                continue;
            }
            // Numbers start at 1. With an empty first slot and a driver in the second, only number
            // 2 is visited, and sensors listed in the empty slot are not visited either.
            const int number = static_cast<int>(i) + 1;
            channel(location::scalePump(key, number), location::scaleChannel(key, number));
            sensors(location::scaleChannel(key, number), components.sensors);
        }
    }
    if (visitor.socket) {
        for (const Location& socket : location::valveSockets(overview)) {
            visitor.socket(socket);
        }
    }
    for (const auto& [key, board] : overview.senseBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            if (!board.channels[i].sensors.empty()) {
                sensors(location::senseChannel(key, static_cast<int>(i) + 1),
                        board.channels[i].sensors);
            }
        }
    }
}

HardwareKeys hardwareKeys(const ComponentsOverview& overview) {
    HardwareKeys keys;
    walkInventory(
        overview,
        InventoryVisitor{
            [&](const Location& pump, const Location& control) {
                // Pump and control keys go to separate sets because a scale channel's pump and its
                // control have different locations. Mainboard pumps share one default control, so
                // they add a single key to controls.
                keys.pumps.insert(pump.text());
                keys.controls.insert(control.text());
            },
            [&](const Location& channel, const OrderedSet<SensorType>& sensors) {
                for (SensorType type : sensors) {
                    keys.sensors.insert(channel.text() + QLatin1Char('|') + sensorName(type));
                }
            },
            [&](const Location& socket) { keys.valves.insert(socket.text()); },
        });
    return keys;
}

Decoded<Gen3Config> decodeGen3Config(const Json& device, const HardwareKeys& keys) {
    using Result = Decoded<Gen3Config>;
    if (!device.is_object()) {
        return Result::failure(notASavedBoard(device));
    }
    Gen3Config config;
    QString error;
    // Each member is checked against its own key set; closed loops use controls, not pumps. The
    // chain stops at the first failure, which keeps error empty for each following call, and a
    // partly filled config is dropped.
    if (!readGen3Member(device, "v3Channels", keys.pumps, config.channels, readChannelEntry,
                        error) ||
        !readGen3Member(device, "v3Valves", keys.valves, config.valves, readValveEntry, error) ||
        !readGen3Member(device, "v3Sensors", keys.sensors, config.sensors, readSensorEntry,
                        error) ||
        !readGen3Member(device, "v3RegulanePlus", keys.controls, config.closedLoop,
                        readClosedLoopEntry, error)) {
        return Result::failure(error);
    }
    return Result{std::move(config), {}};
}

}  // namespace pravik::session
