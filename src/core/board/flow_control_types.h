#pragma once

#include <span>

#include <QString>

namespace pravik {

// One closed-loop mode a generation-2 board runs by itself: the sensor it regulates on, the
// driver slot it takes from the pumps and the unit of its target. The command that selects it is
// in link/commands.h (cmd::gen2ControlType).
struct FlowControlType {
    const char* name;    // what the flow control page lists and the session file stores
    const char* sensor;  // generation-2 sensor name; null for "None"
    int reservedSlot;    // 4: the channel-5 driver, 5: the zx-Driver; 0 for "None"
    const char* unit;    // of the target value, UTF-8
};

inline constexpr char kFlowControlNone[] = "None";
// Slot numbers of the driver modules the controller can take over.
inline constexpr int kChannel5DriverSlot = 4;
inline constexpr int kZxDriverSlot = 5;

// In the order the page offers them.
inline constexpr FlowControlType kFlowControlTypes[] = {
    {kFlowControlNone, nullptr, 0, "µl/min"},
    {"Low Flow Control", "LiquidFlowRate", kChannel5DriverSlot, "µl/min"},
    {"High Flow Control", "LiquidFlowRate", kZxDriverSlot, "µl/min"},
    {"Pressure Driven Flow", "LiquidFlowRate", kChannel5DriverSlot, "µl/min"},
    {"Volume Dispensing", "LiquidFlowRate", kChannel5DriverSlot, "µl"},
    {"Dynamic Pressure Control", "Pressure", kChannel5DriverSlot, "mbar"},
    {"Static Pressure Control", "Pressure", kChannel5DriverSlot, "mbar"},
    {"Gas Flow Control", "GasFlowRate", kChannel5DriverSlot, "sccm"},
};

[[nodiscard]] inline const FlowControlType* flowControlType(const QString& name) {
    for (const FlowControlType& type : kFlowControlTypes) {
        if (name == QLatin1String(type.name)) {
            return &type;
        }
    }
    return nullptr;
}

}  // namespace pravik
