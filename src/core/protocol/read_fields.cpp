/*
 * Reads the members of one JSON object and turns each problem into an entry in a shared error
 * list. The typed readers share one path: look the member up, which marks it as taken, then check
 * its type, then its range or length, and convert it only if all of that passes. An empty result
 * means either an absent optional member or a fault already recorded, so callers need not report
 * it again. A caller takes what it knows first and calls finish last, because finish reports each
 * key that no reader has asked for.
 */
#include "protocol/read_fields.h"

#include <cmath>

#include "util/text.h"

namespace pravik::protocol {

namespace {

QString nameList(std::span<const char* const> names) {
    QStringList list;
    for (const char* name : names) {
        list << QString::fromLatin1(name);
    }
    return list.join(QStringLiteral(", "));
}

}  // namespace

// The replace handler puts a substitute character where a string holds invalid UTF-8; the default
// handler would throw while an error message is being built. A dump of 41 characters or more keeps
// 37 and gains three dots, so the result never exceeds 40.
QString shown(const Json& value) {
    QString text = fromUtf8(value.dump(-1, ' ', false, Json::error_handler_t::replace));
    if (text.size() > 40) {
        text = text.left(37) + QStringLiteral("...");
    }
    return text;
}

QString typeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return QStringLiteral("null");
        case Json::value_t::boolean:
            return QStringLiteral("true or false");
        case Json::value_t::string:
            return QStringLiteral("a text");
        case Json::value_t::array:
            return QStringLiteral("a list");
        case Json::value_t::object:
            return QStringLiteral("an object");
        // The JSON library has separate types for signed, unsigned and floating-point numbers;
        // they all land here and get the same words.
        default:
            return QStringLiteral("a number");
    }
}

// The context keeps the pointer and does not own the list, so the list must outlive it. Number
// "3.2" gives the label "Step 3.2", which Context::fail puts before each message.
Context stepContext(std::vector<ReadError>* errors, const QString& number) {
    return {errors, number, QStringLiteral("Step ") + number};
}

// The lookup goes through find, so the name is marked as taken even when the member is missing.
// The pointer refers into the JSON object and is null after the error has been recorded.
const Json* Fields::require(const char* name) {
    const Json* value = find(name);
    if (value == nullptr) {
        fail(name, QStringLiteral("%1 is missing").arg(quoted(QString::fromLatin1(name))));
    }
    return value;
}

void Fields::wrongType(const char* name, const char* expected, const Json& value) const {
    fail(name, QStringLiteral("%1 must be %2, not %3")
                   .arg(quoted(QString::fromLatin1(name)), QString::fromLatin1(expected),
                        typeName(value)));
}

void Fields::outOfRange(const char* name, const Json& value, const QString& range) const {
    fail(name, QStringLiteral("%1 %2 is out of range (%3)")
                   .arg(quoted(QString::fromLatin1(name)), shown(value), range));
}

std::optional<double> Fields::number(const char* name, bool required, double min, double max) {
    const Json* value = required ? require(name) : find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        wrongType(name, "a number", *value);
        return std::nullopt;
    }
    const double number = value->get<double>();
    // A NaN compares false with both bounds and would pass the two range tests, so finiteness is
    // tested first. Both bounds are allowed values.
    if (!std::isfinite(number) || number < min || number > max) {
        outOfRange(name, *value, QStringLiteral("%1 to %2").arg(numberText(min), numberText(max)));
        return std::nullopt;
    }
    return number;
}

