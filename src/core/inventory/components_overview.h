#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "util/ordered_map.h"

namespace pravik {

// Enumerator order is part of the format: positions are the values' indices.
enum class DriverType { minidriver, maxdriver, std, none };
enum class SensorType { flow, pressure, gas, analog, co2, voc };
enum class ValveDriverType { none, monostable, bistable };

[[nodiscard]] QString driverCode(DriverType type);
[[nodiscard]] QString sensorCode(SensorType type);
[[nodiscard]] QString valveDriverTypeName(ValveDriverType type);
// The driver module's product name ("zx-Maxdriver"); "None" for an empty slot.
[[nodiscard]] QString driverLabel(DriverType type);
// The generation-3 sensor name that keys readings and settings ("LiquidFlowRate", "CO2").
[[nodiscard]] QString gen3SensorName(SensorType type);
[[nodiscard]] std::optional<SensorType> gen3SensorTypeFromName(const QString& name);
[[nodiscard]] std::optional<ValveDriverType> valveDriverTypeFromName(const QString& name);

struct MainboardComponents {
    OrderedSet<DriverType> drivers;  // never holds DriverType::none
    OrderedSet<SensorType> sensors;
    bool operator==(const MainboardComponents&) const = default;
};

struct ChannelComponents {
    DriverType driver = DriverType::none;
    OrderedSet<SensorType> sensors;  // empty or one member
    bool operator==(const ChannelComponents&) const = default;
};

struct BoardComponents {
    std::vector<ChannelComponents> channels;
    bool operator==(const BoardComponents&) const = default;
};

struct ValveBoardComponents {
    std::vector<bool> sockets;
    bool operator==(const ValveBoardComponents&) const = default;
};

struct SensorBoardChannel {
    OrderedSet<SensorType> sensors;  // always holds analog
    bool operator==(const SensorBoardChannel&) const = default;
};

struct SensorBoardComponents {
    std::vector<SensorBoardChannel> channels;
    bool operator==(const SensorBoardComponents&) const = default;
};

// The hardware inventory a generation-3 board reports. Board keys are lower case ("sc1", "sw2").
struct ComponentsOverview {
    MainboardComponents mainboard;
    OrderedMap<QString, BoardComponents> scaleBoards;
    OrderedMap<QString, ValveBoardComponents> switchBoards;
    OrderedMap<QString, SensorBoardComponents> senseBoards;
    bool operator==(const ComponentsOverview&) const = default;
};

// Real boards carry a handful of extensions with four channels or sockets each.
inline constexpr std::size_t kMaxInventoryExtensions = 16;
inline constexpr std::size_t kMaxInventoryPositions = 16;

// Parses the captured inventory block; no result when the block has no base board line or holds
// more extensions or positions than any board can.
[[nodiscard]] std::optional<ComponentsOverview> parseComponentsOverview(const QStringList& lines);

[[nodiscard]] DriverType parseDriver(const QString& code);
[[nodiscard]] std::optional<SensorType> parseSensorCode(const QString& code);
[[nodiscard]] OrderedSet<SensorType> parseSensors(const QString& field);
[[nodiscard]] OrderedSet<SensorType> parseChannelSensorField(const QString& field);

// The board number used in addresses: the key without its two kind letters ("sc12" -> "12").
[[nodiscard]] inline QString boardNumber(const QString& boardKey) {
    return boardKey.mid(2);
}

}  // namespace pravik
