/*
 * Gives the session readers one way to look up JSON members, convert their values and word their
 * errors. member treats null as missing, and the optional and number readers build on it, so a
 * saved null leads to a null pointer or a fallback instead of an error. Conversions return an
 * empty optional for an unsuitable kind, and the callers turn that into a message with wrongType.
 */
#include "session/session_json.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "link/number_forms.h"

namespace pravik::session {

namespace {

int clampToInt(double value) {
    // Clamping leaves NaN as it is, and casting NaN to int is undefined, so it becomes 0.
    // Otherwise -2.9 gives -2 and 1e12 gives 2147483647.
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kMin = std::numeric_limits<int>::min();
    constexpr double kMax = std::numeric_limits<int>::max();
    return static_cast<int>(std::trunc(std::clamp(value, kMin, kMax)));
}

template <typename Check>
const Json* optionalOf(const Json& object, const char* name, Check check, const char* expected,
                       QString& error) {
    // A null result is ambiguous: error stays untouched for a missing member and is set for one of
    // the wrong kind. Callers have to look at error to tell them apart.
    const Json* value = member(object, name);
    if (value != nullptr && !check(*value)) {
        error =
            wrongType(QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"'), expected, *value);
        return nullptr;
    }
    return value;
}

}  // namespace

QString typeName(const Json& value) {
    return QString::fromLatin1(value.type_name());
}

QString quoted(const std::string& name) {
    return QLatin1Char('"') + QString::fromStdString(name) + QLatin1Char('"');
}

QString wrongType(const QString& where, const char* expected, const Json& found) {
    return QStringLiteral("%1 must be %2, not %3")
        .arg(where, QLatin1String(expected), typeName(found));
}

QString at(const char* list, std::size_t index) {
    return QStringLiteral("\"%1\"[%2]").arg(QLatin1String(list)).arg(index);
}

QString notASavedBoard(const Json& device) {
    return QStringLiteral("a saved board must be an object, not %1").arg(typeName(device));
}

const Json* member(const Json& object, const char* name) {
    // The pointer returned below points into object, so it is valid only while that object lives
    // and is not changed.
    const auto it = object.find(name);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

bool isTrue(const Json& object, const char* name) {
    const auto it = object.find(name);
    // The text "true" and the number 1 count as false, and neither is reported as an error.
    return it != object.end() && it->is_boolean() && it->get<bool>();
}

std::optional<double> decimalOf(const Json& value) {
    if (!value.is_number()) {
        return std::nullopt;
    }
    return value.get<double>();
}

std::optional<int> integerOf(const Json& value) {
    if (value.is_number_integer()) {
        // Unsigned values also count as integers, so they are singled out first. Read as signed,
        // one above the 64-bit signed range could turn negative and clamp to the wrong end.
        // 3000000000 gives 2147483647.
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
        // Lists and objects have no short printed form, so they end here and the caller decides
        // whether that is an error.
        default:
            return std::nullopt;
    }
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

namespace {

// A number member, or the fallback when it is absent; of reads the value as the kind wanted.
template <typename Number, typename Of>
bool readNumber(const Json& entry, const char* name, Number fallback, Number& out, QString& error,
                Of of) {
    // On failure out keeps its old value, so the caller must not use it after false. A number
    // written as a text, such as "5", is a failure and does not fall back.
    const Json* value = member(entry, name);
    if (value == nullptr) {
        out = fallback;
        return true;
    }
    const auto number = of(*value);
    if (!number) {
        error = wrongType(quoted(name), "a number", *value);
        return false;
    }
    out = *number;
    return true;
}

}  // namespace

bool readDecimal(const Json& entry, const char* name, double fallback, double& out,
                 QString& error) {
    return readNumber(entry, name, fallback, out, error,
                      [](const Json& value) { return decimalOf(value); });
}

bool readInteger(const Json& entry, const char* name, int fallback, int& out, QString& error) {
    // Fractions are cut and large values clamped by integerOf: a saved 5.9 gives 5. No range
    // beyond that of int is checked, so callers check their own.
    return readNumber(entry, name, fallback, out, error,
                      [](const Json& value) { return integerOf(value); });
}

}  // namespace pravik::session
