/*
 * Turns board text into numbers and gives none unless std::from_chars used the text up to its last
 * character, so "12abc" is refused rather than read as 12.
 */
#include "util/text.h"

#include <charconv>


namespace pravik {

std::optional<double> parseDecimal(std::string_view text) {
    text = trimLine(text);
    // from_chars takes a leading '-' but no '+', so the plus is dropped here; the second look
    // refuses "+-5", which would otherwise pass as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
            return std::nullopt;
        }
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // from_chars would also take "inf" and "nan" spellings; a board never sends those as values.
    const char first = text.front() == '-' && text.size() > 1 ? text[1] : text.front();
    if (first != '.' && (first < '0' || first > '9')) {
        return std::nullopt;
    }
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> parseDigits(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    // Keeps out the minus sign from_chars would accept, leaving overflow such as 2147483648 to its
    // error code.
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace pravik
