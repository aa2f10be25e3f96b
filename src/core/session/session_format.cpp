#include "session/session_format.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "link/commands.h"
#include "link/number_forms.h"
#include "platform/small_file.h"
#include "util/text.h"

namespace pravik::session {

namespace {

using ValueType = Json::value_t;

QString quoted(const std::string& name) {
    return QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
}

QString typeName(const Json& value) {
    return QString::fromLatin1(value.type_name());
}

// nlohmann prefixes its messages with an internal tag ("[json.exception.parse_error.101] "),
// which means nothing to a user reading the message bar.
QString withoutTag(const char* what) {
    QString text = QString::fromUtf8(what);
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype end = text.indexOf(QStringLiteral("] "));
        if (end >= 0) {
            text = text.mid(end + 2);
        }
    }
    return text;
}

std::string jsonString(const std::string& text) {
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool writeValue(const Json& value, std::string& out, QString& error) {
    switch (value.type()) {
        case ValueType::null:
            out += "null";
            return true;
        case ValueType::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case ValueType::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return true;
        case ValueType::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return true;
        case ValueType::number_float: {
            const double number = value.get<double>();
            if (!std::isfinite(number)) {
                error = QStringLiteral("%1 cannot be written as a JSON number")
                            .arg(decimalText(number));
                return false;
            }
            out += decimalText(number).toStdString();
            return true;
        }
        case ValueType::string:
            out += jsonString(value.get_ref<const std::string&>());
            return true;
        case ValueType::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                if (!first) {
                    out += ',';
                }
                first = false;
                if (!writeValue(element, out, error)) {
                    return false;
                }
            }
            out += ']';
            return true;
        }
        case ValueType::object: {
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) {
                    out += ',';
                }
                first = false;
                out += jsonString(key);
                out += ':';
                if (!writeValue(member, out, error)) {
                    // Name only the innermost member: that is the setting a user can look for.
                    if (!error.contains(QLatin1String(" in \""))) {
                        error += QStringLiteral(" in ") + quoted(key);
                    }
                    return false;
                }
            }
            out += '}';
            return true;
        }
        case ValueType::binary:
        case ValueType::discarded:
            break;
    }
    error = QStringLiteral("a %1 value has no JSON text").arg(typeName(value));
    return false;
}

// Reading helpers. A missing member and null mean the same: the saver writes null for what the
// model did not have.
const Json* member(const Json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

QString wrongType(const QString& where, const char* expected, const Json& found) {
    return QStringLiteral("%1 must be %2, not %3")
        .arg(where, QLatin1String(expected), typeName(found));
}

QString at(const char* list, std::size_t index) {
    return QStringLiteral("\"%1\"[%2]").arg(QLatin1String(list)).arg(index);
}

// Every JSON number counts where a decimal is expected: 100 written by hand is 100.0.
std::optional<double> decimalOf(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

int clampToInt(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<int>::min();
    constexpr double kMax = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, kMin, kMax)));
}

// Whole numbers may be saved as decimals by other tools; the fraction is dropped toward zero.
std::optional<int> integerOf(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto number = value.get<std::uint64_t>();
            return number > static_cast<std::uint64_t>(std::numeric_limits<int>::max())
                       ? std::numeric_limits<int>::max()
                       : static_cast<int>(number);
        }
        const auto number = value.get<std::int64_t>();
        return static_cast<int>(std::clamp<std::int64_t>(number, std::numeric_limits<int>::min(),
                                                         std::numeric_limits<int>::max()));
    }
    if (value.is_number_float()) {
        return clampToInt(value.get<double>());
    }
    return std::nullopt;
}

// The text a value shows when printed: texts as they are, numbers in their JSON form.
std::optional<QString> textForm(const Json& value) {
    switch (value.type()) {
        case ValueType::string:
            return QString::fromStdString(value.get_ref<const std::string&>());
        case ValueType::number_integer:
            return QString::number(value.get<std::int64_t>());
        case ValueType::number_unsigned:
            return QString::number(value.get<std::uint64_t>());
        case ValueType::number_float:
            return decimalText(value.get<double>());
        case ValueType::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case ValueType::null:
            return QStringLiteral("null");
        default:
            return std::nullopt;
    }
}

