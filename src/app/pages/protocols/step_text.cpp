/*
 * Turns one protocol step, a JSON object, into the words and the duration shown for it.
 * describeStep passes the step to describe, which picks a wording by the "step" member; set and
 * ramp steps branch again on "operation". The builders read members through stepMemberText and
 * take place, sensor and unit from small helpers, so the same place reads alike in different
 * sentences. Nothing here keeps state or changes the step, and a missing member becomes empty or
 * fallback text instead of an error, so a half-filled step can still be described.
 */
#include "pages/protocols/step_text.h"

#include <QStringList>

#include "inventory/sensor_kinds.h"
#include "protocol/schedule.h"
#include "util/text.h"

namespace pravik::ui {
namespace step_text {
namespace {

using Json = ProtocolWorkspace::Json;

// Kinds and operations are matched exactly and with regard to case: "Set" is not "set" and would
// fall through to the fallback wording.
bool is(const QString& text, const char* name) {
    return text == QLatin1String(name);
}

// The file counts in seconds, the program in milliseconds. Adding 0.5 before the cast rounds to
// the nearest one instead of cutting off: 0.0126 s gives 12.6 + 0.5 = 13.1, so 13 ms. A missing
// member or one that is not a number gives nullopt, which callers must tell apart from a duration
// of 0.
std::optional<Millis> secondsOf(const Json& step, const char* member) {
    const auto it = step.find(member);
    if (it == step.end() || !it->is_number()) {
        return std::nullopt;
    }
    return Millis{static_cast<Millis::rep>(it->get<double>() * 1000 + 0.5)};
}

// A generation-3 step names its place by "location"; a generation-2 one has none or counts
// channels, groups and valves.
bool isGen3(const Json& step) {
    // Presence decides, not content: an empty "location" still means generation 3, where it stands
    // for the base board.
    return step.contains("location");
}

// "base" for the base board's place, else its location code.
QString placeCode(const Json& step) {
    // The text is empty for a missing location as well as for an empty one, so both read as
    // "base".
    const QString location = stepMemberText(step, "location");
    return location.isEmpty() ? QStringLiteral("base") : location;
}

// "pump P2", "channel 3", "driver group 2".
QString pumpPlace(const Json& step) {
    // The order matters: a channel or group wins over a location, and only a step with none of the
    // three addresses every pump. A new way to address pumps has to be tested before the last
    // return.
    if (step.contains("channel")) {
        return QStringLiteral("channel ") + stepMemberText(step, "channel");
    }
    if (step.contains("group")) {
        return QStringLiteral("driver group ") + stepMemberText(step, "group");
    }
    if (isGen3(step)) {
        // An empty location is the base board's own pump; "P2" reads "pump P2".
        const QString location = stepMemberText(step, "location");
        return location.isEmpty() ? QStringLiteral("base pump")
                                  : QStringLiteral("pump ") + location;
    }
    return QStringLiteral("every pump");
}

// Loop operations use this in the middle of a sentence, hence the article for the base loop, which
// has no code to name it by.
QString loopPlace(const Json& step) {
    const QString location = stepMemberText(step, "location");
    return location.isEmpty() ? QStringLiteral("the base control loop")
                              : QStringLiteral("control loop ") + location;
}

// The sensor as the sensors page labels it, in lower case inside a sentence unless it is an
// abbreviation ("pressure", "flow", "CO2"), and its unit.
struct SensorWords {
    // The sensor's name from the file when its kind is not known.
    QString label;
    // Empty when the kind is not known; withUnit then adds nothing.
    QString unit;
};

// The name is looked up in the table of the step's generation, since each generation has its own
// sensor kinds. The label starts as the raw name, so a sensor missing from the table still shows
// what the file says, without a unit.
SensorWords sensorWords(const Json& step) {
    const QString name = stepMemberText(step, "sensor");
    QString label = name;
    QString unit;
    if (isGen3(step)) {
        if (const Gen3SensorKind* kind = gen3SensorKindByName(name)) {
            label = QString::fromUtf8(kind->label);
            unit = QString::fromUtf8(kind->unit);
        }
    } else if (const Gen2SensorKind* kind = gen2SensorKind(name)) {
        label = QString::fromUtf8(kind->label);
        unit = QString::fromUtf8(kind->unit);
    }
    // Each word is judged by its second letter: "Pressure" has a lower-case one and becomes
    // "pressure", "CO2" does not and stays. The size check comes first because an empty or
    // one-letter word has no second letter to look at.
    QStringList words = label.split(QLatin1Char(' '));
    for (QString& word : words) {
        if (word.size() > 1 && word[1].isLower()) {
            word[0] = word[0].toLower();
        }
    }
    return {words.join(QLatin1Char(' ')), unit};
}

// "base pressure", "SC12 flow"; generation 2 names the sensor alone.
QString sensorPlace(const Json& step) {
    // The place goes in front only for generation 3, where several boards can carry the same kind
    // of sensor; without it their steps would read the same.
    const QString label = sensorWords(step).label;
    return isGen3(step) ? placeCode(step) + QLatin1Char(' ') + label : label;
}

// Skips the space along with the unit, so a number without a unit has no blank behind it.
QString withUnit(const QString& number, const QString& unit) {
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

// The unit of what an operation sets; empty for a control target, whose unit is that of the
// loop's type, and for what has none.
QString operationUnit(const QString& operation) {
    // Shared by set and ramp, so both show the same unit for the same operation. An operation that
    // sets a new physical quantity needs its unit here.
    if (is(operation, "setPumpVoltage") || is(operation, "setPumpAmplitude")) {
        return QStringLiteral("V");
    }
    if (is(operation, "setPumpFrequency")) {
        return QStringLiteral("Hz");
    }
    return {};
}

QString onOff(const Json& step) {
    // stepMemberText already turns true and false into "on" and "off"; the question mark marks a
    // step whose switch state is not given.
    return stepMemberText(step, "on").isEmpty() ? QStringLiteral("?") : stepMemberText(step, "on");
}

QString openClose(const Json& step) {
    const auto it = step.find("open");
    return it != step.end() && *it == true ? QStringLiteral("Open") : QStringLiteral("Close");
}

// Builds the sentence for a set step from its operation. Where a template has several places, they
// are filled by one arg call: chained calls would also replace a "%1" that came in with text from
// the file.
QString describeSet(const Json& step) {
    const QString operation = stepMemberText(step, "operation");
    if (is(operation, "setPumpVoltage") || is(operation, "setPumpAmplitude") ||
        is(operation, "setPumpFrequency")) {
        // The member holding the number depends on the operation: "hertz" for a frequency, "volts"
        // for the other two. With setPumpVoltage, location "P2" and volts 120 this gives "Set pump
        // P2 to 120 V".
        return QStringLiteral("Set %1 to %2")
            .arg(pumpPlace(step),
                 withUnit(
                     stepMemberText(step, is(operation, "setPumpFrequency") ? "hertz" : "volts"),
                     operationUnit(operation)));
    }
    if (is(operation, "setPumpSignalShape")) {
        return QStringLiteral("Set the signal shape of %1 to %2")
            .arg(pumpPlace(step), stepMemberText(step, "shape"));
    }
    if (is(operation, "switchPump")) {
        return QStringLiteral("Switch %1 %2").arg(pumpPlace(step), onOff(step));
    }
    if (is(operation, "configureSocket")) {
        return QStringLiteral("Set up socket %1 for %2 valves")
            .arg(stepMemberText(step, "location"), stepMemberText(step, "type"));
    }
    // Names both valve and socket, as the valve number alone would not tell two sockets apart.
    if (is(operation, "switchSocketValve")) {
        return QStringLiteral("Switch valve %1 of socket %2 %3")
            .arg(stepMemberText(step, "valve"), stepMemberText(step, "location"), onOff(step));
    }
    if (is(operation, "switchBistableValve")) {
        // Only a generation-3 step has a socket to name.
        return isGen3(step) ? QStringLiteral("%1 the bistable valve of socket %2")
                                  .arg(openClose(step), stepMemberText(step, "location"))
                            : QStringLiteral("%1 the bistable valve").arg(openClose(step));
    }
    if (is(operation, "setValveType")) {
        return QStringLiteral("Set the valve type to %1").arg(stepMemberText(step, "type"));
    }
    if (is(operation, "switchValve")) {
        return QStringLiteral("%1 valve %2").arg(openClose(step), stepMemberText(step, "valve"));
    }
    if (is(operation, "setControlType")) {
        return QStringLiteral("Set %1 to %2").arg(loopPlace(step), stepMemberText(step, "type"));
    }
    if (is(operation, "setControlTarget")) {
        return QStringLiteral("Set the target of %1 to %2")
            .arg(loopPlace(step), stepMemberText(step, "target"));
    }
    if (is(operation, "setControlGain")) {
        // The term is put in lower case to follow the K: "P" reads "Kp".
        return QStringLiteral("Set gain K%1 of %2 to %3")
            .arg(stepMemberText(step, "term").toLower(), loopPlace(step),
                 stepMemberText(step, "gain"));
    }
    if (is(operation, "setControlHysteresis")) {
        // The last percent sign has no digit after it, so arg leaves it in the text as the unit.
        return QStringLiteral("Set the hysteresis of %1 to %2 %")
            .arg(loopPlace(step), stepMemberText(step, "percent"));
    }
    if (is(operation, "switchControl")) {
        return QStringLiteral("Switch %1 %2").arg(loopPlace(step), onOff(step));
    }
    if (is(operation, "chooseFlowControlType")) {
        return QStringLiteral("Choose flow control %1").arg(stepMemberText(step, "type"));
    }
    if (is(operation, "setFlowControlTarget")) {
        return QStringLiteral("Set the flow control target to %1")
            .arg(stepMemberText(step, "target"));
    }
    if (is(operation, "setFlowControlGains")) {
        return QStringLiteral("Set the flow control gains to Kp %1, Ki %2, Kd %3")
            .arg(stepMemberText(step, "kp"), stepMemberText(step, "ki"),
                 stepMemberText(step, "kd"));
    }
    if (is(operation, "switchFlowControl")) {
        return QStringLiteral("Switch flow control %1").arg(onOff(step));
    }
    if (is(operation, "switchSensor")) {
        return QStringLiteral("Switch the %1 sensor %2").arg(sensorPlace(step), onOff(step));
    }
    // An operation the reader does not know: what the file says, member by member.
    QStringList members;
    // The kind and operation are left out because the sentence already starts with the operation,
    // and the board because it is not part of the description. An operation "x" with a = 1 and b =
    // true reads "x: a 1, b on".
    for (auto it = step.begin(); it != step.end(); ++it) {
        if (it.key() != "step" && it.key() != "board" && it.key() != "operation") {
            members << QStringLiteral("%1 %2").arg(fromUtf8(it.key()),
                                                   stepMemberText(step, it.key().c_str()));
        }
    }
    return QStringLiteral("%1: %2").arg(operation, members.join(QStringLiteral(", ")));
}

QString describeRamp(const Json& step) {
    const QString operation = stepMemberText(step, "operation");
    const QString unit = operationUnit(operation);
    QString what;
    // Only the two control targets need words of their own; any other operation is taken to ramp a
    // pump.
    if (is(operation, "setControlTarget")) {
        what = QStringLiteral("the target of ") + loopPlace(step);
    } else if (is(operation, "setFlowControlTarget")) {
        what = QStringLiteral("the flow control target");
    } else {
        what = pumpPlace(step);
    }
    // The unit follows the end value only: from 0 to 100 with setPumpVoltage reads "from 0 to 100
    // V".
    QString text =
        QStringLiteral("Ramp %1 from %2 to %3")
            .arg(what, stepMemberText(step, "from"), withUnit(stepMemberText(step, "to"), unit));
    if (const auto duration = secondsOf(step, "duration")) {
        text += QStringLiteral(" over ") + protocol::spokenDuration(*duration);
    }
    return text;
}

// Joins the sensor, its condition, the hold time and the timeout, in that order. The condition
// takes the first that fits of within, above and below.
QString describeWaitUntil(const Json& step) {
    const SensorWords sensor = sensorWords(step);
    QString condition;
    const auto within = step.find("within");
    // The size is checked before the two elements are read by index; a "within" of another shape
    // is passed over and above and below are tried.
    if (within != step.end() && within->is_array() && within->size() == 2) {
        // The bounds are array elements, not members, so stepMemberText cannot read them. One that
        // is not a number is shown as its JSON text.
        const auto bound = [](const Json& value) {
            return value.is_number() ? QString::number(value.get<double>())
                                     : fromUtf8(value.dump());
        };
        condition = QStringLiteral("between %1 and %2")
                        .arg(bound((*within)[0]), withUnit(bound((*within)[1]), sensor.unit));
    } else if (step.contains("above")) {
        condition = QStringLiteral("above ") + withUnit(stepMemberText(step, "above"), sensor.unit);
    } else if (step.contains("below")) {
        condition = QStringLiteral("below ") + withUnit(stepMemberText(step, "below"), sensor.unit);
    }
    QString text = QStringLiteral("Wait until %1 is %2").arg(sensorPlace(step), condition);
    // A hold of zero is no condition and is left out. The test runs after rounding, so 0.0004 s,
    // which becomes 0 ms, is left out too.
    if (const auto hold = secondsOf(step, "hold"); hold && hold->count() > 0) {
        text += QStringLiteral(" for ") + protocol::spokenDuration(*hold);
    }
    if (const auto timeout = secondsOf(step, "timeout")) {
        // Aborting is the default, so a missing "onTimeout" and "abort" read the same; any other
        // value is named after the limit.
        const QString then = stepMemberText(step, "onTimeout");
        text += then.isEmpty() || is(then, "abort")
                    ? QStringLiteral(" (at most %1)").arg(protocol::spokenDuration(*timeout))
                    : QStringLiteral(" (at most %1, then %2)")
                          .arg(protocol::spokenDuration(*timeout), then);
    }
    return text;
}

}  // namespace

QString describe(const Json& step) {
    // Without this check an array or a plain number would have no "step" member and end up as a
    // blank text.
    if (!step.is_object()) {
        return QStringLiteral("(not a step)");
    }
    const QString kind = stepMemberText(step, "step");
    if (is(kind, "set")) {
        return describeSet(step);
    }
    if (is(kind, "ramp")) {
        return describeRamp(step);
    }
    if (is(kind, "wait")) {
        // Without a numeric duration the bare word remains.
        const auto duration = secondsOf(step, "duration");
        return duration ? QStringLiteral("Wait ") + protocol::spokenDuration(*duration)
                        : QStringLiteral("Wait");
    }
    if (is(kind, "waitUntil")) {
        return describeWaitUntil(step);
    }
    if (is(kind, "repeat")) {
        return QStringLiteral("Repeat %1 times").arg(stepMemberText(step, "times"));
    }
    if (is(kind, "logging")) {
        return is(stepMemberText(step, "action"), "stop")
                   ? QStringLiteral("Stop logging")
                   : QStringLiteral("Start logging to ") + stepMemberText(step, "path");
    }
    if (is(kind, "prompt")) {
        return QStringLiteral("Ask: ") + stepMemberText(step, "text");
    }
    if (is(kind, "note")) {
        return QStringLiteral("Note: ") + stepMemberText(step, "text");
    }
    // An unknown kind is shown by its name from the file.
    return kind;
}

// A wait or ramp has a known length, while a waitUntil or prompt ends on an event, so its timeout
// is only an upper limit and its absence means open-ended. Other kinds give an empty text; a
// repeat does not add up the steps inside it.
QString duration(const Json& step) {
    const QString kind = stepMemberText(step, "step");
    if (is(kind, "wait") || is(kind, "ramp")) {
        const auto duration = secondsOf(step, "duration");
        return duration ? protocol::spokenDuration(*duration) : QString();
    }
    if (is(kind, "waitUntil") || is(kind, "prompt")) {
        const auto timeout = secondsOf(step, "timeout");
        return timeout ? QStringLiteral("at most ") + protocol::spokenDuration(*timeout)
                       : QStringLiteral("open-ended");
    }
    return {};
}

}  // namespace step_text

QString stepMemberText(const ProtocolWorkspace::Json& step, const char* member) {
    const auto it = step.find(member);
    if (it == step.end()) {
        return {};
    }
    // Strings come before the final dump because dumping would put them in quotes.
    if (it->is_string()) {
        return fromUtf8(it->get<std::string>());
    }
    if (it->is_boolean()) {
        return it->get<bool>() ? QStringLiteral("on") : QStringLiteral("off");
    }
    if (it->is_number()) {
        // Whole and decimal numbers both go through double, so 120 and 120.0 read "120".
        return QString::number(it->get<double>());
    }
    // Arrays, objects and null appear as their JSON text.
    return fromUtf8(it->dump());
}

QString describeStep(const ProtocolWorkspace::Json& step) {
    return step_text::describe(step);
}

QString stepDurationText(const ProtocolWorkspace::Json& step) {
    return step_text::duration(step);
}

}  // namespace pravik::ui
