/*
 * Builds the command texts for both generations; these functions only return strings and send
 * nothing. Generation-2 commands carry plain group, channel or valve numbers, while most
 * generation-3 commands start with the text of a Location, which is empty for the base board.
 * Spellings that belong to a sensor or control mode come from the inventory tables.
 * firstUnsendable() stands apart and examines any finished command text.
 */
#include "link/commands.h"

#include "inventory/sensor_kinds.h"
#include "link/number_forms.h"

namespace pravik::cmd {

namespace {

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

// Joins the upper-case kind, the board number and the position without a separator: "SW", "sw2"
// and 3 give "SW23".
QString addressed(QLatin1String kind, const QString& boardKey, int position) {
    return kind + boardNumber(boardKey) + QString::number(position);
}

// Letters of the stream commands; CO2 and VOC only exist as generation-3 stream names here
// because generation 2 spells them differently ("DCON" is thermal conductivity there).
QString gen3StreamLetters(SensorType sensor) {
    return QLatin1String(gen3SensorKind(sensor).streamLetters);
}

}  // namespace

// Accepts 0x20 to 0x7E and 0xA0 to 0xFF, so "µ" (0xB5) passes and a line feed does not. An empty
// command gives no result. The result holds the index, the length in UTF-16 units, the code point
// and whether it is a control character.
std::optional<UnsendableCharacter> firstUnsendable(QStringView command) {
    for (qsizetype i = 0; i < command.size(); ++i) {
        const char16_t c = command.at(i).unicode();
        // C0 and C1 controls and delete.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            return UnsendableCharacter{i, 1, c, true};
        }
        if (c > 0xFF) {
            // A character beyond U+FFFF takes two units, so U+1F600 is reported whole with length
            // 2. A lone surrogate is reported as itself with length 1, and the size test keeps the
            // look-ahead inside the text.
            const bool pair = QChar::isHighSurrogate(c) && i + 1 < command.size() &&
                              command.at(i + 1).isLowSurrogate();
            return UnsendableCharacter{
                i, pair ? 2 : 1,
                pair ? QChar::surrogateToUcs4(c, command.at(i + 1).unicode()) : char32_t{c}, false};
        }
    }
    return std::nullopt;
}

QString gen2Frequency(int group, double hertz) {
    // Generation 2 formats through wholeCut, generation 3 through wholeRounded; the two are not
    // interchangeable here.
    return QStringLiteral("F%1=%2").arg(group).arg(wholeCut(hertz));
}
QString gen2Amplitude(int channel, double volts) {
    return QStringLiteral("P%1V%2").arg(channel).arg(wholeCut(volts));
}
QString gen2PumpOff(int channel) {
    return QStringLiteral("P%1OFF").arg(channel);
}
QString gen2SignalShape(int group, SignalShape shape) {
    return QStringLiteral("CS%1=%2").arg(group).arg(code(shape));
}
QString gen2Valve(int valve, bool on) {
    return QStringLiteral("V%1").arg(valve) + onOff(on);
}
QString gen2BistableValve(bool open) {
    return QStringLiteral("VB") + onOff(open);
}

QString gen2SensorStream(Gen2Sensor sensor, bool on) {
    // The stem already holds the leading "D", so "DF" becomes "DFON" or "DFOFF".
    return QLatin1String(gen2SensorKind(sensor).streamStem) + onOff(on);
}

QString gen2ControlType(ControlType type) {
    // ControlType::none has a command as well, "RSNONE", so switching regulation off takes the
    // same path.
    return QLatin1String(flowControlType(type).command);
}

QString gen2Target(int value) {
    return QStringLiteral("RT%1").arg(value);
}
QString gen2Gain(GainTerm term, double gain) {
    return QStringLiteral("RK") + QLatin1Char(letter(term)) + decimalText(gain);
}

QString gen3PumpVoltage(const Location& pump, double volts) {
    // The pump's text ends before the setting letter: "SC12P" leads to "SC12PV" and the number,
    // "P2" to "P2V".
    return pump.text() + QLatin1Char('V') + wholeRounded(volts);
}
QString gen3PumpFrequency(const Location& pump, double hertz) {
    return pump.text() + QLatin1Char('F') + wholeRounded(hertz);
}
QString gen3PumpShape(const Location& pump, SignalShape shape) {
    return pump.text() + QLatin1Char('S') + text(shape);
}
QString gen3PumpSwitch(const Location& pump, bool on) {
    return pump.text() + onOff(on);
}

QString gen3SocketType(const Location& socket, ValveDriverType type) {
    // Everything except bistable, none included, is sent as "T1".
    return socket.text() +
           (type == ValveDriverType::bistable ? QStringLiteral("T2") : QStringLiteral("T1"));
}
// Addresses a valve by board and channel number, "SW13ON" for "sw1" and 3, with no socket letter
// as in gen3SocketValve(), which gives "SW21AON".
QString gen3ValveChannel(const QString& boardKey, int valveChannel, bool on) {
    return addressed(QLatin1String("SW"), boardKey, valveChannel) + onOff(on);
}
QString gen3SocketValve(const Location& socket, SocketValve valve, bool on) {
    return socket.text() + QLatin1Char(letter(valve)) + onOff(on);
}
QString gen3Bistable(const Location& socket, bool open) {
    return socket.text() + (open ? QStringLiteral("OPEN") : QStringLiteral("CLOSE"));
}

QString gen3SensorStream(const Location& channel, SensorType sensor, bool on) {
    // For the base board the prefix is empty and the command begins with the "D" itself.
    return channel.text() + QLatin1Char('D') + gen3StreamLetters(sensor) + onOff(on);
}

QString gen3SensorRestore(const Location& channel) {
    return channel.text() + QStringLiteral("DSON");
}

QString gen3ControlType(const Location& channel, ControlType type) {
    // The enumerator's value goes out as the code, so staticPressure on "SC12" gives "SC12CT6";
    // reordering ControlType would change what is sent.
    return channel.text() + QStringLiteral("CT") + QString::number(code(type));
}
QString gen3Target(const Location& channel, double target) {
    return channel.text() + QStringLiteral("CV") + decimalText(target);
}
QString gen3Gain(const Location& channel, GainTerm term, double gain) {
    return channel.text() + QLatin1Char('C') + QLatin1Char(letter(term)) + decimalText(gain);
}
QString gen3Hysteresis(const Location& channel, int percent) {
    return channel.text() + QStringLiteral("CH") + QString::number(percent);
}
QString gen3Regulation(const Location& channel, bool on) {
    return channel.text() + QLatin1Char('C') + onOff(on);
}

}  // namespace pravik::cmd
