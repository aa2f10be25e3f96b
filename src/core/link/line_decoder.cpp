/*
 * Turns one line of text from a board into a typed event. decode() trims the line and tries the
 * forms in a fixed order: dose-done, tagged value, the analog value, the table of value prefixes,
 * then the fixed texts. The first form that matches decides, and a line that fits none becomes
 * Other. The value matchers work on views into the caller's buffer, so the order of the tests and
 * the lifetime of that buffer both matter. Between calls only the prefix table and a compiled
 * pattern are kept, each built on first use.
 */
#include "link/line_decoder.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <vector>

#include "link/line_framer.h"
#include "util/text.h"

namespace pravik::line {

namespace {

// Compares ASCII ranges directly, so the locale plays no part and a negative char is simply no
// digit.
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isAlnum(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Consumes a run of digits at the front of text; returns it (empty when there is none).
std::string_view takeDigits(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && isDigit(text[n])) {
        ++n;
    }
    // For "12C3 p=1" this returns "12" and leaves text at "C3 p=1"; the returned view shares the
    // caller's buffer.
    const auto digits = text.substr(0, n);
    text.remove_prefix(n);
    return digits;
}

// The value a line carries once scaled, or none when it is no finite number.
std::optional<double> finiteValue(Scaling scaling, std::string_view text) {
    const std::optional<double> read = parseDecimal(text);
    if (!read) {
        return std::nullopt;
    }
    const double value = processedValue(scaling, *read);
    return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
}

// "SC12" from the pieces of a tagged line, built in one allocation.
Location locationOf(std::string_view kind, std::string_view board, std::string_view channel) {
    QString location;
    location.reserve(static_cast<qsizetype>(kind.size() + board.size() + channel.size()));
    location += latin1(kind);
    location += latin1(board);
    location += latin1(channel);
    return Location(std::move(location));
}

// "DOSE_DONE=250" or "SC12 DOSE_DONE=250"; none for every other line.
std::optional<DoseDone> matchDoseDone(std::string_view line) {
    constexpr std::string_view kDoseDone = "DOSE_DONE=";
    if (startsWith(line, kDoseDone)) {
        if (auto volume = parseDigits(line.substr(kDoseDone.size()))) {
            return DoseDone{Location(), *volume};
        }
        return std::nullopt;
    }
    if (!startsWith(line, "SC")) {
        return std::nullopt;
    }
    // "SC1C2 DOSE_DONE=250" gives board "1", then channel "2" after the C, and leaves "
    // DOSE_DONE=250", whose blank is part of the constant. The result is location "SC12" with
    // volume 250.
    std::string_view rest = line.substr(2);
    const auto board = takeDigits(rest);
    if (board.empty() || !startsWith(rest, "C")) {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    const auto channel = takeDigits(rest);
    constexpr std::string_view kTaggedDoseDone = " DOSE_DONE=";
    if (channel.empty() || !startsWith(rest, kTaggedDoseDone)) {
        return std::nullopt;
    }
    if (auto volume = parseDigits(rest.substr(kTaggedDoseDone.size()))) {
        return DoseDone{locationOf("SC", board, channel), *volume};
    }
    // matchTagged() does not take such a line either: its letter scan stops at the underscore in
    // "DOSE_DONE", which is not '='.
    return std::nullopt;
}

// Recognises "^(SC|SW|SE)\d+C\d+ [a-zA-Z0-9]+=" by hand: this runs for every received line.
// None when the line has another form; otherwise the event it carries.
std::optional<Event> matchTagged(std::string_view line) {
    if (line.size() < 2) {
        return std::nullopt;
    }
    const std::string_view kind = line.substr(0, 2);
    if (kind != "SC" && kind != "SW" && kind != "SE") {
        return std::nullopt;
    }
    std::string_view rest = line.substr(2);
    const auto board = takeDigits(rest);
    if (board.empty() || rest.empty() || rest.front() != 'C') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    const auto channel = takeDigits(rest);
    if (channel.empty() || rest.empty() || rest.front() != ' ') {
        return std::nullopt;
    }
    rest.remove_prefix(1);
    std::size_t n = 0;
    while (n < rest.size() && isAlnum(rest[n])) {
        ++n;
    }
    // The length is tested before rest[n] is read, as the letters may run to the end of the line.
    if (n == 0 || n >= rest.size() || rest[n] != '=') {
        return std::nullopt;
    }
    // From here on the line has the tagged form, so every return is an event and decode() tries no
    // other form. "SC1C2 p=0.2" gives letter "p" and value "0.2".
    const std::string_view letter = rest.substr(0, n);
    const std::string_view value = rest.substr(n + 1);
    // The value is "(.+)$": at least one character, none of them a line break.
    if (value.empty() || value.find_first_of("\r\n") != std::string_view::npos) {
        // Decided before the letter is looked up, so "SC1C2 p=" is Nothing whether or not a sensor
        // uses that letter.
        return Event{Nothing{}};
    }
    const Gen3SensorKind* sensor = gen3SensorKindByLineLetter(letter);
    if (sensor == nullptr) {
        return Event{UnknownTag{latin1(letter)}};
    }
    const std::optional<double> read = finiteValue(sensor->scaling, value);
    if (!read) {
        return Event{UnreadableValue{}};
    }
    return Event{Gen3Reading{Tag{kind, board, channel}, sensor->type, *read}};
}

// One entry of the prefix table. kind points into what gen2SensorKinds() returns, so that table
// must outlive the list.
struct ValueForm {
    std::string_view prefix;
    const Gen2SensorKind* kind;
    // The generation-3 base board's sensor when both generations send this form.
    std::optional<SensorType> shared;
};

// The value forms in the order they are tried: those both generations send first (only the
// board's type tells them apart), then the generation-2 ones.
const std::vector<ValueForm>& valueForms() {
    // Built on the first call and shared afterwards; C++ runs this initialisation once even when
    // several threads arrive together.
    static const std::vector<ValueForm> forms = [] {
        std::vector<ValueForm> list;
        for (const Gen2SensorKind& kind : gen2SensorKinds()) {
            std::optional<SensorType> shared;
            const Gen3SensorKind* gen3 = gen3SensorKindByName(QString::fromUtf8(kind.name));
            // A form counts as shared only if generation 3 has a sensor of the same name and the
            // prefix is two characters long, as "V=" is.
            if (gen3 != nullptr && std::string_view(kind.linePrefix).size() == 2) {
                shared = gen3->type;
            }
            list.push_back({kind.linePrefix, &kind, shared});
        }
        // Stable, so each group keeps the order of the sensor table; decode() takes the first
        // prefix that fits, which makes that order count.
        std::stable_partition(list.begin(), list.end(),
                              [](const ValueForm& form) { return form.shared.has_value(); });
        return list;
    }();
    return forms;
}

// Expects exactly one dot. "Tessaro v3.14#ab" splits into "Tessaro v3" and "14#ab", giving device
// type "Tessaro3" and firmware "14". When the first piece has no digits after the "v", generation
// 2 is assumed.
Event decodeVersion(const QString& text) {
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 2) {
        return UnreadableVersion{};
    }
    static const QRegularExpression kGeneration(QStringLiteral("Tessaro v(\\d+)"));
    const auto match = kGeneration.match(pieces[0]);
    const QString digits = match.hasMatch() ? match.captured(1) : QStringLiteral("2");
    const qsizetype hash = pieces[1].indexOf(QLatin1Char('#'));
    return Version{QStringLiteral("Tessaro") + digits,
                   (hash >= 0 ? pieces[1].left(hash) : pieces[1]).trimmed()};
}

Event decodeDrivers(const QString& text) {
    // Skips the seven characters of "Driver:". What follows up to the first blank is the code
    // list, one character per module: "Driver:AB x" gives "A" and "B".
    QString rest = text.mid(7);
    const qsizetype blank = rest.indexOf(QLatin1Char(' '));
    if (blank >= 0) {
        rest = rest.left(blank);
    }
    rest = rest.trimmed();
    QStringList codes;
    for (QChar c : rest) {
        codes << QString(c);
    }
    return Drivers{codes};
}

}  // namespace

Location Tag::location() const {
    return isBase() ? Location() : locationOf(kind, board, channel);
}

// An alternative not named here counts as no part of a block, so a new Event type stays out until
// it is added.
bool mayContinueInventory(const Event& event) {
    return std::holds_alternative<Version>(event) ||
           std::holds_alternative<UnreadableVersion>(event) ||
           std::holds_alternative<ActivationFailed>(event) ||
           std::holds_alternative<BoardError>(event) || std::holds_alternative<Other>(event);
}

// Trims for itself because it sees the line before decode() does. Only the start is compared, so
// text after the banner does not matter.
bool isBootBanner(std::string_view line) {
    return startsWith(trimLine(line), "System ready");
}

Event decode(std::string_view raw, Generation generation) {
    const std::string_view line = trimLine(raw);
    if (line.empty()) {
        return Nothing{};
    }
    // The first form that matches decides. Only lines opening like a dose-done line can be one.
    if (line.front() == 'D' || line.front() == 'S') {
        if (auto done = matchDoseDone(line)) {
            return *done;
        }
    }
    if (auto tagged = matchTagged(line)) {
        return std::move(*tagged);
    }
    // Gives a generation-3 reading whatever generation was passed, and comes before the table, so
    // no entry there can claim this prefix.
    if (startsWith(line, "A=")) {
        const std::optional<double> read = finiteValue(Scaling::none, line.substr(2));
        if (!read) {
            return UnreadableValue{};
        }
        return Gen3Reading{Tag{}, SensorType::analog, *read};
    }
    for (const ValueForm& form : valueForms()) {
        if (startsWith(line, form.prefix)) {
            const std::optional<double> read =
                finiteValue(form.kind->scaling, line.substr(form.prefix.size()));
            // A matching prefix settles the line: a bad value ends here and is not offered to
            // later forms.
            if (!read) {
                return UnreadableValue{};
            }
            const double value = *read;
            // The same text gives a base-board Gen3Reading or a Gen2Reading depending on
            // generation. The value was scaled by the generation-2 kind in both cases.
            if (form.shared && generation == Generation::gen3) {
                return Gen3Reading{Tag{}, *form.shared, value};
            }
            return Gen2Reading{form.kind->sensor, value};
        }
    }

    // Converted only now, so lines settled by the value forms above skip this copy.
    const QString text = latin1(line);
    if (text.startsWith(QLatin1String("ID="))) {
        return DeviceId{text.mid(3).trimmed()};
    }
    if (text.startsWith(QLatin1String("Driver:"))) {
        return decodeDrivers(text);
    }
    if (text.startsWith(QLatin1String("OK: EXTs"))) {
        return InventoryStart{};
    }
    // Must be the whole trimmed line; "FAIL" followed by more text ends up as Other.
    if (text == QLatin1String("FAIL")) {
        return ActivationFailed{};
    }
    if (text.startsWith(QLatin1String("ERROR:"))) {
        return BoardError{text};
    }
    // Searches anywhere in the line, so it comes after the "ERROR:" test; an error that mentions
    // the version stays a BoardError.
    if (text.contains(QLatin1String("Tessaro v"))) {
        return decodeVersion(text);
    }
    return Other{text};
}

}  // namespace pravik::line
