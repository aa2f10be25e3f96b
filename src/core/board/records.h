#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "inventory/components_overview.h"
#include "inventory/sensor_kinds.h"
#include "inventory/vocabulary.h"
#include "platform/clock.h"

namespace pravik {

// What the program knows of an identified board. A version line creates it with the first three
// fields; the others arrive later on the same connection.
struct DeviceInfo {
    QString deviceType;
    QString customName;
    QString firmwareVersion;
    std::optional<QString> deviceId;
    std::optional<QStringList> components;                 // generation 2: driver module codes
    std::optional<ComponentsOverview> componentsOverview;  // generation 3: inventory

    [[nodiscard]] Generation generation() const { return generationOfType(deviceType); }
    [[nodiscard]] bool isGen3() const { return generation() == Generation::gen3; }
    // The condition a session restore waits for: type known, and for generation 3 the inventory.
    [[nodiscard]] bool isFullyIdentified() const {
        return !deviceType.isEmpty() && (!isGen3() || componentsOverview.has_value());
    }
    // The record as the debug output prints it.
    [[nodiscard]] QString describe() const;
};

// The name shown for a board: its custom name, else a name from its type.
[[nodiscard]] QString displayNameFor(const DeviceInfo* info);

struct SerialLogEntry {
    TimePoint timestamp;
    QString message;
};

// Generation-2 pump parameters of one port. A list is absent until initialised.
struct DeviceParameters {
    std::optional<std::vector<double>> frequencies;        // per driver group (3)
    std::optional<std::vector<double>> voltages;           // per channel (6)
    std::optional<std::vector<bool>> states;               // per channel (6)
    std::optional<std::vector<SignalShape>> signalShapes;  // per driver group (3)
};

struct ValveSettings {
    // The kind of valve the user named; none until chosen.
    ValveDriverType selectedValveType = ValveDriverType::none;
    std::vector<bool> valveStates{false, false};
};

struct Gen3ChannelState {
    double voltage = 0.0;
    double frequency = 0.0;
    SignalShape signalShape = SignalShape::sine;
    bool on = false;
};

struct Gen3ChannelUpdate {
    std::optional<double> voltage{};
    std::optional<double> frequency{};
    std::optional<SignalShape> signalShape{};
    std::optional<bool> on{};
};

struct Gen3ValveSocketState {
    ValveDriverType configuredAs = ValveDriverType::none;
    bool monoA = false;
    bool monoB = false;
    bool biOpen = false;
    // Whether biOpen was ever set (switched, restored, told): a bistable valve holds whatever
    // position it had, which the board does not report, so until then it is unknown.
    bool biKnown = false;
};

struct Gen3ValveSocketUpdate {
    std::optional<ValveDriverType> configuredAs{};
    std::optional<bool> monoA{};
    std::optional<bool> monoB{};
    std::optional<bool> biOpen{};
};

struct Gen3ClosedLoopState {
    ControlType type = ControlType::none;
    double target = 0.0;
    double kp = 0.0;
    double ki = 0.06;
    double kd = 0.0;
    int hysteresis = 5;
    bool enabled = false;
};

struct Gen3ClosedLoopUpdate {
    std::optional<ControlType> type{};
    std::optional<double> target{};
    std::optional<double> kp{};
    std::optional<double> ki{};
    std::optional<double> kd{};
    std::optional<int> hysteresis{};
    std::optional<bool> enabled{};
};

}  // namespace pravik
