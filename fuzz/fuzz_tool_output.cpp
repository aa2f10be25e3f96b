#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

#include "firmware/esptool.h"
#include "fuzz_support.h"

namespace {

// The text cut into pieces whose lengths follow from seed, as reads of a pipe would cut it.
std::vector<QString> piecesOf(const QString& text, std::uint8_t seed) {
    std::vector<QString> pieces;
    std::uint32_t state = seed | 1U;
    for (qsizetype at = 0; at < text.size();) {
        state = state * 1664525U + 1013904223U;
        const qsizetype length = 1 + static_cast<qsizetype>((state >> 24) % 97);
        pieces.push_back(text.mid(at, length));
        at += length;
    }
    return pieces;
}

qsizetype longestLine(const QString& text) {
    qsizetype longest = 0;
    qsizetype current = 0;
    for (const QChar c : text) {
        current = (c == QLatin1Char('\n') || c == QLatin1Char('\r')) ? 0 : current + 1;
        longest = std::max(longest, current);
    }
    return longest;
}

}  // namespace

// The flashing tool's output as the scanners read it: the chip query's and the flashing run's.
// The first byte decides where the rest is cut into pieces; the rest is read as Latin-1, so every
// byte is one character.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = (pravik::fuzz::initialize(), true);
    (void)ready;
    if (size == 0) {
        return 0;
    }
    using namespace pravik::firmware;
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1),
                                             static_cast<qsizetype>(size - 1));
    const std::vector<QString> pieces = piecesOf(text, data[0]);

    ChipQueryScanner whole;
    whole.feed(text);
    whole.finish();
    ChipQueryScanner cut;
    for (const QString& piece : pieces) {
        cut.feed(piece);
    }
    cut.finish();
    // Where no line is longer than the scanner keeps, how the text was cut cannot matter.
    if (longestLine(text) <= ChipQueryScanner::kMaxCarried && whole.chip() != cut.chip()) {
        __builtin_trap();
    }

    FlashOutputScanner flash;
    int reached = 0;
    for (const QString& piece : pieces) {
        const auto events = flash.feed(piece);
        reached += events.chipReached ? 1 : 0;
        for (const int percent : events.progress) {
            if (percent < 0) {
                __builtin_trap();
            }
        }
    }
    if (reached > 1 || (reached == 1) != flash.chipReached()) {
        __builtin_trap();
    }
    return 0;
}
