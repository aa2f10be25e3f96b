/*
 * Keeps a generation-3 board's settings in the Board's Gen3State, in maps keyed by location, and
 * turns user actions into a stored change plus a command. A setter fills one field of an update, a
 * store method merges that into the location's entry, and storedAndSend announces the change and
 * hands the command to the Board. Sensor switches go their own way: they also give the Board a
 * callback that puts the old selection back. Lookups search without inserting, so asking about an
 * unknown location leaves the maps as they were.
 */
#include "board/gen3_board.h"

#include "board/board.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "link/commands.h"

namespace pravik {

namespace {

// Looks up in two steps, location and then sensor. A miss at either step reads as false, so a flag
// that was never set and one stored as off look the same to the caller.
template <typename Flags>
bool flagOf(const Flags& flags, const Location& location, SensorType sensor) {
    const auto* sensors = flags.get(location);
    const bool* value = sensors != nullptr ? sensors->get(sensor) : nullptr;
    return value != nullptr && *value;
}

template <typename Map>
auto storedOr(const Map& map, const Location& key) -> typename Map::mapped_type {
    auto it = map.find(key);
    return it != map.end() ? it->second : typename Map::mapped_type{};
}

}  // namespace

// Callers store first, so whoever reacts to the notification already reads the new value. The
// command goes out without an undo callback: nothing here takes the stored value back.
void Gen3Board::storedAndSend(const QString& command) {
    _board.notifySettings(false);
    _board.send(command);
}

// ---- Pump channels ------------------------------------------------------------------------

std::optional<Gen3ChannelState> Gen3Board::channel(const Location& location) const {
    // _board is a reference, so this const method still gets the mutable state. Use find here,
    // because operator[] would create a channel on a mere read.
    const auto& channels = _board.mutableGen3State().channels;
    auto it = channels.find(location);
    return it != channels.end() ? std::optional(it->second) : std::nullopt;
}

// The defaults stand in only for a channel with no entry at all, not for single fields. If 200 Hz
// was the only thing ever stored, the result is 0 V at 200 Hz, whatever defaultVoltage says.
Gen3ChannelState Gen3Board::channelOr(const Location& location, double defaultVoltage) const {
    return channel(location).value_or(
        Gen3ChannelState{defaultVoltage, 100.0, SignalShape::sine, false});
}

// operator[] creates the entry on first use. Each test asks whether a field was given, not whether
// it is nonzero, so an explicit 0 V or on = false is stored while an absent field keeps its old
// value.
void Gen3Board::storeChannel(const Location& location, const Gen3ChannelUpdate& update) {
    Gen3ChannelState& state = _board.mutableGen3State().channels[location];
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

void Gen3Board::setPumpVoltage(const Location& location, double volts) {
    storeChannel(location, {.voltage = volts});
    storedAndSend(cmd::gen3PumpVoltage(location, volts));
}

void Gen3Board::setPumpFrequency(const Location& location, double hertz) {
    storeChannel(location, {.frequency = hertz});
    storedAndSend(cmd::gen3PumpFrequency(location, hertz));
}

void Gen3Board::setPumpSignalShape(const Location& location, SignalShape shape) {
    storeChannel(location, {.signalShape = shape});
    storedAndSend(cmd::gen3PumpShape(location, shape));
}

// Only the on flag changes. The voltage, frequency and shape stay stored while the channel is off
// and are still there when it is switched on again.
void Gen3Board::switchPump(const Location& location, bool on) {
    storeChannel(location, {.on = on});
    storedAndSend(cmd::gen3PumpSwitch(location, on));
}

// ---- Valve sockets ------------------------------------------------------------------------

Gen3ValveSocketState Gen3Board::socket(const Location& location) const {
    return storedOr(_board.mutableGen3State().sockets, location);
}

void Gen3Board::storeSocket(const Location& location, const Gen3ValveSocketUpdate& update) {
    Gen3ValveSocketState& state = _board.mutableGen3State().sockets[location];
    if (update.configuredAs) {
        state.configuredAs = *update.configuredAs;
    }
    if (update.monoA) {
        state.monoA = *update.monoA;
    }
    if (update.monoB) {
        state.monoB = *update.monoB;
    }
    // Storing a closed position also makes it known: biKnown records that a position was given,
    // not that the valve is open. No other field of the update touches it.
    if (update.biOpen) {
        state.biOpen = *update.biOpen;
        state.biKnown = true;
    }
}

// Changes the type alone. The open flags of both valve kinds keep their values through a change of
// type.
void Gen3Board::configureSocket(const Location& location, ValveDriverType type) {
    storeSocket(location, {.configuredAs = type});
    storedAndSend(cmd::gen3SocketType(location, type));
}

void Gen3Board::switchSocketValve(const Location& location, SocketValve valve, bool on) {
    storeSocket(location, valve == SocketValve::a ? Gen3ValveSocketUpdate{.monoA = on}
                                                  : Gen3ValveSocketUpdate{.monoB = on});
    storedAndSend(cmd::gen3SocketValve(location, valve, on));
}

void Gen3Board::switchBistableValve(const Location& location, bool open) {
    storeSocket(location, {.biOpen = open});
    storedAndSend(cmd::gen3Bistable(location, open));
}

void Gen3Board::switchValveChannel(const QString& boardKey, int socket, SocketValve valve,
                                   bool on) {
    const bool first = valve == SocketValve::a;
    storeSocket(location::valveSocket(boardKey, socket),
                first ? Gen3ValveSocketUpdate{.monoA = on} : Gen3ValveSocketUpdate{.monoB = on});
    // Sockets count from 1 here: socket 1 gives channels 1 and 2, and socket 3 gives 5 for valve a
    // and 6 for valve b. The socket number is not range-checked.
    const int channel = first ? 2 * socket - 1 : 2 * socket;
    storedAndSend(cmd::gen3ValveChannel(boardKey, channel, on));
}

// none is a given value, unlike an absent field, so the merge overwrites the type with it. The
// notification is called directly because storedAndSend would need a command.
void Gen3Board::forgetSocketType(const Location& location) {
    storeSocket(location, {.configuredAs = ValveDriverType::none});
    _board.notifySettings(false);
}

// ---- Closed-loop controls -----------------------------------------------------------------

Gen3ClosedLoopState Gen3Board::control(const Location& location) const {
    return storedOr(_board.mutableGen3State().controls, location);
}

// Merges like storeChannel, but a new entry starts from the closed-loop defaults. Storing only a
// target of 50 therefore leaves kp 0, ki 0.06, hysteresis 5 and the loop disabled.
void Gen3Board::storeControl(const Location& location, const Gen3ClosedLoopUpdate& update) {
    Gen3ClosedLoopState& state = _board.mutableGen3State().controls[location];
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

// The target, gains, hysteresis and enabled flag stored under the earlier type are kept.
void Gen3Board::setControlType(const Location& location, ControlType type) {
    storeControl(location, {.type = type});
    storedAndSend(cmd::gen3ControlType(location, type));
}

void Gen3Board::setControlTarget(const Location& location, double target) {
    storeControl(location, {.target = target});
    storedAndSend(cmd::gen3Target(location, target));
}

void Gen3Board::setControlGain(const Location& location, GainTerm term, double gain) {
    // Starts with every field absent, so the two gains not named by term survive the merge. With
    // kp 1.5 stored, setting the integral gain to 0.2 leaves kp at 1.5.
    Gen3ClosedLoopUpdate update;
    switch (term) {
        case GainTerm::proportional:
            update.kp = gain;
            break;
        case GainTerm::integral:
            update.ki = gain;
            break;
        case GainTerm::derivative:
            update.kd = gain;
            break;
    }
    storeControl(location, update);
    storedAndSend(cmd::gen3Gain(location, term, gain));
}

void Gen3Board::setControlHysteresis(const Location& location, int percent) {
    storeControl(location, {.hysteresis = percent});
    storedAndSend(cmd::gen3Hysteresis(location, percent));
}

void Gen3Board::switchControl(const Location& location, bool on) {
    storeControl(location, {.enabled = on});
    storedAndSend(cmd::gen3Regulation(location, on));
}

std::optional<int> Gen3Board::doseDone(const Location& location) const {
    const auto& done = _board.mutableGen3State().doseDone;
    auto it = done.find(location);
    return it != done.end() ? std::optional(it->second) : std::nullopt;
}

void Gen3Board::clearDoseDone(const Location& location) {
    // erase returns how many entries it removed, so clearing a dose that is not there notifies
    // nobody.
    if (_board.mutableGen3State().doseDone.erase(location) > 0) {
        _board.notifySettings();
    }
}

// ---- Sensors ------------------------------------------------------------------------------

bool Gen3Board::sensorSelected(const Location& location, SensorType sensor) const {
    return flagOf(_board.mutableGen3State().selected, location, sensor);
}

bool Gen3Board::sensorCharted(const Location& location, SensorType sensor) const {
    return flagOf(_board.mutableGen3State().charted, location, sensor);
}

// Switching off stores false and keeps the entry. This sends nothing to the board, so the undo
// callback can use it too.
void Gen3Board::storeSensorSelected(const Location& location, SensorType sensor, bool on) {
    _board.mutableGen3State().selected[location].insertOrAssign(sensor, on);
    _board.notifySettings();
}

void Gen3Board::setSensorCharted(const Location& location, SensorType sensor, bool on) {
    _board.mutableGen3State().charted[location].insertOrAssign(sensor, on);
    _board.notifySettings();
}

// was is read when the callback is made, not when it runs. location is copied so the callback can
// outlive the caller's argument, but this is a plain pointer, so the Gen3Board must still exist
// when it runs. A sensor that had no entry gets an explicit false.
std::function<void()> Gen3Board::selectionUndo(const Location& location, SensorType sensor) {
    return [this, location, sensor, was = sensorSelected(location, sensor)] {
        storeSensorSelected(location, sensor, was);
    };
}

void Gen3Board::switchSensor(const Location& location, SensorType sensor, bool on) {
    // Must come before the store below, otherwise the callback would capture the new value and
    // restore nothing.
    auto undo = selectionUndo(location, sensor);
    storeSensorSelected(location, sensor, on);
    _board.send(cmd::gen3SensorStream(location, sensor, on), std::move(undo));
}

void Gen3Board::resumeSensor(const Location& location, SensorType sensor) {
    auto undo = selectionUndo(location, sensor);
    storeSensorSelected(location, sensor, true);
    // For these two the command names only the location, not the sensor. Just the selection of the
    // sensor passed in is stored and undone; the other one's flag is left alone.
    const bool sharedSwitch = sensor == SensorType::co2 || sensor == SensorType::voc;
    _board.send(sharedSwitch ? cmd::gen3SensorRestore(location)
                             : cmd::gen3SensorStream(location, sensor, true),
                std::move(undo));
}

// Sends no command and does not call notifySettings itself. Pump channels, sockets and control
// loops keep their state.
void Gen3Board::clearSensors() {
    Gen3State& state = _board.mutableGen3State();
    _board.clearReadings();
    state.selected.clear();
    state.charted.clear();
}

const ReadingList* Gen3Board::readings(const Location& location, SensorType sensor) const {
    return _board.readings({location, sensor});
}

// Uses the same location and sensor pair as readings(), so what is added here is found there.
void Gen3Board::addReading(const Location& location, SensorType sensor, TimeSeriesReading reading) {
    _board.storeReading({location, sensor}, reading);
}

}  // namespace pravik
