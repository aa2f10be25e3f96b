#pragma once

#include <QString>

#include <optional>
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

[[nodiscard]] inline QString latin1(std::string_view text) {
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace pravik
