#include "inventory/locations.h"
#include "link/commands.h"
#include "model/device_model.h"

namespace pravik {

V3ChannelState& DeviceModel::getV3ChannelState(const QString& port, const QString& location,
                                               double defaultVoltage) {
    auto [it, inserted] = board(port).gen3.channels.try_emplace(location);
    if (inserted) {
        it->second = V3ChannelState{defaultVoltage, 100.0, QStringLiteral("0"), false};
    }
    return it->second;
}

bool DeviceModel::hasV3ChannelState(const QString& port, const QString& location) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && record->gen3.channels.contains(location);
}

void DeviceModel::updateV3ChannelState(const QString& port, const QString& location,
                                       const V3ChannelUpdate& update) {
    // A record made here takes zeros, not the page defaults, for what the update does not give.
    V3ChannelState& state = board(port).gen3.channels[location];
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

void DeviceModel::clearV3ChannelStates(const QString& port) {
    if (BoardRecord* record = findBoard(port)) {
        record->gen3.channels.clear();
    }
}

V3ValveSocketState& DeviceModel::getV3ValveSocketState(const QString& port, const QString& socket) {
    return board(port).gen3.sockets[socket];
}

void DeviceModel::updateV3ValveSocketState(const QString& port, const QString& socket,
                                           const V3ValveSocketUpdate& update) {
    V3ValveSocketState& state = getV3ValveSocketState(port, socket);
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

V3RegulanePlusState& DeviceModel::getV3RegulanePlusState(const QString& port,
                                                         const QString& channel) {
    return board(port).gen3.controls[channel];
}

void DeviceModel::updateV3RegulanePlusState(const QString& port, const QString& channel,
                                            const V3RegulanePlusUpdate& update) {
    V3RegulanePlusState& state = getV3RegulanePlusState(port, channel);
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

std::optional<int> DeviceModel::getV3DoseDoneVolume(const QString& port,
                                                    const QString& channel) const {
    const BoardRecord* record = findBoard(port);
    if (record == nullptr) {
        return std::nullopt;
    }
    auto it = record->gen3.doseDone.find(channel);
    if (it == record->gen3.doseDone.end()) {
        return std::nullopt;
    }
    return it->second;
}

void DeviceModel::clearV3DoseDone(const QString& port, const QString& channel) {
    BoardRecord* record = findBoard(port);
    if (record != nullptr && record->gen3.doseDone.erase(channel) > 0) {
        notifySettings(port);
    }
}

// ---- What the user does -------------------------------------------------------------------

void DeviceModel::storedAndSend(const QString& port, const QString& command) {
    emit boardSettingsChanged(port);
    sendCommand(port, command);
}

void DeviceModel::setV3PumpVoltage(const QString& port, const QString& prefix, double volts) {
    updateV3ChannelState(port, prefix, {.voltage = volts});
    storedAndSend(port, cmd::v3PumpVoltage(prefix, volts));
}

void DeviceModel::setV3PumpFrequency(const QString& port, const QString& prefix, double hertz) {
    updateV3ChannelState(port, prefix, {.frequency = hertz});
    storedAndSend(port, cmd::v3PumpFrequency(prefix, hertz));
}

void DeviceModel::setV3PumpSignalShape(const QString& port, const QString& prefix,
                                       const QString& shape) {
    updateV3ChannelState(port, prefix, {.signalShape = shape});
    storedAndSend(port, cmd::v3PumpShape(prefix, shape));
}

void DeviceModel::switchV3Pump(const QString& port, const QString& prefix, bool on) {
    updateV3ChannelState(port, prefix, {.on = on});
    storedAndSend(port, cmd::v3PumpSwitch(prefix, on));
}

void DeviceModel::configureV3Socket(const QString& port, const QString& socket,
                                    ValveDriverType type) {
    updateV3ValveSocketState(port, socket, {.configuredAs = type});
    storedAndSend(port, cmd::v3SocketType(socket, type));
}

void DeviceModel::switchV3SocketValve(const QString& port, const QString& socket, char valve,
                                      bool on) {
    if (valve == 'A') {
        updateV3ValveSocketState(port, socket, {.monoA = on});
    } else {
        updateV3ValveSocketState(port, socket, {.monoB = on});
    }
    storedAndSend(port, cmd::v3SocketValve(socket, valve, on));
}

void DeviceModel::switchV3BistableValve(const QString& port, const QString& socket, bool open) {
    updateV3ValveSocketState(port, socket, {.biOpen = open});
    storedAndSend(port, cmd::v3Bistable(socket, open));
}

void DeviceModel::switchV3ValveChannel(const QString& port, const QString& boardKey, int socket,
                                       char valve, bool on) {
    const QString address = location::valveSocket(boardKey, socket);
    if (valve == 'A') {
        updateV3ValveSocketState(port, address, {.monoA = on});
    } else {
        updateV3ValveSocketState(port, address, {.monoB = on});
    }
    const int channel = valve == 'A' ? 2 * socket - 1 : 2 * socket;
    storedAndSend(port, cmd::v3ValveChannel(boardKey, channel, on));
}

void DeviceModel::forgetV3SocketType(const QString& port, const QString& socket) {
    updateV3ValveSocketState(port, socket, {.configuredAs = ValveDriverType::none});
    emit boardSettingsChanged(port);
}

void DeviceModel::setV3ControlType(const QString& port, const QString& prefix, int type) {
    updateV3RegulanePlusState(port, prefix, {.type = type});
    storedAndSend(port, cmd::v3ControlType(prefix, type));
}

void DeviceModel::setV3ControlTarget(const QString& port, const QString& prefix, double target) {
    updateV3RegulanePlusState(port, prefix, {.target = target});
    storedAndSend(port, cmd::v3Target(prefix, target));
}

void DeviceModel::setV3ControlGain(const QString& port, const QString& prefix, char term,
                                   double gain) {
    V3RegulanePlusUpdate update;
    if (term == 'P') {
        update.kp = gain;
    } else if (term == 'I') {
        update.ki = gain;
    } else {
        update.kd = gain;
    }
    updateV3RegulanePlusState(port, prefix, update);
    storedAndSend(port, cmd::v3Gain(prefix, term, gain));
}

void DeviceModel::setV3ControlHysteresis(const QString& port, const QString& prefix, int percent) {
    updateV3RegulanePlusState(port, prefix, {.hysteresis = percent});
    storedAndSend(port, cmd::v3Hysteresis(prefix, percent));
}

void DeviceModel::switchV3Control(const QString& port, const QString& prefix, bool on) {
    updateV3RegulanePlusState(port, prefix, {.enabled = on});
    storedAndSend(port, cmd::v3Regulation(prefix, on));
}

}  // namespace pravik
