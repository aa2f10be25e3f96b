/*
 * Turns the steps of a protocol file that address a board (set, ramp, waitUntil and the safe
 * state's actions) into their structures, recording faults as it goes. readTarget settles board
 * and operation first, since these decide which members follow; readSet then walks the operation's
 * member table through readMember, while readRamp reads the two ends and the timing. Where the
 * rest can still be judged, a fault doesn't stop the reading: placeholders such as 0 fill the gap,
 * so one pass can report several faults. A result is therefore meaningful only when no error was
 * recorded.
 */
#include <array>
#include <cmath>

#include "board/board.h"
#include "protocol/operations.h"
#include "protocol/reader.h"
#include "util/text.h"

namespace pravik::protocol {

namespace {

constexpr qsizetype kMaxLocationLength = 16;
// Never faster than a board takes commands.
constexpr Millis kMinRampPeriod = Board::kCommandPause;

QString operationNames(Generation generation, bool rampOnly) {
    QStringList names;
    for (const OperationRow& row : operations()) {
        if (row.offeredOn(generation) && (!rampOnly || row.ramps)) {
            names << QString::fromLatin1(row.name);
        }
    }
    return names.join(QStringLiteral(", "));
}

// Checks the form alone, not whether a board has such a place: "SC11P" passes, "sc11" and "P-1"
// don't. The empty text passes too, as the loop finds nothing to refuse; the message for a
// waitUntil step names it as one of the valid forms.
bool isLocationText(const QString& text) {
    if (text.size() > kMaxLocationLength) {
        return false;
    }
    for (const QChar c : text) {
        if (!(c.isDigit() || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')))) {
            return false;
        }
    }
    return true;
}

// A generation-3 step's "location"; notAPlace words one that is no place, %1 for the text.
std::optional<Location> readLocation(Fields& fields, const QString& notAPlace) {
    const auto location = fields.text("location", true, kMaxLocationLength, true);
    if (!location) {
        return std::nullopt;
    }
    if (!isLocationText(*location)) {
        fields.fail("location", notAPlace.arg(quoted(*location)));
        return std::nullopt;
    }
    return Location(*location);
}

// Looks the name up among the given generation's sensors only, so a name known just to the other
// one is refused like an unknown one, with this generation's names in the message.
std::optional<SensorKey> sensorOf(Fields& fields, Generation generation) {
    const auto name = fields.text("sensor", true, 64);
    if (!name) {
        return std::nullopt;
    }
    if (generation == Generation::gen2) {
        if (const auto sensor = gen2SensorFromName(*name)) {
            return SensorKey{*sensor};
        }
        QStringList names;
        for (const auto& kind : gen2SensorKinds()) {
            names << QString::fromUtf8(kind.name);
        }
        fields.fail("sensor", QStringLiteral("\"sensor\" %1 is not one of %2")
                                  .arg(quoted(*name), names.join(QStringLiteral(", "))));
        return std::nullopt;
    }
    if (const Gen3SensorKind* kind = gen3SensorKindByName(*name)) {
        return SensorKey{kind->type};
    }
    QStringList names;
    for (const auto& kind : gen3SensorKinds()) {
        names << QString::fromUtf8(kind.name);
    }
    fields.fail("sensor", QStringLiteral("\"sensor\" %1 is not one of %2")
                              .arg(quoted(*name), names.join(QStringLiteral(", "))));
    return std::nullopt;
}

// Serves both fields.number and fields.whole. A value that couldn't be read is stored as 0 to keep
// the action defined; the recorded error is what marks it unusable. Slots other than the three
// gains share action.number, so a second such member in one operation would overwrite the first.
template <typename Number>
void store(Slot slot, std::optional<Number> value, SetAction& action) {
    const double number = static_cast<double>(value.value_or(0));
    switch (slot) {
        case Slot::kp:
            action.kp = number;
            return;
        case Slot::ki:
            action.ki = number;
            return;
        case Slot::kd:
            action.kd = number;
            return;
        default:
            action.number = number;
            return;
    }
}

// A choice's position in its list is the value's position among its enumerators.
void choose(Slot slot, std::size_t chosen, SetAction& action) {
    // The casts hold only while the choices in the operation's member table stand in the same
    // order as the enumerators; reordering either one would silently pick the wrong value. The
    // valve cases compare with 0 instead, so any choice but the first gives the second value.
    switch (slot) {
        case Slot::shape:
            action.shape = static_cast<SignalShape>(chosen);
            return;
        case Slot::controlType:
            action.controlType = static_cast<ControlType>(chosen);
            return;
        case Slot::valveType:
            action.valveType =
                chosen == 0 ? ValveDriverType::monostable : ValveDriverType::bistable;
            return;
        case Slot::valve:
            action.valve = chosen == 0 ? SocketValve::a : SocketValve::b;
            return;
        case Slot::term: {
            constexpr GainTerm kTerms[] = {GainTerm::proportional, GainTerm::integral,
                                           GainTerm::derivative};
            action.term = kTerms[chosen];
            return;
        }
        default:
            return;
    }
}

// The table entry steers the reading: kind picks the reader, low and high bound the numbers, slot
// says where a number or choice lands. Flags and sensors go straight to on and sensor, so an
// operation can hold one of each.
void readMember(Fields& fields, const ValueMember& member, Generation generation,
                SetAction& action) {
    switch (member.kind) {
        case ValueKind::number:
            store(member.slot, fields.number(member.name, true, member.low, member.high), action);
            return;
        case ValueKind::whole:
            store(member.slot,
                  fields.whole(member.name, true, static_cast<int>(member.low),
                               static_cast<int>(member.high)),
                  action);
            return;
        case ValueKind::flag:
            action.on = fields.boolean(member.name, true).value_or(false);
            return;
        case ValueKind::choice:
            if (const auto chosen = fields.choice(member.name, true, member.choices)) {
                choose(member.slot, *chosen, action);
            }
            return;
        case ValueKind::sensor:
            action.sensor = sensorOf(fields, generation);
            return;
    }
}

// "above", "below" or "within", exactly one of them.
void readCondition(Fields& fields, WaitUntil& wait) {
    const bool above = fields.has("above");
    const bool below = fields.has("below");
    const bool within = fields.has("within");
    // Counts the conditions given: none makes 0 and the fault goes to "above"; "above" with
    // "below" makes 2 and the fault goes to "within".
    if (int(above) + int(below) + int(within) != 1) {
        fields.fail(above || below || within ? "within" : "above",
                    QStringLiteral("give exactly one condition: \"above\", \"below\" or "
                                   "\"within\""));
        (void)fields.find("above");
        (void)fields.find("below");
        (void)fields.find("within");
    } else if (above) {
        wait.comparison = Comparison::above;
        wait.low = fields.number("above", true, -kMaxFileMagnitude, kMaxFileMagnitude).value_or(0);
    } else if (below) {
        wait.comparison = Comparison::below;
        wait.high = fields.number("below", true, -kMaxFileMagnitude, kMaxFileMagnitude).value_or(0);
    } else {
        wait.comparison = Comparison::within;
        const Json* band = fields.find("within");
        // The size is tested before the elements are touched, as indexing past the end of a const
        // list is undefined. [18, 22] gives low 18 and high 22.
        if (!band->is_array() || band->size() != 2 || !(*band)[0].is_number() ||
            !(*band)[1].is_number()) {
            fields.wrongType("within", "a list of two numbers [low, high]", *band);
        } else {
            wait.low = (*band)[0].get<double>();
            wait.high = (*band)[1].get<double>();
            // Equal ends are accepted, so [20, 20] is a band of one value; [22, 18] is refused.
            if (!(std::isfinite(wait.low) && std::isfinite(wait.high) &&
                  std::fabs(wait.low) <= kMaxFileMagnitude &&
                  std::fabs(wait.high) <= kMaxFileMagnitude && wait.low <= wait.high)) {
                fields.outOfRange("within", *band,
                                  QStringLiteral("low up to high, each within ±1e9"));
            }
        }
    }
}

}  // namespace

// Gives an index into the protocol's boards, so that list has to be filled before a step is read.
// "board" may be left out only when there is exactly one board, which is then index 0. If two
// boards shared an alias, the first would be taken.
std::optional<std::size_t> Reader::boardOf(Fields& fields) {
    const Json* value = fields.find("board");
    if (value == nullptr) {
        if (_protocol->boards.size() == 1) {
            return 0;
        }
        fields.fail("board", _protocol->boards.empty()
                                 ? QStringLiteral("\"board\" names no board of \"boards\"")
                                 : QStringLiteral("\"board\" is missing (the protocol names "
                                                  "more than one board)"));
        return std::nullopt;
    }
    if (!value->is_string()) {
        fields.wrongType("board", "a text", *value);
        return std::nullopt;
    }
    const QString alias = fromUtf8(value->get_ref<const std::string&>());
    for (std::size_t i = 0; i < _protocol->boards.size(); ++i) {
        if (_protocol->boards[i].alias == alias) {
            return i;
        }
    }
    fields.fail("board",
                QStringLiteral("\"board\" %1 is not one of \"boards\"").arg(quoted(alias)));
    return std::nullopt;
}

// Board and operation are both read before either is judged, so a step with both wrong gets both
// reported. False means board or operation is unsettled, and without them the other members can't
// be judged; takeAll then accounts for the rest. A bad location or address still returns true, as
// the members after it can be checked regardless.
bool Reader::readTarget(Fields& fields, SetAction& action, bool ramp) {
    const auto board = boardOf(fields);
    const std::optional<QString> name = fields.text("operation", true, 64);
    if (!board || !name) {
        fields.takeAll();
        return false;
    }
    action.board = *board;
    const Generation generation = _protocol->boards[*board].generation;
    const bool gen2 = generation == Generation::gen2;
    const OperationRow* found = operationRow(*name, generation);
    // An operation that exists but can't ramp is treated as not found, so it gets the same
    // message, with only the ramping ones listed.
    if (found != nullptr && ramp && !found->ramps) {
        found = nullptr;
    }
    if (found == nullptr) {
        fields.fail("operation",
                    QStringLiteral("\"operation\" %1 is not one a generation-%2 board %3: %4")
                        .arg(quoted(*name), gen2 ? QStringLiteral("2") : QStringLiteral("3"),
                             ramp ? QStringLiteral("ramps") : QStringLiteral("offers"),
                             operationNames(generation, ramp)));
        fields.takeAll();
        return false;
    }
    action.operation = found->operation;
    if (!gen2) {
        if (const auto location =
                readLocation(fields, QStringLiteral("\"location\" %1 is not a place on a "
                                                    "board (\"P1\", \"SC11P\", \"SW11\")"))) {
            action.location = *location;
        }
    } else if (found->address != Address::none) {
        // Files count addresses from 1, the action from 0: a written 3 is stored as 2. A failed
        // read falls back to 1 and so to index 0, never below.
        action.index =
            fields.whole(addressName(found->address), true, 1, addressCount(found->address))
                .value_or(1) -
            1;
    }
    return true;
}

void Reader::readSet(Fields& fields, SetAction& action) {
    if (!readTarget(fields, action, false)) {
        return;
    }
    const Generation generation = _protocol->boards[action.board].generation;
    for (const ValueMember& member : operationRow(action.operation).members) {
        readMember(fields, member, generation, action);
    }
}

std::optional<SetAction> Reader::readSafeAction(const Json& item, const Context& context) {
    if (!item.is_object()) {
        context.fail({}, QStringLiteral("a step must be an object, not %1").arg(typeName(item)));
        return std::nullopt;
    }
    Fields fields(item, context);
    static constexpr std::array kSetOnly{"set"};
    // _errors can already hold faults from earlier steps, so success is judged by its growth
    // during this one and not by its being empty. finish comes before the comparison, so that what
    // it reports counts too.
    const std::size_t before = _errors.size();
    const auto kind = fields.choice("step", true, kSetOnly);
    SetAction action;
    if (kind) {
        readSet(fields, action);
    }
    fields.finish();
    if (_errors.size() != before) {
        return std::nullopt;
    }
    return action;
}

void Reader::readRamp(Fields& fields, Ramp& ramp) {
    if (!readTarget(fields, ramp.action, true)) {
        return;
    }
    // A ramp moves the operation's first member, within what a file may hold of it.
    const ValueMember& moved = operationRow(ramp.action.operation).members.front();
    // Both ends get the same limits, so any value between them is within range as well. from may
    // be larger than to, which makes a falling ramp.
    const double low = moved.low;
    const double high = moved.high;
    ramp.from = fields.number("from", true, low, high).value_or(0);
    ramp.to = fields.number("to", true, low, high).value_or(0);
    ramp.duration = fields.seconds("duration", true, Millis{0}).value_or(Millis{});
    // Never faster than a board takes commands.
    ramp.period = fields.seconds("period", false, kMinRampPeriod).value_or(kMinRampPeriod);
}

void Reader::readWaitUntil(Fields& fields, WaitUntil& wait) {
    const auto board = boardOf(fields);
    if (!board) {
        fields.takeAll();
        return;
    }
    wait.board = *board;
    const Generation generation = _protocol->boards[*board].generation;
    if (generation == Generation::gen3) {
        if (const auto location =
                readLocation(fields, QStringLiteral("\"location\" %1 is not a place on a "
                                                    "board (\"\", \"SC11\", \"SE11\")"))) {
            wait.location = *location;
        }
    }
    if (const auto sensor = sensorOf(fields, generation)) {
        wait.sensor = *sensor;
    }
    readCondition(fields, wait);
    wait.hold = fields.seconds("hold", false, Millis{0}).value_or(Millis{0});
    wait.timeout = fields.seconds("timeout", false, Millis{0});
    static constexpr std::array kActions{"continue", "abort", "pause"};
    if (const auto action = fields.choice("onTimeout", false, kActions)) {
        // The cast depends on kActions having the same order as TimeoutAction. Without a timeout
        // the action could never come into play, so giving it alone is an error.
        wait.onTimeout = static_cast<TimeoutAction>(*action);
        if (!wait.timeout) {
            fields.fail("onTimeout", QStringLiteral("\"onTimeout\" needs a \"timeout\""));
        }
    }
}

}  // namespace pravik::protocol
