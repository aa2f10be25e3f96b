/*
 * Gives views a port-keyed way to read and change the generation-2 settings of a board: pumps,
 * valves, sensor selection and flow control. Nearly all calls take the same path: anyGen2 turns
 * the port name into a board pointer, and one method of that board does the work. Reads of pump
 * and flow control values pass through two small helpers that put default values in place of a
 * missing board. The code keeps no state of its own, so calls need no order among themselves, and
 * a value set while no board answers to the port is dropped rather than held for later.
 */
#include "model/device_model.h"

namespace pravik {

// The port-addressed operations forward to the board on the port; without one they do nothing
// and reads give the defaults, so a view refreshing after its board closed creates nothing.

void DeviceModel::setFrequency(const QString& port, int group, double value) {
    // The pointer is looked up again on each call and not kept, because a board is destroyed when
    // its port closes.
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFrequency(group, value);
    }
}

// Amplitude and the on state are addressed by channel, frequency and signal shape by group; both
// are plain ints, so the compiler won't catch a mix-up.
void DeviceModel::setVoltage(const QString& port, int channel, double value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeAmplitude(channel, value);
    }
}

void DeviceModel::setState(const QString& port, int channel, bool value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storePumpOn(channel, value);
    }
}

namespace {

// The pump settings of the board on a port, or the defaults when none is open there.
DeviceParameters pumpsOf(const Gen2Board* gen2) {
    // Returns by value, so callers work on a copy that a later change to the board cannot alter.
    return gen2 != nullptr ? gen2->pumpParameters() : Gen2Board::defaults();
}

// The return type decays what list[0] yields, so the optional holds a value of its own and stays
// valid after the temporary list it was read from is gone. list[0] is only named for its type
// there and never evaluated, so an empty list is fine.
template <typename List>
auto itemOf(const List& list, int index) -> std::optional<std::decay_t<decltype(list[0])>> {
    // Must come before the cast below, which would turn -1 into a huge index. With four items, 3
    // is the last index accepted; 4 and -1 both give nullopt.
    if (index < 0 || index >= static_cast<int>(list.size())) {
        return std::nullopt;
    }
    return list[static_cast<std::size_t>(index)];
}

}  // namespace

// Two fallbacks apply in turn: without a board the group is looked up in the default settings, and
// 0.0 comes back only when the index lies outside the list.
double DeviceModel::getFrequency(const QString& port, int group) const {
    return itemOf(*pumpsOf(anyGen2(port)).frequencies, group).value_or(0.0);
}

double DeviceModel::getVoltage(const QString& port, int channel) const {
    return itemOf(*pumpsOf(anyGen2(port)).voltages, channel).value_or(0.0);
}

bool DeviceModel::getState(const QString& port, int channel) const {
    return itemOf(*pumpsOf(anyGen2(port)).states, channel).value_or(false);
}

void DeviceModel::setSignalShape(const QString& port, int group, const QString& shape) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeSignalShape(group, shape);
    }
}

std::optional<QString> DeviceModel::getSignalShape(const QString& port, int group) const {
    // Copied into a local because the settings returned by pumpsOf are a temporary that ends with
    // this statement, while the list is still read below.
    const QStringList shapes = *pumpsOf(anyGen2(port)).signalShapes;
    if (group < 0 || group >= shapes.size()) {
        return std::nullopt;
    }
    return shapes[group];
}

// Tells real pump settings from the defaults, which the getters above return without any sign that
// they are defaults.
bool DeviceModel::hasDeviceParameters(const QString& port) const {
    const Gen2Board* gen2 = anyGen2(port);
    return gen2 != nullptr && gen2->hasPumpParameters();
}

void DeviceModel::setSelectedValveType(const QString& port, const QString& type) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setValveType(type);
    }
}

void DeviceModel::setValveState(const QString& port, int valve, bool value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeValveState(valve, value);
    }
}

void DeviceModel::updateValveState(const QString& port, int valve, bool value) {
    setValveState(port, valve, value);
}

std::vector<bool> DeviceModel::getValveStates(const QString& port) const {
    const Gen2Board* gen2 = anyGen2(port);
    // Without a board the list has the length and values that a default-constructed ValveSettings
    // gives it, so callers should go by its size.
    return gen2 != nullptr ? gen2->valveStates() : ValveSettings{}.valveStates;
}

std::optional<QString> DeviceModel::getSelectedValveType(const QString& port) const {
    const Gen2Board* gen2 = anyGen2(port);
    return gen2 != nullptr ? gen2->valveType() : std::nullopt;
}

