#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace pravik {

// Reads a decimal number the way the boards' value texts are read: surrounding white space
// ignored, an optional sign, digits with an optional point and exponent. Anything else is none.
[[nodiscard]] std::optional<double> parseDecimal(std::string_view text);

// Reads a run of decimal digits that makes up the whole text; none on anything else or overflow.
[[nodiscard]] std::optional<int> parseDigits(std::string_view text);

[[nodiscard]] inline bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Trims white space from both ends. Bytes are Latin-1 characters here, so NEL (0x85) and the
// no-break space (0xA0) count as white space too.
[[nodiscard]] inline std::string_view trimLine(std::string_view line) {
    auto isSpace = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u == ' ' || (u >= '\t' && u <= '\r') || u == 0x85 || u == 0xA0;
    };
    while (!line.empty() && isSpace(line.front())) {
        line.remove_prefix(1);
    }
    while (!line.empty() && isSpace(line.back())) {
        line.remove_suffix(1);
    }
    return line;
}

// A name or value the way a message quotes it.
[[nodiscard]] inline QString quoted(const QString& text) {
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// A number the way a message about a file's contents shows it: as written, without trailing zeros.
[[nodiscard]] inline QString numberText(double value) {
    return QString::number(value, 'g', 12);
}

// Text to and from the UTF-8 strings of the JSON library.
[[nodiscard]] inline std::string utf8(const QString& text) {
    return text.toStdString();
}
[[nodiscard]] inline QString fromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

[[nodiscard]] inline QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pravik