bool isTrue(const Json& object, const char* name) {
    const auto it = object.find(name);
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

// An optional member of one JSON kind: missing or null gives null, another kind an error.
template <typename Check>
const Json* optionalOf(const Json& object, const char* name, Check check, const char* expected,
                       QString& error) {
    const Json* value = member(object, name);
    if (value != nullptr && !check(*value)) {
        error =
            wrongType(QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"'), expected, *value);
        return nullptr;
    }
    return value;
}

const Json* optionalArray(const Json& object, const char* name, QString& error) {
    return optionalOf(
        object, name, [](const Json& v) { return v.is_array(); }, "a list", error);
}

const Json* optionalObject(const Json& object, const char* name, QString& error) {
    return optionalOf(
        object, name, [](const Json& v) { return v.is_object(); }, "an object", error);
}

const Json* optionalString(const Json& object, const char* name, QString& error) {
    return optionalOf(
        object, name, [](const Json& v) { return v.is_string(); }, "a text", error);
}

// Number members of generation-3 entries: default when missing, integers and decimals alike.
bool readDecimal(const Json& entry, const char* name, double fallback, double& out,
                 QString& error) {
    const Json* value = member(entry, name);
    if (value == nullptr) {
        out = fallback;
        return true;
    }
    const auto number = decimalOf(*value);
    if (!number) {
        error = wrongType(quoted(name), "a number", *value);
        return false;
    }
    out = *number;
    return true;
}

bool readInteger(const Json& entry, const char* name, int fallback, int& out, QString& error) {
    const Json* value = member(entry, name);
    if (value == nullptr) {
        out = fallback;
        return true;
    }
    const auto number = integerOf(*value);
    if (!number) {
        error = wrongType(quoted(name), "a number", *value);
        return false;
    }
    out = *number;
    return true;
}

// Walks one generation-3 member; read() fills an entry whose key exists on this hardware.
template <typename Entry, typename Read>
bool readGen3Member(const Json& device, const char* name, const QSet<QString>& present,
                    std::vector<Entry>& entries, Read read, QString& error) {
    const Json* object = optionalObject(device, name, error);
    if (object == nullptr) {
        return error.isEmpty();
    }
    for (const auto& [key, value] : object->items()) {
        Entry entry;
        const QString text = fromUtf8(key);
        entry.key = text;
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

// Longer board keys and locations than any board makes are refused rather than kept.
constexpr std::size_t kMaxLimitText = 200;

Decoded<std::pair<alarm::LimitKey, alarm::Limit>> decodeLimit(const Json& entry) {
    using Result = Decoded<std::pair<alarm::LimitKey, alarm::Limit>>;
    if (!entry.is_object()) {
        return Result::failure(QStringLiteral("must be an object, not %1").arg(typeName(entry)));
    }
    auto text = [&](const char* name, bool mayBeEmpty, QString& error) -> std::optional<QString> {
        const auto it = entry.find(name);
        if (it == entry.end() || !it->is_string()) {
            error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(name));
            return std::nullopt;
        }
        const std::string& value = it->get_ref<const std::string&>();
        if ((!mayBeEmpty && value.empty()) || value.size() > kMaxLimitText) {
            error = QStringLiteral("\"%1\" must be a text of 1 to %2 characters")
                        .arg(QLatin1String(name))
                        .arg(kMaxLimitText);
            return std::nullopt;
        }
        return fromUtf8(value);
    };
    auto number = [&](const char* name, QString& error) -> std::optional<double> {
        const Json* value = member(entry, name);
        if (value == nullptr) {
            return std::nullopt;
        }
        const auto decimal = decimalOf(*value);
        if (!decimal || !std::isfinite(*decimal)) {
            error = wrongType(QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"'), "a number",
                              *value);
            return std::nullopt;
        }
        return decimal;
    };

    QString error;
    alarm::LimitKey key;
    alarm::Limit limit;
    const auto board = text("board", false, error);
    if (!board) {
        return Result::failure(error);
    }
    key.board = *board;
    const auto location = text("location", true, error);
    if (!location) {
        return Result::failure(error);
    }
    key.series.location = Location(*location);
    const Json* generation = member(entry, "generation");
    const std::optional<int> generationNumber =
        generation != nullptr ? integerOf(*generation) : std::nullopt;
    if (generationNumber != 2 && generationNumber != 3) {
        return Result::failure(QStringLiteral("\"generation\" must be 2 or 3"));
    }
    const auto sensor = text("sensor", false, error);
    if (!sensor) {
        return Result::failure(error);
    }
    if (*generationNumber == 2) {
        const auto known = gen2SensorFromName(*sensor);
        if (!known) {
            return Result::failure(QStringLiteral("\"sensor\" names no sensor of a board"));
        }
        key.series.sensor = *known;
    } else {
        const Gen3SensorKind* known = gen3SensorKindByName(*sensor);
        if (known == nullptr) {
            return Result::failure(QStringLiteral("\"sensor\" names no sensor of a board"));
        }
        key.series.sensor = known->type;
    }
    limit.lower = number("lower", error);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    limit.upper = number("upper", error);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (!limit.lower && !limit.upper) {
        return Result::failure(QStringLiteral("a limit needs \"lower\", \"upper\" or both"));
    }
    limit.hysteresis = number("hysteresis", error).value_or(0.0);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (limit.hysteresis < 0) {
        return Result::failure(QStringLiteral("\"hysteresis\" must not be negative"));
    }
    const double hold = number("hold", error).value_or(0.0);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (hold < 0 || hold > alarm::kMaxHoldSeconds) {
        return Result::failure(QStringLiteral("\"hold\" must be 0 to 86400 seconds"));
    }
    limit.hold = Millis{std::llround(hold * 1000.0)};
    const auto action = text("action", false, error);
    if (!action) {
        return Result::failure(error);
    }
    const auto known = alarm::actionFromName(*action);
    if (!known) {
        return Result::failure(
            QStringLiteral("\"action\" must be notify, stopBoard, stopAll or "
                           "pauseProtocol"));
    }
    limit.action = *known;
    return Result{std::pair{std::move(key), limit}, {}};
}

Decoded<SavedLimits> decodeLimits(const Json& list) {
    using Result = Decoded<SavedLimits>;
    if (!list.is_array()) {
        return Result::failure(wrongType(QStringLiteral("\"limits\""), "a list", list));
    }
    if (list.size() > kMaxSavedLimits) {
        return Result::failure(
            QStringLiteral("\"limits\" holds more than %1 limits").arg(kMaxSavedLimits));
    }
    SavedLimits limits;
    limits.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto decoded = decodeLimit(list[i]);
        if (!decoded.value) {
            return Result::failure(at("limits", i) + QStringLiteral(": ") + decoded.error);
        }
        limits.push_back(std::move(*decoded.value));
    }
    return Result{std::move(limits), {}};
}

}  // namespace

Encoded encodeCompact(const Json& value) {
    std::string out;
    QString error;
    if (!writeValue(value, out, error)) {
        return Encoded{{}, error};
    }
    return Encoded{QByteArray::fromStdString(out), {}};
}

Json textOrNull(const QString& text) {
    return text.isEmpty() ? Json(nullptr) : Json(utf8(text));
}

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
    json["monoA"] = state.monoA;
    json["monoB"] = state.monoB;
    json["biOpen"] = state.biOpen;
    return json;
}

