#include "board/gen3_board.h"

#include "board/board.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "link/commands.h"

namespace pravik {

namespace {

template <typename Flags>
bool flagOf(const Flags& flags, const QString& location, const QString& sensor) {
    const auto* sensors = flags.get(location);
    const bool* value = sensors != nullptr ? sensors->get(sensor) : nullptr;
    return value != nullptr && *value;
}

template <typename Map>
auto storedOr(const Map& map, const QString& key) -> typename Map::mapped_type {
    auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type{};
}

}  // namespace

void Gen3Board::storedAndSend(const QString& command) {
    _board.notifySettings(false);
    _board.send(command);
}

// ---- Pump channels ------------------------------------------------------------------------

std::optional<Gen3ChannelState> Gen3Board::channel(const QString& location) const {
    const auto& channels = _board.gen3State().channels;
    auto it = channels.find(location);
    return it != channels.end() ? std::optional(it->second) : std::nullopt;
}

Gen3ChannelState Gen3Board::channelOr(const QString& location, double defaultVoltage) const {
    return channel(location).value_or(
        Gen3ChannelState{defaultVoltage, 100.0, QStringLiteral("0"), false});
}

void Gen3Board::storeChannel(const QString& location, const Gen3ChannelUpdate& update) {
    Gen3ChannelState& state = _board.gen3State().channels[location];
    if (update.voltage) {
        state.voltage = *update.voltage;
    }
    if (update.frequency) {
        state.frequency = *update.frequency;
    }
    if (update.signalShape) {
        state.signalShape = *update.signalShape;
    }
    if (update.on) {
        state.on = *update.on;
    }
}

void Gen3Board::setPumpVoltage(const QString& location, double volts) {
    storeChannel(location, {.voltage = volts});
    storedAndSend(cmd::gen3PumpVoltage(location, volts));
}

void Gen3Board::setPumpFrequency(const QString& location, double hertz) {
    storeChannel(location, {.frequency = hertz});
    storedAndSend(cmd::gen3PumpFrequency(location, hertz));
}

void Gen3Board::setPumpSignalShape(const QString& location, const QString& shape) {
    storeChannel(location, {.signalShape = shape});
    storedAndSend(cmd::gen3PumpShape(location, shape));
}

void Gen3Board::switchPump(const QString& location, bool on) {
    storeChannel(location, {.on = on});
    storedAndSend(cmd::gen3PumpSwitch(location, on));
}

// ---- Valve sockets ------------------------------------------------------------------------

Gen3ValveSocketState Gen3Board::socket(const QString& location) const {
    return storedOr(_board.gen3State().sockets, location);
}

void Gen3Board::storeSocket(const QString& location, const Gen3ValveSocketUpdate& update) {
    Gen3ValveSocketState& state = _board.gen3State().sockets[location];
    if (update.configuredAs) {
        state.configuredAs = *update.configuredAs;
    }
    if (update.monoA) {
        state.monoA = *update.monoA;
    }
    if (update.monoB) {
        state.monoB = *update.monoB;
    }
    if (update.biOpen) {
        state.biOpen = *update.biOpen;
    }
}

void Gen3Board::configureSocket(const QString& location, ValveDriverType type) {
    storeSocket(location, {.configuredAs = type});
    storedAndSend(cmd::gen3SocketType(location, type));
}

void Gen3Board::switchSocketValve(const QString& location, char valve, bool on) {
    storeSocket(location, valve == 'A' ? Gen3ValveSocketUpdate{.monoA = on}
                                       : Gen3ValveSocketUpdate{.monoB = on});
    storedAndSend(cmd::gen3SocketValve(location, valve, on));
}

void Gen3Board::switchBistableValve(const QString& location, bool open) {
    storeSocket(location, {.biOpen = open});
    storedAndSend(cmd::gen3Bistable(location, open));
}

void Gen3Board::switchValveChannel(const QString& boardKey, int socket, char valve, bool on) {
    storeSocket(location::valveSocket(boardKey, socket), valve == 'A'
                                                             ? Gen3ValveSocketUpdate{.monoA = on}
                                                             : Gen3ValveSocketUpdate{.monoB = on});
    const int channel = valve == 'A' ? 2 * socket - 1 : 2 * socket;
    storedAndSend(cmd::gen3ValveChannel(boardKey, channel, on));
}

void Gen3Board::forgetSocketType(const QString& location) {
    storeSocket(location, {.configuredAs = ValveDriverType::none});
    _board.notifySettings(false);
}

// ---- Closed-loop controls -----------------------------------------------------------------

Gen3RegulanePlusState Gen3Board::control(const QString& location) const {
    return storedOr(_board.gen3State().controls, location);
}

void Gen3Board::storeControl(const QString& location, const Gen3RegulanePlusUpdate& update) {
    Gen3RegulanePlusState& state = _board.gen3State().controls[location];
    if (update.type) {
        state.type = *update.type;
    }
    if (update.target) {
        state.target = *update.target;
    }
    if (update.kp) {
        state.kp = *update.kp;
    }
    if (update.ki) {
        state.ki = *update.ki;
    }
    if (update.kd) {
        state.kd = *update.kd;
    }
    if (update.hysteresis) {
        state.hysteresis = *update.hysteresis;
    }
    if (update.enabled) {
        state.enabled = *update.enabled;
    }
}

void Gen3Board::setControlType(const QString& location, int type) {
    storeControl(location, {.type = type});
    storedAndSend(cmd::gen3ControlType(location, type));
}

void Gen3Board::setControlTarget(const QString& location, double target) {
    storeControl(location, {.target = target});
    storedAndSend(cmd::gen3Target(location, target));
}

void Gen3Board::setControlGain(const QString& location, char term, double gain) {
    Gen3RegulanePlusUpdate update;
    if (term == 'P') {
        update.kp = gain;
    } else if (term == 'I') {
        update.ki = gain;
    } else {
        update.kd = gain;
    }
    storeControl(location, update);
    storedAndSend(cmd::gen3Gain(location, term, gain));
}

void Gen3Board::setControlHysteresis(const QString& location, int percent) {
    storeControl(location, {.hysteresis = percent});
    storedAndSend(cmd::gen3Hysteresis(location, percent));
}

void Gen3Board::switchControl(const QString& location, bool on) {
    storeControl(location, {.enabled = on});
    storedAndSend(cmd::gen3Regulation(location, on));
}

std::optional<int> Gen3Board::doseDone(const QString& location) const {
    const auto& done = _board.gen3State().doseDone;
    auto it = done.find(location);
    return it != done.end() ? std::optional(it->second) : std::nullopt;
}

void Gen3Board::clearDoseDone(const QString& location) {
    if (_board.gen3State().doseDone.erase(location) > 0) {
        _board.notifySettings();
    }
}

// ---- Sensors ------------------------------------------------------------------------------

bool Gen3Board::sensorSelected(const QString& location, const QString& sensor) const {
    return flagOf(_board.gen3State().selected, location, sensor);
}

bool Gen3Board::sensorCharted(const QString& location, const QString& sensor) const {
    return flagOf(_board.gen3State().charted, location, sensor);
}

void Gen3Board::storeSensorSelected(const QString& location, const QString& sensor, bool on) {
    _board.gen3State().selected[location].insertOrAssign(sensor, on);
    _board.notifySettings();
}

void Gen3Board::setSensorCharted(const QString& location, const QString& sensor, bool on) {
    _board.gen3State().charted[location].insertOrAssign(sensor, on);
    _board.notifySettings();
}

void Gen3Board::switchSensor(const QString& location, const QString& sensor, bool on) {
    storeSensorSelected(location, sensor, on);
    _board.send(cmd::gen3SensorStream(location, sensor, on));
}

void Gen3Board::resumeSensor(const QString& location, const QString& sensor) {
    storeSensorSelected(location, sensor, true);
    const Gen3SensorKind* kind = gen3SensorKindByName(sensor);
    const bool sharedSwitch =
        kind != nullptr && (kind->type == SensorType::co2 || kind->type == SensorType::voc);
    _board.send(sharedSwitch ? cmd::gen3SensorRestore(location)
                             : cmd::gen3SensorStream(location, sensor, true));
}

void Gen3Board::clearSensors() {
    Gen3State& state = _board.gen3State();
    state.readings.clear();
    state.selected.clear();
    state.charted.clear();
}

const ReadingList* Gen3Board::readings(const QString& location, const QString& sensor) const {
    const auto* sensors = _board.gen3State().readings.get(location);
    return sensors != nullptr ? sensors->get(sensor) : nullptr;
}

void Gen3Board::addReading(const QString& location, const QString& sensor,
                           TimeSeriesReading reading) {
    _board.storeReading(location, sensor, _board.gen3State().readings[location][sensor], reading);
}

}  // namespace pravik
