#include "link/commands.h"

#include "inventory/sensor_kinds.h"
#include "link/number_forms.h"

namespace pravik::cmd {

namespace {

QString onOff(bool on) {
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}

QString addressed(QLatin1String kind, const QString& boardKey, int position) {
    return kind + boardNumber(boardKey) + QString::number(position);
}

// Letters of the stream commands; CO2 and VOC only exist as generation-3 stream names here
// because generation 2 spells them differently ("DCON" is thermal conductivity there).
QString gen3StreamLetters(SensorType sensor) {
    return QLatin1String(gen3SensorKind(sensor).streamLetters);
}

}  // namespace

QString gen2Frequency(int group, double hertz) {
    return QStringLiteral("F%1=%2").arg(group).arg(wholeCut(hertz));
}
QString gen2Amplitude(int channel, double volts) {
    return QStringLiteral("P%1V%2").arg(channel).arg(wholeCut(volts));
}
QString gen2PumpOff(int channel) {
    return QStringLiteral("P%1OFF").arg(channel);
}
QString gen2SignalShape(int group, int shape) {
    return QStringLiteral("CS%1=%2").arg(group).arg(shape);
}
QString gen2Valve(int valve, bool on) {
    return QStringLiteral("V%1").arg(valve) + onOff(on);
}
QString gen2BistableValve(bool open) {
    return QStringLiteral("VB") + onOff(open);
}

QString gen2SensorStream(const QString& sensorName, bool on) {
    const Gen2SensorKind* kind = gen2SensorKind(sensorName);
    return kind != nullptr ? QLatin1String(kind->streamStem) + onOff(on) : QString();
}

QString gen2ControlType(const QString& typeName) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {"None", "RSNONE"},
        {"Low Flow Control", "RSLF"},
        {"High Flow Control", "RSHF"},
        {"Pressure Driven Flow", "RSPD"},
        {"Volume Dispensing", "RSVD"},
        {"Dynamic Pressure Control", "RSDPC"},
        {"Static Pressure Control", "RSSPC"},
        {"Gas Flow Control", "RSGF"},
    };
    for (const auto& [name, command] : kTypes) {
        if (typeName == QLatin1String(name)) {
            return QLatin1String(command);
        }
    }
    return {};
}

QString gen2Target(int value) {
    return QStringLiteral("RT%1").arg(value);
}
QString gen2Gain(char term, double gain) {
    return QStringLiteral("RK") + QLatin1Char(term) + decimalText(gain);
}

QString gen3PumpVoltage(const QString& prefix, double volts) {
    return prefix + QLatin1Char('V') + wholeRounded(volts);
}
QString gen3PumpFrequency(const QString& prefix, double hertz) {
    return prefix + QLatin1Char('F') + wholeRounded(hertz);
}
QString gen3PumpShape(const QString& prefix, const QString& shape) {
    return prefix + QLatin1Char('S') + shape;
}
QString gen3PumpSwitch(const QString& prefix, bool on) {
    return prefix + onOff(on);
}

QString gen3SocketType(const QString& socketPrefix, ValveDriverType type) {
    return socketPrefix +
           (type == ValveDriverType::bistable ? QStringLiteral("T2") : QStringLiteral("T1"));
}
QString gen3ValveChannel(const QString& boardKey, int valveChannel, bool on) {
    return addressed(QLatin1String("SW"), boardKey, valveChannel) + onOff(on);
}
QString gen3SocketValve(const QString& socketPrefix, char valve, bool on) {
    return socketPrefix + QLatin1Char(valve) + onOff(on);
}
QString gen3Bistable(const QString& socketPrefix, bool open) {
    return socketPrefix + (open ? QStringLiteral("OPEN") : QStringLiteral("CLOSE"));
}

QString gen3SensorStream(const QString& prefix, SensorType sensor, bool on) {
    return prefix + QLatin1Char('D') + gen3StreamLetters(sensor) + onOff(on);
}

QString gen3SensorStream(const QString& prefix, const QString& sensorName, bool on) {
    const auto type = gen3SensorTypeFromName(sensorName);
    return type ? gen3SensorStream(prefix, *type, on) : QString();
}

QString gen3SensorRestore(const QString& prefix) {
    return prefix + QStringLiteral("DSON");
}

QString gen3ControlType(const QString& prefix, int type) {
    return prefix + QStringLiteral("CT") + QString::number(type);
}
QString gen3Target(const QString& prefix, double target) {
    return prefix + QStringLiteral("CV") + decimalText(target);
}
QString gen3Gain(const QString& prefix, char term, double gain) {
    return prefix + QLatin1Char('C') + QLatin1Char(term) + decimalText(gain);
}
QString gen3Hysteresis(const QString& prefix, int percent) {
    return prefix + QStringLiteral("CH") + QString::number(percent);
}
QString gen3Regulation(const QString& prefix, bool on) {
    return prefix + QLatin1Char('C') + onOff(on);
}

}  // namespace pravik::cmd
