#include "model/device_model.h"

namespace pravik {

// The port-addressed operations forward to the board on the port; without one they do nothing
// and reads give the defaults, so a view refreshing after its board closed creates nothing.

V3ChannelState DeviceModel::getV3ChannelState(const QString& port, const QString& location,
                                              double defaultVoltage) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr ? gen3->channelOr(location, defaultVoltage)
                           : V3ChannelState{defaultVoltage, 100.0, QStringLiteral("0"), false};
}

bool DeviceModel::hasV3ChannelState(const QString& port, const QString& location) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr && gen3->channel(location).has_value();
}

void DeviceModel::updateV3ChannelState(const QString& port, const QString& location,
                                       const V3ChannelUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeChannel(location, update);
    }
}

void DeviceModel::clearV3ChannelStates(const QString& port) {
    if (Board* board = find(port)) {
        board->gen3State().channels.clear();
    }
}

V3ValveSocketState DeviceModel::getV3ValveSocketState(const QString& port,
                                                      const QString& socket) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr ? gen3->socket(socket) : V3ValveSocketState{};
}

void DeviceModel::updateV3ValveSocketState(const QString& port, const QString& socket,
                                           const V3ValveSocketUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeSocket(socket, update);
    }
}

V3RegulanePlusState DeviceModel::getV3RegulanePlusState(const QString& port,
                                                        const QString& channel) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr ? gen3->control(channel) : V3RegulanePlusState{};
}

void DeviceModel::updateV3RegulanePlusState(const QString& port, const QString& channel,
                                            const V3RegulanePlusUpdate& update) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeControl(channel, update);
    }
}

std::optional<int> DeviceModel::getV3DoseDoneVolume(const QString& port,
                                                    const QString& channel) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr ? gen3->doseDone(channel) : std::nullopt;
}

void DeviceModel::clearV3DoseDone(const QString& port, const QString& channel) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->clearDoseDone(channel);
    }
}

// ---- What the user does -------------------------------------------------------------------

void DeviceModel::setV3PumpVoltage(const QString& port, const QString& prefix, double volts) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setPumpVoltage(prefix, volts);
    }
}

void DeviceModel::setV3PumpFrequency(const QString& port, const QString& prefix, double hertz) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setPumpFrequency(prefix, hertz);
    }
}

void DeviceModel::setV3PumpSignalShape(const QString& port, const QString& prefix,
                                       const QString& shape) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setPumpSignalShape(prefix, shape);
    }
}

void DeviceModel::switchV3Pump(const QString& port, const QString& prefix, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchPump(prefix, on);
    }
}

void DeviceModel::configureV3Socket(const QString& port, const QString& socket,
                                    ValveDriverType type) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->configureSocket(socket, type);
    }
}

void DeviceModel::switchV3SocketValve(const QString& port, const QString& socket, char valve,
                                      bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchSocketValve(socket, valve, on);
    }
}

void DeviceModel::switchV3BistableValve(const QString& port, const QString& socket, bool open) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchBistableValve(socket, open);
    }
}

void DeviceModel::switchV3ValveChannel(const QString& port, const QString& boardKey, int socket,
                                       char valve, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchValveChannel(boardKey, socket, valve, on);
    }
}

void DeviceModel::forgetV3SocketType(const QString& port, const QString& socket) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->forgetSocketType(socket);
    }
}

void DeviceModel::setV3ControlType(const QString& port, const QString& prefix, int type) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlType(prefix, type);
    }
}

void DeviceModel::setV3ControlTarget(const QString& port, const QString& prefix, double target) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlTarget(prefix, target);
    }
}

void DeviceModel::setV3ControlGain(const QString& port, const QString& prefix, char term,
                                   double gain) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlGain(prefix, term, gain);
    }
}

void DeviceModel::setV3ControlHysteresis(const QString& port, const QString& prefix, int percent) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setControlHysteresis(prefix, percent);
    }
}

void DeviceModel::switchV3Control(const QString& port, const QString& prefix, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchControl(prefix, on);
    }
}

}  // namespace pravik
