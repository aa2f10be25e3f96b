/*
 * Gives callers that know only a port name access to the gen3 state and commands of the board on
 * it. Each call looks the board up anew and hands the work on, so no board pointer outlives a call
 * and nothing is cached here. The get and update calls read and fill the stored picture of
 * channels, sockets and control loops, while the set, switch and configure calls carry out what
 * the user asks. A session restore uses both: it stores a pump or control loop whole and then
 * steps through its commands.
 */
#include "model/device_model.h"

namespace pravik {

// The port-addressed operations forward to the board on the port; without one they do nothing
// and reads give the defaults, so a view refreshing after its board closed creates nothing.

Gen3ChannelState DeviceModel::getGen3ChannelState(const QString& port, const QString& location,
                                                  double defaultVoltage) const {
    const Gen3Board* gen3 = anyGen3(port);
    // Without a gen3 board the caller's voltage comes back with fixed companions: a query with 0.0
    // gives 0.0 V, a frequency of 100.0, shape "0" and off. A caller that must tell this from a
    // stored state asks hasGen3ChannelState.
    return gen3 != nullptr ? gen3->channelOr(location, defaultVoltage)
                           : Gen3ChannelState{defaultVoltage, 100.0, QStringLiteral("0"), false};
}

bool DeviceModel::hasGen3ChannelState(const QString& port, const QString& location) const {
    const Gen3Board* gen3 = anyGen3(port);
    // False covers both a port without a gen3 board and a location for which the board holds no
    // channel.
    return gen3 != nullptr && gen3->channel(location).has_value();
}

void DeviceModel::updateGen3ChannelState(const QString& port, const QString& location,
                                         const Gen3ChannelUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeChannel(location, update);
    }
}

void DeviceModel::clearGen3ChannelStates(const QString& port) {
    // Goes through find and empties the channel store directly; sockets, control loops and
    // readings keep their state.
    if (Board* board = find(port)) {
        board->gen3State().channels.clear();
    }
}

Gen3ValveSocketState DeviceModel::getGen3ValveSocketState(const QString& port,
                                                          const QString& socket) const {
    const Gen3Board* gen3 = anyGen3(port);
    // The default comes back by value, so a caller cannot tell a missing board from a socket still
    // at its defaults.
    return gen3 != nullptr ? gen3->socket(socket) : Gen3ValveSocketState{};
}

void DeviceModel::updateGen3ValveSocketState(const QString& port, const QString& socket,
                                             const Gen3ValveSocketUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeSocket(socket, update);
    }
}

Gen3RegulanePlusState DeviceModel::getGen3RegulanePlusState(const QString& port,
                                                            const QString& channel) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr ? gen3->control(channel) : Gen3RegulanePlusState{};
}

void DeviceModel::updateGen3RegulanePlusState(const QString& port, const QString& channel,
                                              const Gen3RegulanePlusUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeControl(channel, update);
    }
}

std::optional<int> DeviceModel::getGen3DoseDoneVolume(const QString& port,
                                                      const QString& channel) const {
    const Gen3Board* gen3 = anyGen3(port);
    // Absence is kept apart from a volume of 0: without a gen3 board the result is empty, not
    // zero.
    return gen3 != nullptr ? gen3->doseDone(channel) : std::nullopt;
}

void DeviceModel::clearGen3DoseDone(const QString& port, const QString& channel) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->clearDoseDone(channel);
    }
}

// ---- What the user does -------------------------------------------------------------------

void DeviceModel::setGen3PumpVoltage(const QString& port, const QString& prefix, double volts) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setPumpVoltage(prefix, volts);
    }
}

void DeviceModel::setGen3PumpFrequency(const QString& port, const QString& prefix, double hertz) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setPumpFrequency(prefix, hertz);
    }
}

void DeviceModel::setGen3PumpSignalShape(const QString& port, const QString& prefix,
                                         const QString& shape) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // The shape travels as text, not as a number; the session restore lets through a single
        // digit from "0" to "3".
        gen3->setPumpSignalShape(prefix, shape);
    }
}

void DeviceModel::switchGen3Pump(const QString& port, const QString& prefix, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // The restore calls this last for a pump, after voltage, frequency and shape, so the pump
        // starts with the saved values.
        gen3->switchPump(prefix, on);
    }
}

void DeviceModel::configureGen3Socket(const QString& port, const QString& socket,
                                      ValveDriverType type) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->configureSocket(socket, type);
    }
}

void DeviceModel::switchGen3SocketValve(const QString& port, const QString& socket, char valve,
                                        bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // The valve is chosen by letter; the restore passes 'A' and then 'B', one call each.
        gen3->switchSocketValve(socket, valve, on);
    }
}

void DeviceModel::switchGen3BistableValve(const QString& port, const QString& socket, bool open) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // One flag describes the whole socket here, so no valve letter is needed.
        gen3->switchBistableValve(socket, open);
    }
}

void DeviceModel::switchGen3ValveChannel(const QString& port, const QString& boardKey, int socket,
                                         char valve, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchValveChannel(boardKey, socket, valve, on);
    }
}

void DeviceModel::forgetGen3SocketType(const QString& port, const QString& socket) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->forgetSocketType(socket);
    }
}

void DeviceModel::setGen3ControlType(const QString& port, const QString& prefix, int type) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlType(prefix, type);
    }
}

void DeviceModel::setGen3ControlTarget(const QString& port, const QString& prefix, double target) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlTarget(prefix, target);
    }
}

void DeviceModel::setGen3ControlGain(const QString& port, const QString& prefix, char term,
                                     double gain) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // One term per call: the restore sends 'P', 'I' and 'D' separately, so a full change of
        // gains takes three calls.
        gen3->setControlGain(prefix, term, gain);
    }
}

void DeviceModel::setGen3ControlHysteresis(const QString& port, const QString& prefix,
                                           int percent) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        // The value goes on as given; the restore admits 0 to 100 and sends it for control type 6
        // alone.
        gen3->setControlHysteresis(prefix, percent);
    }
}

void DeviceModel::switchGen3Control(const QString& port, const QString& prefix, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchControl(prefix, on);
    }
}

}  // namespace pravik
