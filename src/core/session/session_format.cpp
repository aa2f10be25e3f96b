/*
 * Writes JSON values as compact text and reads a session file back into checked values. Writing
 * recurses through writeValue, which appends to a single string. For reading, readSessionFileText
 * fetches the bytes under a size limit, and parseSessionFile scans their nesting, parses them and
 * checks the top-level members, stopping at the first one that fails. Saved boards stay as JSON in
 * the result, to be decoded one by one, as restoredName does for the name. Failures are handed
 * back as texts for the caller to show.
 */
#include "session/session_format.h"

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
#include "session/session_json.h"
#include "session/session_limits.h"
#include "util/text.h"

namespace pravik::session {

namespace {

// nlohmann prefixes its messages with an internal tag ("[json.exception.parse_error.101] "),
// which means nothing to a user reading the message bar.
QString withoutTag(const char* what) {
    QString text = QString::fromUtf8(what);
    if (text.startsWith(QLatin1Char('['))) {
        // Skipping two characters drops the bracket and the space after it. A text without that
        // ending is returned whole.
        const qsizetype end = text.indexOf(QStringLiteral("] "));
        if (end >= 0) {
            text = text.mid(end + 2);
        }
    }
    return text;
}

std::string jsonString(const std::string& text) {
    // The replace handler turns invalid UTF-8 into the replacement character, where the default
    // handler would throw. Non-ASCII characters are written as they are, not as escapes.
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Declared ahead because arrays and objects call it for their elements, and it calls them in turn.
bool writeValue(const Json& value, std::string& out, QString& error);

bool writeDecimal(double number, std::string& out, QString& error) {
    // The library's own dump would write null for an infinity or NaN, and the number would be lost
    // without notice.
    if (!std::isfinite(number)) {
        error = QStringLiteral("%1 cannot be written as a JSON number").arg(decimalText(number));
        return false;
    }
    out += decimalText(number).toStdString();
    return true;
}

bool writeArray(const Json& array, std::string& out, QString& error) {
    out += '[';
    bool first = true;
    for (const Json& element : array) {
        if (!first) {
            out += ',';
        }
        first = false;
        // A failure leaves out half written; encodeCompact drops that text and returns only the
        // error.
        if (!writeValue(element, out, error)) {
            return false;
        }
    }
    out += ']';
    return true;
}

bool writeObject(const Json& object, std::string& out, QString& error) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : object.items()) {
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

bool writeValue(const Json& value, std::string& out, QString& error) {
    switch (value.type()) {
        case ValueType::null:
            out += "null";
            return true;
        case ValueType::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        // Signed and unsigned integers are kept apart so that both write their full 64-bit range,
        // up to 18446744073709551615, which a signed or decimal detour would change.
        case ValueType::number_integer:
            out += std::to_string(value.get<std::int64_t>());
            return true;
        case ValueType::number_unsigned:
            out += std::to_string(value.get<std::uint64_t>());
            return true;
        case ValueType::number_float:
            return writeDecimal(value.get<double>(), out, error);
        case ValueType::string:
            out += jsonString(value.get_ref<const std::string&>());
            return true;
        case ValueType::array:
            return writeArray(value, out, error);
        case ValueType::object:
            return writeObject(value, out, error);
        // These kinds have no JSON form, so they leave the switch and end in the error below.
        case ValueType::binary:
        case ValueType::discarded:
            break;
    }
    error = QStringLiteral("a %1 value has no JSON text").arg(typeName(value));
    return false;
}

// A whole number written as a decimal (1.0) is that number, as everywhere else in the file.
Decoded<int> sampleRateOf(const Json& rate) {
    using Result = Decoded<int>;
    // 2.0 passes and 2.5 does not. The finite test is needed because an infinity equals its own
    // truncation.
    const bool whole =
        rate.is_number_integer() || (rate.is_number_float() && std::isfinite(rate.get<double>()) &&
                                     std::trunc(rate.get<double>()) == rate.get<double>());
    if (!whole) {
        return Result::failure(wrongType(QStringLiteral("\"sampleRate\""), "a whole number", rate));
    }
    // Unsigned is asked first because is_number_integer() is true for it too, and a value above
    // the signed range would turn negative when read as signed.
    const double number = rate.is_number_unsigned() ? static_cast<double>(rate.get<std::uint64_t>())
                          : rate.is_number_integer() ? static_cast<double>(rate.get<std::int64_t>())
                                                     : rate.get<double>();
    // Checked before the cast, since converting a double outside int's range is undefined.
    // 2147483647 is accepted; 0 and 2147483648 are refused.
    if (number < 1 || number > std::numeric_limits<int>::max()) {
        return Result::failure(QStringLiteral("\"sampleRate\" %1 is out of range")
                                   .arg(QString::fromStdString(rate.dump())));
    }
    return Result{static_cast<int>(number), {}};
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

Decoded<QByteArray> readSessionFileText(const QString& path) {
    SmallFileRead read =
        readSmallRegularFile(path, kMaxSessionFileBytes, QStringLiteral("a session file"));
    if (!read.bytes) {
        return Decoded<QByteArray>::failure(std::move(read.error));
    }
    return Decoded<QByteArray>{std::move(read.bytes), {}};
}

// Follows the depth by counting openers and closers outside of strings. With a limit of 2, "[[["
// fails at the third bracket, while "[][][]" passes because the depth never exceeds 1.
QString jsonNestingError(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false;
    const char* const end = text.constData() + text.size();
    for (const char* at = text.constData(); at < end; ++at) {
        const char c = *at;
        if (inString) {
            // Without this skip, the escaped quote in "a\"[" would seem to end the string, and the
            // bracket after it would be counted.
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
            // Stopping at zero keeps stray closers from earning extra depth for the openers that
            // follow them.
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
    // Runs before the parser, so that a text nested too deeply never becomes a tree. An empty text
    // means the nesting is within the limit.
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
    // A null path alone does not tell a missing member from a wrong one; the error text does.
    if (!error.isEmpty()) {
        return Result::failure(error);
    }
    // Without this member the rate keeps its default of 1; without "limits", below, the optional
    // stays empty.
    if (const Json* rate = member(root, "sampleRate")) {
        auto decoded = sampleRateOf(*rate);
        if (!decoded.value) {
            return Result::failure(std::move(decoded.error));
        }
        file.sampleRate = *decoded.value;
    }
    if (const Json* limits = member(root, "limits")) {
        auto decoded = decodeLimits(*limits);
        if (!decoded.value) {
            return Result::failure(decoded.error);
        }
        file.limits = std::move(decoded.value);
    }
    const auto devices = root.find("devices");
    // A missing "devices", or one that is not an object, gives a session without boards and is no
    // failure.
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
        return Result::failure(notASavedBoard(device));
    }
    QString error;
    const Json* name = optionalString(device, "customName", error);
    // The type is read only when the name gave no error, which keeps the first error. It is read
    // even when there is a custom name, so a type that cannot be read fails the board either way.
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
    // Only this type is shown under another name; other types are shown as saved.
    if (typeText == QLatin1String(kTessaro3)) {
        return Result{QStringLiteral("Cirrex"), {}};
    }
    return Result{typeText, {}};
}

}  // namespace pravik::session
