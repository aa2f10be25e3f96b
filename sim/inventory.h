#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pravik::sim {

enum class Driver { None, Mini, Max, Std };

// One enumeration for both generations: the generation-2 board has analog inputs 1 to 3 and a
// thermal conductivity sensor that the modular board does not know.
enum class Sensor { Flow, Pressure, Gas, Analog, Co2, Voc, Analog1, Analog2, Analog3, Thermal };

struct ScaleChannel {
    Driver driver = Driver::None;
    std::vector<Sensor> sensors;
};

// What a generation-3 board has plugged in. Board numbers are the digits after the board's
// two-letter kind; channels and sockets are counted from 1 in the order of the block.
struct Inventory {
    std::vector<std::string> lines;  // the block as the board sends it
    std::vector<Driver> baseDrivers;
    std::vector<Sensor> baseSensors;
    std::map<int, std::vector<ScaleChannel>> scaleBoards;
    std::map<int, std::vector<bool>> switchBoards;
    std::map<int, std::vector<std::vector<Sensor>>> senseBoards;
};

[[nodiscard]] bool hasSensor(const std::vector<Sensor>& sensors, Sensor sensor);

// Reads an inventory block. Returns no inventory (and a reason in `error`) when the text is not a
// block the board could send: it must start with "OK: EXTs=", end with "OK: END" and have a base
// line.
[[nodiscard]] std::optional<Inventory> parseInventory(std::string_view text, std::string* error);

// A base board with a zx-Minidriver and a zx-Maxdriver, a scale, a switch and a sense extension.
[[nodiscard]] const Inventory& demoInventory();

}  // namespace pravik::sim
