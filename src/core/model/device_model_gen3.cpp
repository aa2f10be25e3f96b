#include "model/device_model.h"

namespace pravik {

namespace {

// Removes every entry of a port: keys are "port|location", so COM1 never takes COM10's.
template <typename Map>
void eraseKeysOfPort(Map& map, const QString& port) {
    const QString prefix = port + QLatin1Char('|');
    for (auto it = map.begin(); it != map.end();) {
        if (it->first.startsWith(prefix)) {
            it = map.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace

V3ChannelState& DeviceModel::getV3ChannelState(const QString& port, const QString& location,
                                               double defaultVoltage) {
    auto [it, inserted] = _v3ChannelStates.try_emplace(v3Key(port, location));
    if (inserted) {
        it->second = V3ChannelState{defaultVoltage, 100.0, QStringLiteral("0"), false};
    }
    return it->second;
}

void DeviceModel::updateV3ChannelState(const QString& port, const QString& location,
                                       const V3ChannelUpdate& update) {
    // A record made here takes zeros, not the page defaults, for what the update does not give.
    V3ChannelState& state = _v3ChannelStates[v3Key(port, location)];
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
    eraseKeysOfPort(_v3ChannelStates, port);
}

V3ValveSocketState& DeviceModel::getV3ValveSocketState(const QString& port, const QString& socket) {
    return _v3ValveSocketStates[v3Key(port, socket)];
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
    return _v3RegulanePlusStates[v3Key(port, channel)];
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
    auto it = _v3DoseDone.find(v3Key(port, channel));
    if (it == _v3DoseDone.end()) {
        return std::nullopt;
    }
    return it->second;
}

void DeviceModel::clearV3DoseDone(const QString& port, const QString& channel) {
    if (_v3DoseDone.erase(v3Key(port, channel)) > 0) {
        notifyListeners();
    }
}

}  // namespace pravik
