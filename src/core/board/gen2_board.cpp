/*
 * Keeps a generation-2 board's pump, valve, sensor and flow control settings in the state reached
 * through Board, and turns changes into commands. The store methods change that state and notify;
 * the set and switch methods store first and then send. Reads fall back to defaults without
 * writing them. Choosing a flow control type that needs a sensor is spread over time: the sensor
 * is switched on first, and the type's command follows when a timer fires.
 */
#include "board/gen2_board.h"

#include "board/board.h"
#include "link/commands.h"
#include "platform/log_categories.h"

namespace pravik {

namespace {

// Frequencies and signal shapes go by group, three of them; voltages and on/off states go by
// channel, six of them. Both are indexed from 0.
const std::vector<double> kDefaultFrequencies{100.0, 100.0, 100.0};
// Channel 5 sits on a smaller driver module, hence its lower default amplitude.
const std::vector<double> kDefaultVoltages{250.0, 250.0, 250.0, 250.0, 150.0, 250.0};
const std::vector<bool> kDefaultStates(6, false);
const std::vector<SignalShape> kDefaultSignalShapes(3, SignalShape::sine);

QString yesNo(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Reads the stored list if there is one, else the defaults. An index outside the list gives T{},
// so 0.0 or false. The two lists are not merged: with only three voltages stored, index 4 gives
// 0.0, not the default 150.0.
template <typename T>
T at(const std::optional<std::vector<T>>& stored, const std::vector<T>& defaults, int index) {
    const auto& list = stored ? *stored : defaults;
    return index >= 0 && static_cast<std::size_t>(index) < list.size()
               ? list[static_cast<std::size_t>(index)]
               : T{};
}

// Overwrites an existing entry and never grows the list. The false for an index out of range lets
// the store methods skip the notification.
template <typename T>
bool put(std::vector<T>& list, int index, T value) {
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return false;
    }
    list[static_cast<std::size_t>(index)] = value;
    return true;
}

}  // namespace

Gen2Board::Gen2Board(Board& board) : _board(board) {
    // The timer is both sender and context object, so the connection ends when the timer is
    // destroyed.
    QObject::connect(&_chosenTypeWait, &ClockTimer::timeout, &_chosenTypeWait,
                     [this] { sendChosenType(); });
}

// ---- Pumps --------------------------------------------------------------------------------

DeviceParameters& Gen2Board::parameters() {
    // Fills in missing lists before a write, so that put has an entry to change and its neighbours
    // keep their defaults: a first storeFrequency(1, 50.0) leaves 100, 50, 100. The default
    // voltages and states become stored by the same call, and hasPumpParameters is true from then
    // on. Signal shapes are not filled here; storeSignalShape does that itself.
    DeviceParameters& params = _board.mutableGen2State().parameters;
    if (!params.frequencies) {
        params.frequencies = kDefaultFrequencies;
    }
    if (!params.voltages) {
        params.voltages = kDefaultVoltages;
    }
    if (!params.states) {
        params.states = kDefaultStates;
    }
    return params;
}

double Gen2Board::frequency(int group) const {
    return at(_board.mutableGen2State().parameters.frequencies, kDefaultFrequencies, group);
}

double Gen2Board::amplitude(int channel) const {
    return at(_board.mutableGen2State().parameters.voltages, kDefaultVoltages, channel);
}

bool Gen2Board::pumpOn(int channel) const {
    return at(_board.mutableGen2State().parameters.states, kDefaultStates, channel);
}

std::optional<SignalShape> Gen2Board::signalShape(int group) const {
    const auto& stored = _board.mutableGen2State().parameters.signalShapes;
    const std::vector<SignalShape>& shapes = stored ? *stored : kDefaultSignalShapes;
    // Not done through at, whose T{} could pass for a stored shape; a group out of range gives no
    // value instead.
    if (group < 0 || static_cast<std::size_t>(group) >= shapes.size()) {
        return std::nullopt;
    }
    return shapes[static_cast<std::size_t>(group)];
}

DeviceParameters Gen2Board::defaults() {
    return {kDefaultFrequencies, kDefaultVoltages, kDefaultStates, kDefaultSignalShapes};
}

DeviceParameters Gen2Board::pumpParameters() const {
    // Works on a copy: the result has all four lists, while the board's state keeps its gaps and
    // hasPumpParameters its answer.
    DeviceParameters params = _board.mutableGen2State().parameters;
    params.frequencies = params.frequencies.value_or(kDefaultFrequencies);
    params.voltages = params.voltages.value_or(kDefaultVoltages);
    params.states = params.states.value_or(kDefaultStates);
    params.signalShapes = params.signalShapes.value_or(kDefaultSignalShapes);
    return params;
}

bool Gen2Board::hasPumpParameters() const {
    const DeviceParameters& params = _board.mutableGen2State().parameters;
    // Tests whether a list is stored, not what it holds, so stored values equal to the defaults
    // count too.
    return params.frequencies || params.voltages || params.states || params.signalShapes;
}

void Gen2Board::storeFrequency(int group, double hertz) {
    if (put(*parameters().frequencies, group, hertz)) {
        _board.notifySettings();
    }
}

void Gen2Board::storeAmplitude(int channel, double volts) {
    if (put(*parameters().voltages, channel, volts)) {
        _board.notifySettings();
    }
}

void Gen2Board::storePumpOn(int channel, bool on) {
    if (put(*parameters().states, channel, on)) {
        _board.notifySettings();
    }
}

void Gen2Board::storeSignalShape(int group, SignalShape shape) {
    auto& shapes = _board.mutableGen2State().parameters.signalShapes;
    if (!shapes) {
        shapes = kDefaultSignalShapes;
    }
    if (put(*shapes, group, shape)) {
        _board.notifySettings();
    }
}

void Gen2Board::setPumpFrequency(int group, double hertz) {
    storeFrequency(group, hertz);
    _board.send(cmd::gen2Frequency(group, hertz));
}

void Gen2Board::setPumpAmplitude(int channel, double volts) {
    storeAmplitude(channel, volts);
    // The amplitude command is also what switches a pump on (see switchPump), so sending it for a
    // pump that is off would start it. The stored value goes out at the next switch-on instead.
    if (pumpOn(channel)) {
        _board.send(cmd::gen2Amplitude(channel + 1, volts));
    }
}

void Gen2Board::switchPump(int channel, bool on) {
    storePumpOn(channel, on);
    // Switching on means sending the stored amplitude, 250 by default or 150 for channel index 4.
    // Commands count channels from 1, so index 4 goes out as 5.
    _board.send(on ? cmd::gen2Amplitude(channel + 1, amplitude(channel))
                   : cmd::gen2PumpOff(channel + 1));
}

void Gen2Board::setPumpSignalShape(int group, SignalShape shape) {
    storeSignalShape(group, shape);
    _board.send(cmd::gen2SignalShape(group, shape));
}

// ---- Valves -------------------------------------------------------------------------------

ValveSettings& Gen2Board::valves() {
    // Creates the settings on first use, for writers. The readers valveType and valveStates handle
    // missing settings themselves and create nothing.
    auto& valves = _board.mutableGen2State().valves;
    if (!valves) {
        valves = ValveSettings{};
    }
    return *valves;
}

ValveDriverType Gen2Board::valveType() const {
    const auto& valves = _board.mutableGen2State().valves;
    return valves ? valves->selectedValveType : ValveDriverType::none;
}

std::vector<bool> Gen2Board::valveStates() const {
    const auto& valves = _board.mutableGen2State().valves;
    return valves ? valves->valveStates : ValveSettings{}.valveStates;
}

void Gen2Board::setValveType(ValveDriverType type) {
    valves().selectedValveType = type;
    debugLine(lcModel(), QStringLiteral("Updated valve type for %1 to %2")
                             .arg(_board.port(), gen2ValveTypeName(type)));
    _board.notifySettings();
}

void Gen2Board::storeValveState(int valve, bool open) {
    // A valve outside the list ends here, with neither a log line nor a notification.
    if (!put(valves().valveStates, valve, open)) {
        return;
    }
    debugLine(lcModel(), QStringLiteral("Updated valve %1 state for %2 to %3")
                             .arg(valve)
                             .arg(_board.port(), yesNo(open)));
    _board.notifySettings();
}

void Gen2Board::switchValve(int valve, bool open) {
    storeValveState(valve, open);
    // Valves count from 0 in the state and from 1 in the command.
    _board.send(cmd::gen2Valve(valve + 1, open));
}

void Gen2Board::switchBistableValve(bool open) {
    // The bistable valve has no entry of its own: it shares entry 0 with the first ordinary valve.
    storeValveState(0, open);
    _board.send(cmd::gen2BistableValve(open));
}

// ---- Sensors ------------------------------------------------------------------------------

bool Gen2Board::sensorOn(Gen2Sensor sensor) const {
    const bool* value = _board.mutableGen2State().sensorSelected.get(sensor);
    // A sensor without an entry and one stored as false both read as off.
    return value != nullptr && *value;
}

void Gen2Board::storeSensorOn(Gen2Sensor sensor, bool on) {
    _board.mutableGen2State().sensorSelected.insertOrAssign(sensor, on);
    _board.notifySettings();
}

std::vector<Gen2Sensor> Gen2Board::activeSensors() const {
    std::vector<Gen2Sensor> active;
    for (const auto& [sensor, on] : _board.mutableGen2State().sensorSelected) {
        if (on) {
            active.push_back(sensor);
        }
    }
    return active;
}

const ReadingList* Gen2Board::readings(Gen2Sensor sensor) const {
    return _board.readings(series(sensor));
}

void Gen2Board::addReading(Gen2Sensor sensor, TimeSeriesReading reading) {
    _board.storeReading(series(sensor), reading);
}

void Gen2Board::clearSensor(Gen2Sensor sensor) {
    // With no readings on the board at all, the selection is left as it stands too.
    if (_board.readings().empty()) {
        return;
    }
    // The emptied list stays, as the sensor's entry.
    _board.clearReadings(series(sensor));
    // Without its entry the sensor reads as off in sensorOn and is left out of activeSensors.
    _board.mutableGen2State().sensorSelected.remove(sensor);
    _board.notifySettings();
}

void Gen2Board::switchSensor(Gen2Sensor sensor, bool on) {
    // Must be read before storeSensorOn overwrites it: the callback given to send uses it to put
    // the earlier choice back. Readings emptied by clearSensor do not come back with it.
    const bool wasOn = sensorOn(sensor);
    storeSensorOn(sensor, on);
    if (!on) {
        clearSensor(sensor);
    }
    _board.send(cmd::gen2SensorStream(sensor, on),
                [this, sensor, wasOn] { storeSensorOn(sensor, wasOn); });
}

// ---- Flow control -------------------------------------------------------------------------

FlowControlView Gen2Board::flowControl() const {
    const FlowControlSettings& stored = _board.mutableGen2State().flowControl;
    FlowControlView view;
    view.type = stored.type;
    // Whatever was never stored keeps the value FlowControlView starts with, here and for the
    // fields below.
    view.target = stored.targetFlowRate.value_or(view.target);
    view.running = stored.dosing.value_or(view.running);
    view.kp = stored.kp.value_or(view.kp);
    view.ki = stored.ki.value_or(view.ki);
    view.kd = stored.kd.value_or(view.kd);
    view.reservedSlots = stored.inUseChannels;
    return view;
}

void Gen2Board::storeFlowControlType(ControlType type) {
    _board.mutableGen2State().flowControl.type = type;
    _board.notifySettings();
}

void Gen2Board::storeFlowControlTarget(int target) {
    _board.mutableGen2State().flowControl.targetFlowRate = target;
    _board.notifySettings();
}

void Gen2Board::storeFlowControlGains(std::optional<double> kp, std::optional<double> ki,
                                      std::optional<double> kd) {
    FlowControlSettings& settings = _board.mutableGen2State().flowControl;
    // A gain that is not given stays as it was, so one can be changed alone. Each given gain
    // notifies separately.
    for (auto [stored, given] :
         {std::pair{&settings.kp, kp}, std::pair{&settings.ki, ki}, std::pair{&settings.kd, kd}}) {
        if (given) {
            *stored = given;
            _board.notifySettings();
        }
    }
}

void Gen2Board::storeFlowControlRunning(bool on) {
    _board.mutableGen2State().flowControl.dosing = on;
    _board.notifySettings();
}

void Gen2Board::reserveSlot(int slot) {
    _board.mutableGen2State().flowControl.inUseChannels.insert(slot);
    _board.notifySettings();
}

void Gen2Board::releaseSlot(int slot) {
    _board.mutableGen2State().flowControl.inUseChannels.remove(slot);
    _board.notifySettings();
}

void Gen2Board::chooseFlowControlType(ControlType type) {
    const FlowControlType& chosen = flowControlType(type);
    // An earlier choice still waiting for its sensor would reach the board after this one and
    // leave it regulating on a type the page no longer shows.
    if (!_chosenTypeWait.isActive()) {
        // Read before the new type is stored, and only when no choice is waiting. If the user
        // picks A and then B within the wait, this still holds the type from before A, so
        // withdrawing B does not bring back A, which was never sent.
        _typeBeforeChoice = _board.gen2State().flowControl.type;
    }
    // Has to follow the isActive check above, which it would otherwise make false.
    _chosenTypeWait.stop();
    storeFlowControlType(type);
    if (!chosen.sensor) {
        // Stopping the controller leaves the sensors streaming: other pages may be showing them.
        _board.send(cmd::gen2ControlType(type));
        // Frees both slots, whichever of them the earlier type had reserved.
        releaseSlot(kChannel5DriverSlot);
        releaseSlot(kZxDriverSlot);
        return;
    }
    // A sensor that already streams is not switched on again, though the wait below runs all the
    // same.
    if (!sensorOn(*chosen.sensor)) {
        storeSensorOn(*chosen.sensor, true);
        _board.send(cmd::gen2SensorStream(*chosen.sensor, true),
                    [this, sensor = *chosen.sensor] { storeSensorOn(sensor, false); });
    }
    // The board must be streaming the sensor before it is told to regulate on it. The wait goes
    // with the board: a board that went away meanwhile gets nothing sent and no slots reserved.
    _chosenType = type;
    // Kept for withdrawChosenType, since the caller's scope may have ended by the time that runs.
    _chosenTypeSource = CommandSourceScope::current();
    _chosenTypeWait.start(kFlowControlTypeDelay);
}

// Cancels a choice whose command has not gone out yet and hands the caller that command with its
// source; no value if none is waiting. The type goes back to the one before the choice. Slots need
// no undoing, as they change only once the command is sent, and a sensor switched on for the
// choice stays on.
std::optional<std::pair<QString, CommandSource>> Gen2Board::withdrawChosenType() {
    if (!_chosenTypeWait.isActive()) {
        return std::nullopt;
    }
    _chosenTypeWait.stop();
    _board.mutableGen2State().flowControl.type = _typeBeforeChoice;
    _board.notifySettings();
    return std::pair{cmd::gen2ControlType(_chosenType), _chosenTypeSource};
}

void Gen2Board::sendChosenType() {
    if (!_board.isOpen()) {
        return;
    }
    // Only a type with a sensor starts the wait, so the type looked up here is never one that
    // stops the controller.
    const int reserved = flowControlType(_chosenType).reservedSlot;
    _board.send(cmd::gen2ControlType(_chosenType));
    reserveSlot(reserved);
    // The earlier type may have held the other slot. Going from a type on slot 5 to one on slot 4
    // reserves 4 and frees 5.
    releaseSlot(reserved == kZxDriverSlot ? kChannel5DriverSlot : kZxDriverSlot);
}

void Gen2Board::setFlowControlTarget(int target) {
    storeFlowControlTarget(target);
    _board.send(cmd::gen2Target(target));
}

void Gen2Board::setFlowControlGains(double kp, double ki, double kd) {
    storeFlowControlGains(kp, ki, kd);
    // Each term has its own command, so a change of one gain through here sends all three.
    _board.send(cmd::gen2Gain(GainTerm::proportional, kp));
    _board.send(cmd::gen2Gain(GainTerm::integral, ki));
    _board.send(cmd::gen2Gain(GainTerm::derivative, kd));
}

void Gen2Board::switchFlowControl(bool on) {
    storeFlowControlRunning(on);
    // Only starts or stops the regulation; type, target and gains go out through their own methods
    // and are not repeated here.
    _board.send(on ? QLatin1String(cmd::kGen2StartRegulation)
                   : QLatin1String(cmd::kGen2StopRegulation));
}

}  // namespace pravik