void DeviceModel::setCheckboxState(const QString& port, const QString& sensor, bool value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeSensorOn(sensor, value);
    }
}

bool DeviceModel::getCheckboxState(const QString& port, const QString& sensor) const {
    const Gen2Board* gen2 = anyGen2(port);
    return gen2 != nullptr && gen2->sensorOn(sensor);
}

OrderedMap<QString, bool> DeviceModel::getCheckboxStatesForPort(const QString& port) const {
    // Asks the board itself through find rather than anyGen2. The map is returned as a copy, so a
    // caller can go on iterating it while the selection changes.
    const Board* board = find(port);
    return board == nullptr ? OrderedMap<QString, bool>{} : board->gen2State().sensorSelected;
}

void DeviceModel::setSelectedFlowControlType(const QString& port, const QString& type) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFlowControlType(type);
    }
}

void DeviceModel::setTargetFlowRate(const QString& port, int value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFlowControlTarget(value);
    }
}

void DeviceModel::setDosingState(const QString& port, bool value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFlowControlRunning(value);
    }
}

void DeviceModel::setPidKp(const QString& port, double value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        // The arguments go in the order kp, ki, kd and share one type, so a swap would still
        // compile. Nullopt marks a gain this call does not give, which 0.0 could not, being a
        // possible gain itself.
        gen2->storeFlowControlGains(value, std::nullopt, std::nullopt);
    }
}

void DeviceModel::setPidKi(const QString& port, double value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFlowControlGains(std::nullopt, value, std::nullopt);
    }
}

void DeviceModel::setPidKd(const QString& port, double value) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->storeFlowControlGains(std::nullopt, std::nullopt, value);
    }
}

namespace {
FlowControlView flowControlOf(const Gen2Board* gen2) {
    return gen2 != nullptr ? gen2->flowControl() : FlowControlView{};
}
}  // namespace

std::optional<QString> DeviceModel::getSelectedFlowControlType(const QString& port) const {
    return flowControlOf(anyGen2(port)).type;
}
int DeviceModel::getTargetFlowRate(const QString& port) const {
    return flowControlOf(anyGen2(port)).target;
}
bool DeviceModel::getDosingState(const QString& port) const {
    return flowControlOf(anyGen2(port)).running;
}
double DeviceModel::getPidKp(const QString& port) const {
    return flowControlOf(anyGen2(port)).kp;
}
double DeviceModel::getPidKi(const QString& port) const {
    return flowControlOf(anyGen2(port)).ki;
}
double DeviceModel::getPidKd(const QString& port) const {
    return flowControlOf(anyGen2(port)).kd;
}

void DeviceModel::lockChannel(const QString& port, int slot) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->reserveSlot(slot);
    }
}

void DeviceModel::unlockChannel(const QString& port, int slot) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->releaseSlot(slot);
    }
}

QSet<int> DeviceModel::inUseChannels(const QString& port) const {
    // The result is a set, so a slot is either in it or not; it does not show how often
    // lockChannel was called for it.
    return flowControlOf(anyGen2(port)).reservedSlots;
}

// ---- What the user does -------------------------------------------------------------------

void DeviceModel::setPumpFrequency(const QString& port, int group, double hertz) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setPumpFrequency(group, hertz);
    }
}

void DeviceModel::setPumpAmplitude(const QString& port, int channel, double volts) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setPumpAmplitude(channel, volts);
    }
}

void DeviceModel::switchPump(const QString& port, int channel, bool on) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->switchPump(channel, on);
    }
}

// Takes the shape as a number, whereas setSignalShape above takes it as text; the two also reach
// different methods of the board.
void DeviceModel::setPumpSignalShape(const QString& port, int group, int shape) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setPumpSignalShape(group, shape);
    }
}

void DeviceModel::switchValve(const QString& port, int valve, bool open) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->switchValve(valve, open);
    }
}

void DeviceModel::switchBistableValve(const QString& port, bool open) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->switchBistableValve(open);
    }
}

void DeviceModel::chooseFlowControlType(const QString& port, const QString& type) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->chooseFlowControlType(type);
    }
}

void DeviceModel::setFlowControlTarget(const QString& port, int target) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setFlowControlTarget(target);
    }
}

// Needs all three gains at once, so a caller changing just one has to pass the current values of
// the others, as getPidKp, getPidKi and getPidKd return them.
void DeviceModel::setFlowControlGains(const QString& port, double kp, double ki, double kd) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->setFlowControlGains(kp, ki, kd);
    }
}

void DeviceModel::switchFlowControl(const QString& port, bool on) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->switchFlowControl(on);
    }
}

}  // namespace pravik
