/*
 * Writes alarm limits to the session's JSON list and reads them back. decodeLimits checks the list
 * and its size, then decodeLimit reads an entry in two halves: decodeLimitKey finds which series
 * is watched, decodeLimitValues what the limit does. The first error in any entry refuses the
 * whole list, so a caller gets all limits or none. A series' generation is not stored in the key
 * but follows from which sensor type its variant holds.
 */
#include "session/session_limits.h"

#include <cmath>
#include <string>
#include <utility>

#include "inventory/sensor_kinds.h"
#include "session/session_json.h"
#include "util/text.h"

namespace pravik::session {

namespace {

// Longer board keys and locations than any board makes are refused rather than kept.
constexpr std::size_t kMaxLimitText = 200;

std::optional<QString> limitText(const Json& entry, const char* name, bool mayBeEmpty,
                                 QString& error) {
    // Looked up directly and not through member, because here a missing text or null is an error
    // and not a default.
    const auto it = entry.find(name);
    if (it == entry.end() || !it->is_string()) {
        error = QStringLiteral("\"%1\" must be a text").arg(QLatin1String(name));
        return std::nullopt;
    }
    const std::string& value = it->get_ref<const std::string&>();
    // The size counts the UTF-8 bytes of the std::string, so text outside ASCII reaches the bound
    // with fewer characters.
    if ((!mayBeEmpty && value.empty()) || value.size() > kMaxLimitText) {
        error = QStringLiteral("\"%1\" must be a text of 1 to %2 characters")
                    .arg(QLatin1String(name))
                    .arg(kMaxLimitText);
        return std::nullopt;
    }
    return fromUtf8(value);
}

// None for a missing member; none with error set for one that is not a finite number.
std::optional<double> limitNumber(const Json& entry, const char* name, QString& error) {
    // An empty result has two meanings, so callers must look at error after each call before they
    // use the value or a default.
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
}

// The series a limit watches: a board, a place on it and a sensor its generation knows.
Decoded<alarm::LimitKey> decodeLimitKey(const Json& entry) {
    using Result = Decoded<alarm::LimitKey>;
    QString error;
    alarm::LimitKey key;
    const auto board = limitText(entry, "board", false, error);
    if (!board) {
        return Result::failure(error);
    }
    key.board = *board;
    // The location may be empty, unlike the board and the sensor, but the member itself must still
    // be there as a text.
    const auto location = limitText(entry, "location", true, error);
    if (!location) {
        return Result::failure(error);
    }
    key.series.location = Location(*location);
    const Json* generation = member(entry, "generation");
    const std::optional<int> generationNumber =
        generation != nullptr ? integerOf(*generation) : std::nullopt;
    // An empty optional differs from both numbers, so a missing or non-numeric generation is
    // refused here too. integerOf drops fractions, so 2.0 counts as 2.
    if (generationNumber != 2 && generationNumber != 3) {
        return Result::failure(QStringLiteral("\"generation\" must be 2 or 3"));
    }
    const auto sensor = limitText(entry, "sensor", false, error);
    if (!sensor) {
        return Result::failure(error);
    }
    // The generation picks the table in which the sensor name is looked up, and with it the type
    // the variant holds. limitsJson later derives the generation from that type.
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
    return Result{std::move(key), {}};
}

// What a limit does with that series: its bounds, hysteresis, hold and action.
Decoded<alarm::Limit> decodeLimitValues(const Json& entry) {
    using Result = Decoded<alarm::Limit>;
    QString error;
    alarm::Limit limit;
    limit.lower = limitNumber(entry, "lower", error);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    limit.upper = limitNumber(entry, "upper", error);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    // One bound is enough, but a limit with neither would have nothing to compare a reading with.
    if (!limit.lower && !limit.upper) {
        return Result::failure(QStringLiteral("a limit needs \"lower\", \"upper\" or both"));
    }
    // The default also replaces a value that failed to read, so the error check has to follow
    // before the 0 is trusted.
    limit.hysteresis = limitNumber(entry, "hysteresis", error).value_or(0.0);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (limit.hysteresis < 0) {
        return Result::failure(QStringLiteral("\"hysteresis\" must not be negative"));
    }
    const double hold = limitNumber(entry, "hold", error).value_or(0.0);
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    if (hold < 0 || hold > alarm::kMaxHoldSeconds) {
        return Result::failure(QStringLiteral("\"hold\" must be 0 to 86400 seconds"));
    }
    // The range check above must come first, as it keeps the product small enough for llround. A
    // hold of 1.5 seconds becomes 1500 milliseconds, and limitsJson divides by 1000 to write 1.5
    // again.
    limit.hold = Millis{std::llround(hold * 1000.0)};
    // The action has no default: an entry without one is refused, while a missing hysteresis or
    // hold reads as 0.
    const auto action = limitText(entry, "action", false, error);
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
    return Result{limit, {}};
}

Decoded<std::pair<alarm::LimitKey, alarm::Limit>> decodeLimit(const Json& entry) {
    using Result = Decoded<std::pair<alarm::LimitKey, alarm::Limit>>;
    if (!entry.is_object()) {
        return Result::failure(QStringLiteral("must be an object, not %1").arg(typeName(entry)));
    }
    auto key = decodeLimitKey(entry);
    if (!key.value) {
        return Result::failure(std::move(key.error));
    }
    auto limit = decodeLimitValues(entry);
    if (!limit.value) {
        return Result::failure(std::move(limit.error));
    }
    return Result{std::pair{std::move(*key.value), *limit.value}, {}};
}

}  // namespace

Json limitsJson(const std::vector<std::pair<alarm::LimitKey, alarm::Limit>>& limits) {
    Json list = Json::array();
    for (const auto& [key, limit] : limits) {
        Json entry = Json::object();
        entry["board"] = utf8(key.board);
        entry["generation"] = std::holds_alternative<Gen2Sensor>(key.series.sensor) ? 2 : 3;
        entry["location"] = utf8(key.series.location.text());
        entry["sensor"] = utf8(sensorName(key.series.sensor));
        // A bound that is not set is written as null, which limitNumber reads back as missing, so
        // a one-sided limit survives the round trip.
        entry["lower"] = limit.lower ? Json(*limit.lower) : Json(nullptr);
        entry["upper"] = limit.upper ? Json(*limit.upper) : Json(nullptr);
        entry["hysteresis"] = limit.hysteresis;
        entry["hold"] = static_cast<double>(limit.hold.count()) / 1000.0;
        entry["action"] = alarm::actionName(limit.action);
        list.push_back(std::move(entry));
    }
    return list;
}

Decoded<SavedLimits> decodeLimits(const Json& list) {
    using Result = Decoded<SavedLimits>;
    if (!list.is_array()) {
        return Result::failure(wrongType(QStringLiteral("\"limits\""), "a list", list));
    }
    // The size is checked before the reserve and the decoding, so an oversized list costs neither.
    if (list.size() > kMaxSavedLimits) {
        return Result::failure(
            QStringLiteral("\"limits\" holds more than %1 limits").arg(kMaxSavedLimits));
    }
    SavedLimits limits;
    limits.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto decoded = decodeLimit(list[i]);
        if (!decoded.value) {
            // The index in the message counts from 0: a bad hold in the third entry reads
            // "limits"[2]: "hold" must be 0 to 86400 seconds. Repeated keys are not looked for, so
            // both entries are kept in list order.
            return Result::failure(at("limits", i) + QStringLiteral(": ") + decoded.error);
        }
        limits.push_back(std::move(*decoded.value));
    }
    return Result{std::move(limits), {}};
}

}  // namespace pravik::session