Json limitsJson(const std::vector<std::pair<alarm::LimitKey, alarm::Limit>>& limits) {
    Json list = Json::array();
    for (const auto& [key, limit] : limits) {
        Json entry = Json::object();
        entry["board"] = utf8(key.board);
        entry["generation"] = std::holds_alternative<Gen2Sensor>(key.series.sensor) ? 2 : 3;
        entry["location"] = utf8(key.series.location.text());
        entry["sensor"] = utf8(sensorName(key.series.sensor));
        entry["lower"] = limit.lower ? Json(*limit.lower) : Json(nullptr);
        entry["upper"] = limit.upper ? Json(*limit.upper) : Json(nullptr);
        entry["hysteresis"] = limit.hysteresis;
        entry["hold"] = static_cast<double>(limit.hold.count()) / 1000.0;
        entry["action"] = alarm::actionName(limit.action);
        list.push_back(std::move(entry));
    }
    return list;
}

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
    sensors(Location(), overview.mainboard.sensors);
    for (const auto& [key, board] : overview.scaleBoards) {
        for (std::size_t i = 0; i < board.channels.size(); ++i) {
            const ChannelComponents& components = board.channels[i];
            // An empty slot keeps its number: the next channel is still addressed by position.
            if (components.driver == DriverType::none) {
                continue;
            }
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

Decoded<QByteArray> readSessionFileText(const QString& path) {
    SmallFileRead read =
        readSmallRegularFile(path, kMaxSessionFileBytes, QStringLiteral("a session file"));
    if (!read.bytes) {
        return Decoded<QByteArray>::failure(std::move(read.error));
    }
    return Decoded<QByteArray>{std::move(read.bytes), {}};
}

QString jsonNestingError(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false;
    const char* const end = text.constData() + text.size();
    for (const char* at = text.constData(); at < end; ++at) {
        const char c = *at;
        if (inString) {
            if (c == '\\') {
                ++at;  // the escaped character cannot end the text
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                inString = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) {
                    return QStringLiteral("the file nests lists and objects deeper than %1 levels")
                        .arg(limit);
                }
                break;
            case ']':
            case '}':
                // Unbalanced closers are the parser's to report.
                depth = std::max(0, depth - 1);
                break;
            default:
                break;
        }
    }
    return {};
}

Decoded<SessionFile> parseSessionFile(const QByteArray& text) {
    using Result = Decoded<SessionFile>;
    if (QString nesting = jsonNestingError(text); !nesting.isEmpty()) {
        return Result::failure(nesting);
    }
    Json root;
    try {
        root = Json::parse(text.constData(), text.constData() + text.size());
    } catch (const std::exception& e) {
        return Result::failure(withoutTag(e.what()));
    }
    if (!root.is_object()) {
        return Result::failure(
            QStringLiteral("the file must hold a JSON object, not %1").arg(typeName(root)));
    }
    SessionFile file;
    QString error;
    if (const Json* path = optionalString(root, "filePath", error)) {
        file.filePath = fromUtf8(path->get_ref<const std::string&>());
    }
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (const Json* rate = member(root, "sampleRate")) {
        // A whole number written as a decimal (1.0) is that number, as everywhere else in the file.
        const bool whole = rate->is_number_integer() ||
                           (rate->is_number_float() && std::isfinite(rate->get<double>()) &&
                            std::trunc(rate->get<double>()) == rate->get<double>());
        if (!whole) {
            return Result::failure(
                wrongType(QStringLiteral("\"sampleRate\""), "a whole number", *rate));
        }
        const double number =
            rate->is_number_unsigned()  ? static_cast<double>(rate->get<std::uint64_t>())
            : rate->is_number_integer() ? static_cast<double>(rate->get<std::int64_t>())
                                        : rate->get<double>();
        if (number < 1 || number > std::numeric_limits<int>::max()) {
            return Result::failure(QStringLiteral("\"sampleRate\" %1 is out of range")
                                       .arg(QString::fromStdString(rate->dump())));
        }
        file.sampleRate = static_cast<int>(number);
    }
    if (const Json* limits = member(root, "limits")) {
        auto decoded = decodeLimits(*limits);
        if (!decoded.value) {
            return Result::failure(decoded.error);
        }
        file.limits = std::move(decoded.value);
    }
    const auto devices = root.find("devices");
    if (devices != root.end() && devices->is_object()) {
        // Moved out rather than copied: the parsed tree is not needed afterwards.
        for (auto& [port, device] : devices->items()) {
            if (!device.is_null()) {
                file.devices.emplace_back(fromUtf8(port), std::move(device));
            }
        }
    }
    return Result{std::move(file), {}};
}

Decoded<QString> restoredName(const Json& device) {
    using Result = Decoded<QString>;
    if (!device.is_object()) {
        return Result::failure(
            QStringLiteral("a saved board must be an object, not %1").arg(typeName(device)));
    }
    QString error;
    const Json* name = optionalString(device, "customName", error);
    const Json* type = error.isEmpty() ? optionalString(device, "deviceType", error) : nullptr;
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (name != nullptr) {
        return Result{fromUtf8(name->get_ref<const std::string&>()), {}};
    }
    if (type == nullptr) {
        return Result{QStringLiteral("Unknown device"), {}};
    }
    const QString typeText = fromUtf8(type->get_ref<const std::string&>());
    if (typeText == QLatin1String(kTessaro3)) {
        return Result{QStringLiteral("Cirrex"), {}};
    }
    return Result{typeText, {}};
}

int signalShapeNumber(const Json& value) {
    const auto text = textForm(value);
    if (!text) {
        return 0;
    }
    bool ok = false;
    const int number = text->toInt(&ok);
    return ok ? number : 0;
}

Decoded<Gen2Config> decodeGen2Config(const Json& device) {
    using Result = Decoded<Gen2Config>;
    if (!device.is_object()) {
        return Result::failure(
            QStringLiteral("a saved board must be an object, not %1").arg(typeName(device)));
    }
    Gen2Config config;
    QString error;

    if (const Json* list = optionalArray(device, "frequencies", error)) {
        if (list->size() > static_cast<std::size_t>(kGen2FrequencyGroups)) {
            return Result::failure(
                QStringLiteral("\"frequencies\" has %1 elements, the board has %2 frequency groups")
                    .arg(list->size())
                    .arg(kGen2FrequencyGroups));
        }
        for (std::size_t i = 0; i < list->size(); ++i) {
            const auto number = decimalOf((*list)[i]);
            if (!number) {
                return Result::failure(wrongType(at("frequencies", i), "a number", (*list)[i]));
            }
            config.frequencies.push_back(*number);
        }
    }
    if (!error.isEmpty()) {
        return Result::failure(error);
    }

    if (const Json* list = optionalArray(device, "signalShapes", error)) {
        for (const Json& element : *list) {
            config.signalShapes.push_back(signalShapeNumber(element));
        }
    }
    if (!error.isEmpty()) {
        return Result::failure(error);
    }

    const Json* voltages = optionalArray(device, "voltages", error);
    const Json* states = error.isEmpty() ? optionalArray(device, "states", error) : nullptr;
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (states != nullptr) {
        for (std::size_t i = 0; i < states->size(); ++i) {
            if (!(*states)[i].is_boolean()) {
                return Result::failure(wrongType(at("states", i), "true or false", (*states)[i]));
            }
        }
    }
    if (voltages != nullptr) {
        for (std::size_t i = 0; i < voltages->size(); ++i) {
            const auto number = decimalOf((*voltages)[i]);
            if (!number) {
                return Result::failure(wrongType(at("voltages", i), "a number", (*voltages)[i]));
            }
            const bool on = states != nullptr && i < states->size() && (*states)[i].get<bool>();
            if (!on) {
                continue;
            }
            if (i >= static_cast<std::size_t>(kGen2Channels)) {
                return Result::failure(
                    QStringLiteral("%1 is switched on, the board has %2 channels")
                        .arg(at("voltages", i))
                        .arg(kGen2Channels));
            }
            config.voltagesOn.emplace_back(static_cast<int>(i), *number);
        }
    }

    if (const Json* valves = optionalObject(device, "valveSettings", error)) {
        config.hasValveSettings = true;
        if (const Json* type = optionalString(*valves, "valveType", error)) {
            config.valveType = fromUtf8(type->get_ref<const std::string&>());
        }
        if (!error.isEmpty()) {
            return Result::failure(error);
        }
        if (const Json* list = optionalArray(*valves, "valveStates", error)) {
            if (list->size() > static_cast<std::size_t>(kGen2Valves)) {
                return Result::failure(
                    QStringLiteral("\"valveStates\" has %1 elements, the board has %2 valves")
                        .arg(list->size())
                        .arg(kGen2Valves));
            }
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (!(*list)[i].is_boolean()) {
                    return Result::failure(
                        wrongType(at("valveStates", i), "true or false", (*list)[i]));
                }
                config.valveStates.push_back((*list)[i].get<bool>());
            }
        }
    }
    if (!error.isEmpty()) {
        return Result::failure(error);
    }

    if (const Json* sensors = optionalObject(device, "sensors", error)) {
        for (const auto& [name, value] : sensors->items()) {
            if (!value.is_boolean()) {
                return Result::failure(wrongType(
                    QStringLiteral("\"sensors\" entry ") + quoted(name), "true or false", value));
            }
            config.sensors.emplace_back(fromUtf8(name), value.get<bool>());
        }
    }
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    return Result{std::move(config), {}};
}

Decoded<Gen3Config> decodeGen3Config(const Json& device, const HardwareKeys& keys) {
    using Result = Decoded<Gen3Config>;
    if (!device.is_object()) {
        return Result::failure(
            QStringLiteral("a saved board must be an object, not %1").arg(typeName(device)));
    }
    Gen3Config config;
    QString error;

    const bool channelsRead = readGen3Member(
        device, "v3Channels", keys.pumps, config.channels,
        [](const QString&, const Json& value, Gen3ChannelEntry& entry, QString& why) {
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
                entry.knownShape = known.has_value();
                entry.state.signalShape = known.value_or(SignalShape::sine);
            }
            entry.state.on = isTrue(value, "on");
            return true;
        },
        error);
    if (!channelsRead) {
        return Result::failure(error);
    }

    const bool valvesRead = readGen3Member(
        device, "v3Valves", keys.valves, config.valves,
        [](const QString&, const Json& value, Gen3ValveEntry& entry, QString&) {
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
        },
        error);
    if (!valvesRead) {
        return Result::failure(error);
    }

    const bool sensorsRead = readGen3Member(
        device, "v3Sensors", keys.sensors, config.sensors,
        [](const QString& key, const Json& value, Gen3SensorEntry& entry, QString&) {
            // Only keys of this hardware get here, so both parts are known.
            const QStringList parts = key.split(QLatin1Char('|'));
            entry.location = Location(parts.value(0));
            entry.sensor = gen3SensorTypeFromName(parts.value(1)).value_or(SensorType::flow);
            entry.selected = isTrue(value, "selected");
            entry.charted = isTrue(value, "charted");
            return true;
        },
        error);
    if (!sensorsRead) {
        return Result::failure(error);
    }

    const bool closedLoopRead = readGen3Member(
        device, "v3RegulanePlus", keys.controls, config.closedLoop,
        [](const QString&, const Json& value, Gen3ClosedLoopEntry& entry, QString& why) {
            // The loader's own defaults for missing members, not those of a new state.
            Gen3ClosedLoopState& s = entry.state;
            if (!readInteger(value, "type", 0, entry.typeCode, why) ||
                !readDecimal(value, "target", 0.0, s.target, why) ||
                !readDecimal(value, "kp", 0.5, s.kp, why) ||
                !readDecimal(value, "ki", 0.1, s.ki, why) ||
                !readDecimal(value, "kd", 0.0, s.kd, why) ||
                !readInteger(value, "hysteresis", 5, s.hysteresis, why)) {
                return false;
            }
            s.enabled = isTrue(value, "enabled");
            s.type = controlTypeFromCode(entry.typeCode).value_or(ControlType::none);
            return true;
        },
        error);
    if (!closedLoopRead) {
        return Result::failure(error);
    }
    return Result{std::move(config), {}};
}

}  // namespace pravik::session