std::optional<int> Fields::whole(const char* name, bool required, int min, int max) {
    const Json* value = required ? require(name) : find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    // A number written as 3.0 counts as whole and 3.5 does not. Infinity equals its own
    // truncation, hence the finiteness test before the comparison.
    const bool isWhole = value->is_number_integer() ||
                         (value->is_number_float() && std::isfinite(value->get<double>()) &&
                          std::trunc(value->get<double>()) == value->get<double>());
    if (!isWhole) {
        wrongType(name, "a whole number", *value);
        return std::nullopt;
    }
    // Unsigned is asked first because is_number_integer is also true for unsigned values, and one
    // above the int64 range would turn negative if read as signed. The comparison is made in
    // double, which holds each int bound exactly, so a huge number is refused before it is
    // narrowed to int.
    const double number =
        value->is_number_unsigned()  ? static_cast<double>(value->get<std::uint64_t>())
        : value->is_number_integer() ? static_cast<double>(value->get<std::int64_t>())
                                     : value->get<double>();
    if (number < min || number > max) {
        outOfRange(name, *value, QStringLiteral("%1 to %2").arg(min).arg(max));
        return std::nullopt;
    }
    return static_cast<int>(number);
}

std::optional<Millis> Fields::seconds(const char* name, bool required, Millis min) {
    const Json* value = required ? require(name) : find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_number()) {
        wrongType(name, "a number of seconds", *value);
        return std::nullopt;
    }
    const double number = value->get<double>();
    // The limits are kept in milliseconds but compared and shown in seconds, the unit the file
    // uses: a minimum of 500 ms reads as 0.5 in the message.
    const double low = static_cast<double>(min.count()) / 1000.0;
    const double high = static_cast<double>(kMaxStepDuration.count()) / 1000.0;
    if (!std::isfinite(number) || number < low || number > high) {
        outOfRange(name, *value,
                   QStringLiteral("%1 to %2 seconds").arg(numberText(low), numberText(high)));
        return std::nullopt;
    }
    // Rounding matters because decimal fractions are inexact in binary: 1.005 * 1000 comes out
    // just under 1005, and plain truncation would give 1004 ms.
    return Millis{std::llround(number * 1000.0)};
}

std::optional<bool> Fields::boolean(const char* name, bool required) {
    const Json* value = required ? require(name) : find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_boolean()) {
        wrongType(name, "true or false", *value);
        return std::nullopt;
    }
    return value->get<bool>();
}

std::optional<QString> Fields::text(const char* name, bool required, qsizetype maxLength,
                                    bool allowEmpty) {
    const Json* value = required ? require(name) : find(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(name, "a text", *value);
        return std::nullopt;
    }
    QString text = fromUtf8(value->get_ref<const std::string&>());
    // QString::size counts UTF-16 units, so a character outside the basic plane, such as an emoji,
    // uses two of the allowed length.
    if (text.size() > maxLength) {
        fail(name, QStringLiteral("%1 is longer than %2 characters")
                       .arg(quoted(QString::fromLatin1(name)))
                       .arg(maxLength));
        return std::nullopt;
    }
    if (text.isEmpty() && !allowEmpty) {
        fail(name, QStringLiteral("%1 is empty").arg(quoted(QString::fromLatin1(name))));
        return std::nullopt;
    }
    return text;
}

std::optional<std::size_t> Fields::choice(const char* name, bool required,
                                          std::span<const char* const> names) {
    // Reading through text gives the missing, wrong type, empty and over 64 errors their usual
    // wording. The match that follows is exact, including case, and the index returned follows the
    // order of names, so reordering a caller's list changes what its result means.
    const std::optional<QString> value = text(name, required, 64);
    if (!value) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (*value == QLatin1String(names[i])) {
            return i;
        }
    }
    fail(name, QStringLiteral("%1 %2 is not one of %3")
                   .arg(quoted(QString::fromLatin1(name)), quoted(*value), nameList(names)));
    return std::nullopt;
}

// Marks each key present in the object, so that a later finish finds nothing to report.
void Fields::takeAll() {
    for (const auto& [key, value] : _object.items()) {
        _taken.insert(fromUtf8(key));
    }
}

// A member that was read but had a bad value is already marked as taken, so it is not reported a
// second time as unknown. Json keeps insertion order, so the errors come in the order of the
// object's members.
void Fields::finish() const {
    for (const auto& [key, value] : _object.items()) {
        const QString name = fromUtf8(key);
        if (!_taken.contains(name)) {
            _context.fail(name, QStringLiteral("unknown member %1").arg(quoted(name)));
        }
    }
}

}  // namespace pravik::protocol
