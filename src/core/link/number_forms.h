#pragma once

#include <QString>

namespace pravik {

// The three ways a number is written inside a command.

// Nearest integer, halves away from zero: 120.5 -> "121".
[[nodiscard]] QString wholeRounded(double value);
// Fraction dropped toward zero: 120.9 -> "120".
[[nodiscard]] QString wholeCut(double value);
// Shortest text that reads back as the same double, always with a point ("12.0", "0.25"); below
// one millionth in magnitude and from 1e21 up in exponent form ("1e-7", "1e+21").
[[nodiscard]] QString decimalText(double value);

}  // namespace pravik
