#include "link/commands.h"
#include "model/device_model.h"
#include "model/flow_control_types.h"
#include "platform/clock.h"
#include "platform/log_categories.h"

namespace pravik {

namespace {

const std::vector<double> kDefaultFrequencies{100.0, 100.0, 100.0};
// Channel 5 sits on a smaller driver module, hence its lower default amplitude.
const std::vector<double> kDefaultVoltages{250.0, 250.0, 250.0, 250.0, 150.0, 250.0};
const std::vector<bool> kDefaultStates(6, false);
const QStringList kDefaultSignalShapes{QStringLiteral("0"), QStringLiteral("0"),
                                       QStringLiteral("0")};

constexpr double kDefaultKp = 1.0;
constexpr double kDefaultKi = 0.1;
constexpr double kDefaultKd = 0.0;

void debugLine(const QString& text) {
    qCDebug(lcModel).noquote() << text;
}

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

void DeviceModel::initializeDeviceParameters(const QString& port) {
    DeviceParameters& params = board(port).gen2.parameters;
    if (!params.frequencies) {
        params.frequencies = kDefaultFrequencies;
    }
    if (!params.voltages) {
        params.voltages = kDefaultVoltages;
    }
    if (!params.states) {
        params.states = kDefaultStates;
    }
}

void DeviceModel::initializeSignalShapes(const QString& port) {
    DeviceParameters& params = board(port).gen2.parameters;
    if (!params.signalShapes) {
        params.signalShapes = kDefaultSignalShapes;
    }
}

void DeviceModel::setFrequency(const QString& port, int group, double value) {
    initializeDeviceParameters(port);
    board(port).gen2.parameters.frequencies->at(static_cast<std::size_t>(group)) = value;
    notifySettings(port);
}

void DeviceModel::setVoltage(const QString& port, int channel, double value) {
    initializeDeviceParameters(port);
    board(port).gen2.parameters.voltages->at(static_cast<std::size_t>(channel)) = value;
    notifySettings(port);
}

void DeviceModel::setState(const QString& port, int channel, bool value) {
    initializeDeviceParameters(port);
    board(port).gen2.parameters.states->at(static_cast<std::size_t>(channel)) = value;
    notifySettings(port);
}

double DeviceModel::getFrequency(const QString& port, int group) {
    initializeDeviceParameters(port);
    return board(port).gen2.parameters.frequencies->at(static_cast<std::size_t>(group));
}

double DeviceModel::getVoltage(const QString& port, int channel) {
    initializeDeviceParameters(port);
    return board(port).gen2.parameters.voltages->at(static_cast<std::size_t>(channel));
}

bool DeviceModel::getState(const QString& port, int channel) {
    initializeDeviceParameters(port);
    return board(port).gen2.parameters.states->at(static_cast<std::size_t>(channel));
}

void DeviceModel::setSignalShape(const QString& port, int group, const QString& shape) {
    initializeSignalShapes(port);
    QStringList& shapes = *board(port).gen2.parameters.signalShapes;
    if (group < 0 || group >= shapes.size()) {
        return;
    }
    shapes[group] = shape;
    notifySettings(port);
}

std::optional<QString> DeviceModel::getSignalShape(const QString& port, int group) {
    initializeSignalShapes(port);
    const QStringList& shapes = *board(port).gen2.parameters.signalShapes;
    if (group < 0 || group >= shapes.size()) {
        return std::nullopt;
    }
    return shapes[group];
}

void DeviceModel::initializeValveSettings(const QString& port) {
    auto& valves = board(port).gen2.valves;
    if (!valves) {
        valves = ValveSettings{};
    }
}

void DeviceModel::setSelectedValveType(const QString& port, const QString& type) {
    initializeValveSettings(port);
    board(port).gen2.valves->selectedValveType = type;
    debugLine(QStringLiteral("Updated valve type for %1 to %2").arg(port, type));
    notifySettings(port);
}

void DeviceModel::setValveState(const QString& port, int valve, bool value) {
    initializeValveSettings(port);
    auto& states = board(port).gen2.valves->valveStates;
    if (valve < 0 || static_cast<std::size_t>(valve) >= states.size()) {
        return;
    }
    states[static_cast<std::size_t>(valve)] = value;
    debugLine(
        QStringLiteral("Updated valve %1 state for %2 to %3").arg(valve).arg(port, yesNo(value)));
    notifySettings(port);
}

void DeviceModel::updateValveState(const QString& port, int valve, bool value) {
    initializeValveSettings(port);
    board(port).gen2.valves->valveStates.at(static_cast<std::size_t>(valve)) = value;
    debugLine(QStringLiteral("Updated valve state for %1 - Valve %2 to %3")
                  .arg(port)
                  .arg(valve)
                  .arg(yesNo(value)));
    notifySettings(port);
}

std::vector<bool> DeviceModel::getValveStates(const QString& port) {
    initializeValveSettings(port);
    return board(port).gen2.valves->valveStates;
}

std::optional<QString> DeviceModel::getSelectedValveType(const QString& port) {
    initializeValveSettings(port);
    return board(port).gen2.valves->selectedValveType;
}

void DeviceModel::setCheckboxState(const QString& port, const QString& sensor, bool value) {
    board(port).gen2.sensorSelected.insertOrAssign(sensor, value);
    notifySettings(port);
}

bool DeviceModel::getCheckboxState(const QString& port, const QString& sensor) const {
    const BoardRecord* record = findBoard(port);
    const bool* value = record != nullptr ? record->gen2.sensorSelected.get(sensor) : nullptr;
    return value != nullptr && *value;
}

OrderedMap<QString, bool> DeviceModel::getCheckboxStatesForPort(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record == nullptr ? OrderedMap<QString, bool>{} : record->gen2.sensorSelected;
}

void DeviceModel::setSelectedFlowControlType(const QString& port, const QString& type) {
    board(port).gen2.flowControl.type = type;
    notifySettings(port);
}
void DeviceModel::setTargetFlowRate(const QString& port, int value) {
    board(port).gen2.flowControl.targetFlowRate = value;
    notifySettings(port);
}
void DeviceModel::setDosingState(const QString& port, bool value) {
    board(port).gen2.flowControl.dosing = value;
    notifySettings(port);
}
void DeviceModel::setPidKp(const QString& port, double value) {
    board(port).gen2.flowControl.kp = value;
    notifySettings(port);
}
void DeviceModel::setPidKi(const QString& port, double value) {
    board(port).gen2.flowControl.ki = value;
    notifySettings(port);
}
void DeviceModel::setPidKd(const QString& port, double value) {
    board(port).gen2.flowControl.kd = value;
    notifySettings(port);
}

namespace {
const FlowControlSettings kNoFlowControl;
}  // namespace

std::optional<QString> DeviceModel::getSelectedFlowControlType(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr ? record->gen2.flowControl.type : std::nullopt;
}
int DeviceModel::getTargetFlowRate(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return (record != nullptr ? record->gen2.flowControl : kNoFlowControl)
        .targetFlowRate.value_or(0);
}
bool DeviceModel::getDosingState(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return (record != nullptr ? record->gen2.flowControl : kNoFlowControl).dosing.value_or(false);
}
double DeviceModel::getPidKp(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return (record != nullptr ? record->gen2.flowControl : kNoFlowControl).kp.value_or(kDefaultKp);
}
double DeviceModel::getPidKi(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return (record != nullptr ? record->gen2.flowControl : kNoFlowControl).ki.value_or(kDefaultKi);
}
double DeviceModel::getPidKd(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return (record != nullptr ? record->gen2.flowControl : kNoFlowControl).kd.value_or(kDefaultKd);
}

void DeviceModel::lockChannel(const QString& port, int slot) {
    board(port).gen2.flowControl.inUseChannels.insert(slot);
    notifySettings(port);
}

void DeviceModel::unlockChannel(const QString& port, int slot) {
    if (BoardRecord* record = findBoard(port)) {
        record->gen2.flowControl.inUseChannels.remove(slot);
    }
    notifySettings(port);
}

QSet<int> DeviceModel::inUseChannels(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr ? record->gen2.flowControl.inUseChannels : QSet<int>{};
}

bool DeviceModel::hasDeviceParameters(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    const DeviceParameters* params = record != nullptr ? &record->gen2.parameters : nullptr;
    return params != nullptr &&
           (params->frequencies || params->voltages || params->states || params->signalShapes);
}

// ---- What the user does -------------------------------------------------------------------

void DeviceModel::setPumpFrequency(const QString& port, int group, double hertz) {
    setFrequency(port, group, hertz);
    sendCommand(port, cmd::gen2Frequency(group, hertz));
}

void DeviceModel::setPumpAmplitude(const QString& port, int channel, double volts) {
    setVoltage(port, channel, volts);
    if (getState(port, channel)) {
        sendCommand(port, cmd::gen2Amplitude(channel + 1, volts));
    }
}

void DeviceModel::switchPump(const QString& port, int channel, bool on) {
    setState(port, channel, on);
    sendCommand(port, on ? cmd::gen2Amplitude(channel + 1, getVoltage(port, channel))
                         : cmd::gen2PumpOff(channel + 1));
}

void DeviceModel::setPumpSignalShape(const QString& port, int group, int shape) {
    setSignalShape(port, group, QString::number(shape));
    sendCommand(port, cmd::gen2SignalShape(group, shape));
}

void DeviceModel::switchValve(const QString& port, int valve, bool open) {
    setValveState(port, valve, open);
    sendCommand(port, cmd::gen2Valve(valve + 1, open));
}

void DeviceModel::switchBistableValve(const QString& port, bool open) {
    setValveState(port, 0, open);
    sendCommand(port, cmd::gen2BistableValve(open));
}

void DeviceModel::chooseFlowControlType(const QString& port, const QString& type) {
    const FlowControlType* chosen = flowControlType(type);
    if (chosen == nullptr) {
        debugLine(QStringLiteral("[%1] Unknown flow control type: %2").arg(port, type));
        return;
    }
    setSelectedFlowControlType(port, type);
    if (chosen->sensor == nullptr) {
        // Stopping the controller leaves the sensors streaming: other pages may be showing them.
        sendCommand(port, cmd::gen2ControlType(type));
        unlockChannel(port, kChannel5DriverSlot);
        unlockChannel(port, kZxDriverSlot);
        return;
    }
    const QString sensor = QLatin1String(chosen->sensor);
    if (!getCheckboxState(port, sensor)) {
        sendCommand(port, cmd::gen2SensorStream(sensor, true));
        setCheckboxState(port, sensor, true);
    }
    const int reserved = chosen->reservedSlot;
    // The board must be streaming the sensor before it is told to regulate on it.
    Clock::instance().callAfter(kFlowControlTypeDelay, this, [this, port, type, reserved] {
        sendCommand(port, cmd::gen2ControlType(type));
        // A board that went away meanwhile gets no record of slots it no longer has.
        if (findBoard(port) == nullptr) {
            return;
        }
        lockChannel(port, reserved);
        unlockChannel(port, reserved == kZxDriverSlot ? kChannel5DriverSlot : kZxDriverSlot);
    });
}

void DeviceModel::setFlowControlTarget(const QString& port, int target) {
    setTargetFlowRate(port, target);
    sendCommand(port, cmd::gen2Target(target));
}

void DeviceModel::setFlowControlGains(const QString& port, double kp, double ki, double kd) {
    setPidKp(port, kp);
    setPidKi(port, ki);
    setPidKd(port, kd);
    sendCommand(port, cmd::gen2Gain('P', kp));
    sendCommand(port, cmd::gen2Gain('I', ki));
    sendCommand(port, cmd::gen2Gain('D', kd));
}

void DeviceModel::switchFlowControl(const QString& port, bool on) {
    setDosingState(port, on);
    sendCommand(port, on ? QLatin1String(cmd::kGen2StartRegulation)
                         : QLatin1String(cmd::kGen2StopRegulation));
}

}  // namespace pravik
