#include "model/device_model.h"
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
    DeviceParameters& params = _deviceParameters[port];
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
    DeviceParameters& params = _deviceParameters[port];
    if (!params.signalShapes) {
        params.signalShapes = kDefaultSignalShapes;
    }
}

void DeviceModel::setFrequency(const QString& port, int group, double value) {
    initializeDeviceParameters(port);
    _deviceParameters[port].frequencies->at(static_cast<std::size_t>(group)) = value;
    notifyListeners();
}

void DeviceModel::setVoltage(const QString& port, int channel, double value) {
    initializeDeviceParameters(port);
    _deviceParameters[port].voltages->at(static_cast<std::size_t>(channel)) = value;
    notifyListeners();
}

void DeviceModel::setState(const QString& port, int channel, bool value) {
    initializeDeviceParameters(port);
    _deviceParameters[port].states->at(static_cast<std::size_t>(channel)) = value;
    notifyListeners();
}

double DeviceModel::getFrequency(const QString& port, int group) {
    initializeDeviceParameters(port);
    return _deviceParameters[port].frequencies->at(static_cast<std::size_t>(group));
}

double DeviceModel::getVoltage(const QString& port, int channel) {
    initializeDeviceParameters(port);
    return _deviceParameters[port].voltages->at(static_cast<std::size_t>(channel));
}

bool DeviceModel::getState(const QString& port, int channel) {
    initializeDeviceParameters(port);
    return _deviceParameters[port].states->at(static_cast<std::size_t>(channel));
}

void DeviceModel::setSignalShape(const QString& port, int group, const QString& shape) {
    initializeSignalShapes(port);
    QStringList& shapes = *_deviceParameters[port].signalShapes;
    if (group < 0 || group >= shapes.size()) {
        return;
    }
    shapes[group] = shape;
    notifyListeners();
}

std::optional<QString> DeviceModel::getSignalShape(const QString& port, int group) {
    initializeSignalShapes(port);
    const QStringList& shapes = *_deviceParameters[port].signalShapes;
    if (group < 0 || group >= shapes.size()) {
        return std::nullopt;
    }
    return shapes[group];
}

void DeviceModel::initializeValveSettings(const QString& port) {
    if (!_valveSettings.contains(port)) {
        _valveSettings.insert(port, ValveSettings{});
    }
}

void DeviceModel::setSelectedValveType(const QString& port, const QString& type) {
    initializeValveSettings(port);
    _valveSettings[port].selectedValveType = type;
    debugLine(QStringLiteral("Updated valve type for %1 to %2").arg(port, type));
    notifyListeners();
}

void DeviceModel::setValveState(const QString& port, int valve, bool value) {
    initializeValveSettings(port);
    auto& states = _valveSettings[port].valveStates;
    if (valve < 0 || static_cast<std::size_t>(valve) >= states.size()) {
        return;
    }
    states[static_cast<std::size_t>(valve)] = value;
    debugLine(
        QStringLiteral("Updated valve %1 state for %2 to %3").arg(valve).arg(port, yesNo(value)));
    notifyListeners();
}

void DeviceModel::updateValveState(const QString& port, int valve, bool value) {
    initializeValveSettings(port);
    _valveSettings[port].valveStates.at(static_cast<std::size_t>(valve)) = value;
    debugLine(QStringLiteral("Updated valve state for %1 - Valve %2 to %3")
                  .arg(port)
                  .arg(valve)
                  .arg(yesNo(value)));
    notifyListeners();
}

std::vector<bool> DeviceModel::getValveStates(const QString& port) {
    initializeValveSettings(port);
    return _valveSettings[port].valveStates;
}

std::optional<QString> DeviceModel::getSelectedValveType(const QString& port) {
    initializeValveSettings(port);
    return _valveSettings[port].selectedValveType;
}

void DeviceModel::setCheckboxState(const QString& port, const QString& sensor, bool value) {
    _checkboxStates[port].insertOrAssign(sensor, value);
    notifyListeners();
}

bool DeviceModel::getCheckboxState(const QString& port, const QString& sensor) const {
    const auto* states = _checkboxStates.get(port);
    if (states == nullptr) {
        return false;
    }
    const bool* value = states->get(sensor);
    return value != nullptr && *value;
}

OrderedMap<QString, bool> DeviceModel::getCheckboxStatesForPort(const QString& port) const {
    const auto* states = _checkboxStates.get(port);
    return states == nullptr ? OrderedMap<QString, bool>{} : *states;
}

void DeviceModel::setSelectedFlowControlType(const QString& port, const QString& type) {
    _selectedFlowControlType.insert(port, type);
    notifyListeners();
}
void DeviceModel::setTargetFlowRate(const QString& port, int value) {
    _targetFlowRate.insert(port, value);
    notifyListeners();
}
void DeviceModel::setDosingState(const QString& port, bool value) {
    _dosingStates.insert(port, value);
    notifyListeners();
}
void DeviceModel::setPidKp(const QString& port, double value) {
    _pidKp.insert(port, value);
    notifyListeners();
}
void DeviceModel::setPidKi(const QString& port, double value) {
    _pidKi.insert(port, value);
    notifyListeners();
}
void DeviceModel::setPidKd(const QString& port, double value) {
    _pidKd.insert(port, value);
    notifyListeners();
}

std::optional<QString> DeviceModel::getSelectedFlowControlType(const QString& port) const {
    auto it = _selectedFlowControlType.constFind(port);
    if (it == _selectedFlowControlType.constEnd()) {
        return std::nullopt;
    }
    return it.value();
}
int DeviceModel::getTargetFlowRate(const QString& port) const {
    return _targetFlowRate.value(port, 0);
}
bool DeviceModel::getDosingState(const QString& port) const {
    return _dosingStates.value(port, false);
}
double DeviceModel::getPidKp(const QString& port) const {
    return _pidKp.value(port, kDefaultKp);
}
double DeviceModel::getPidKi(const QString& port) const {
    return _pidKi.value(port, kDefaultKi);
}
double DeviceModel::getPidKd(const QString& port) const {
    return _pidKd.value(port, kDefaultKd);
}

void DeviceModel::lockChannel(const QString& port, int slot) {
    _inUseChannels[port].insert(slot);
    notifyListeners();
}

void DeviceModel::unlockChannel(const QString& port, int slot) {
    if (auto it = _inUseChannels.find(port); it != _inUseChannels.end()) {
        it->remove(slot);
    }
    notifyListeners();
}

}  // namespace pravik
