#include "link/number_forms.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pravik {

namespace {

// Doubles outside the 64-bit range cannot come from a slider or field; saturate rather than hit
// undefined behaviour in the conversion.
long long saturate(double value) {
    constexpr double kMax = 9.2e18;
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= kMax) {
        return std::numeric_limits<long long>::max();
    }
    if (value <= -kMax) {
        return std::numeric_limits<long long>::min();
    }
    return static_cast<long long>(value);
}

}  // namespace

QString wholeRounded(double value) {
    return QString::number(saturate(std::round(value)));
}

QString wholeCut(double value) {
    return QString::number(saturate(std::trunc(value)));
}

QString decimalText(double value) {
    if (std::isnan(value)) {
        return QStringLiteral("NaN");
    }
    if (std::isinf(value)) {
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    }
    std::array<char, 64> buffer{};
    const double magnitude = std::fabs(value);
    if (magnitude != 0.0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
        auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                    std::chars_format::scientific);
        std::string text(buffer.data(), result.ptr);
        // to_chars pads the exponent to two digits and always signs it; the board's reader and
        // our session files use the unpadded form with a sign only when negative or >= 1e21.
        const auto e = text.find('e');
        std::string mantissa = text.substr(0, e);
        const char sign = text[e + 1];
        std::string digits = text.substr(e + 2);
        while (digits.size() > 1 && digits.front() == '0') {
            digits.erase(digits.begin());
        }
        text = mantissa + "e" + (sign == '-' ? "-" : "+") + digits;
        return QString::fromStdString(text);
    }
    auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::fixed);
    std::string text(buffer.data(), result.ptr);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return QString::fromStdString(text);
}

}  // namespace pravik
