#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <variant>

#include "inventory/components_overview.h"

// The vocabularies that name boards and sensors. Each kind is one row, so the line handler, the
// pages, the session file, the logger and the chart all read the same names, letters and units.
namespace pravik {

enum class Generation { gen2, gen3 };

inline constexpr char kTessaro2[] = "Tessaro2";
inline constexpr char kTessaro3[] = "Tessaro3";

// Only "Tessaro3" is generation 3; every other type is driven like a generation-2 board.
[[nodiscard]] Generation generationOfType(QStringView deviceType);
// The name a board goes by until the user renames it: "Cirrex" for generation 3, "Unknown
// device" while the type is unknown, otherwise the type itself.
[[nodiscard]] QString defaultBoardName(const QString& deviceType);

// How a received value becomes an engineering value.
enum class Scaling {
    none,
    thousand,      // flow and pressure arrive in the board's base unit
    twelveBitTo5V  // a 12-bit count on a 5 V scale
};
[[nodiscard]] double applyScaling(Scaling scaling, double value);
// Scaled and rounded to three decimals, exactly what a three-decimal display or CSV cell shows.
[[nodiscard]] double processedValue(Scaling scaling, double value);

// The generation-2 board's sensors, in the order its page lists them.
enum class Gen2Sensor : std::uint8_t {
    liquidFlow,
    pressure,
    gasFlow,
    analog1,
    analog2,
    analog3,
    thermalConductivity,
    voc,
    co2
};

// The sensor of a series: one of the generation-2 board's, or a generation-3 sensor type.
using SensorKey = std::variant<Gen2Sensor, SensorType>;

struct Gen2SensorKind {
    Gen2Sensor sensor;
    const char* name;        // key of selections, readings and the session file
    const char* label;       // what the sensors page shows
    const char* linePrefix;  // value line form, "V="
    const char* streamStem;  // stream switch without ON/OFF, "DF"
    const char* unit;        // "" when the value has none
    Scaling scaling;
};

struct Gen3SensorKind {
    SensorType type;
    const char* inventoryCode;  // letter in the inventory block
    const char* name;           // key of flags, readings and the session file
    const char* label;          // checkbox and chip text
    const char* logLabel;       // CSV column kind
    const char* streamLetters;  // stream switch between "D" and ON/OFF
    const char* lineLetter;     // letter of tagged value lines, "p" in "SC11 p=0.2"
    const char* unit;
    Scaling scaling;
};

// In Gen2Sensor order.
[[nodiscard]] std::span<const Gen2SensorKind> gen2SensorKinds();
[[nodiscard]] const Gen2SensorKind& gen2SensorKind(Gen2Sensor sensor);
[[nodiscard]] const Gen2SensorKind* gen2SensorKind(QStringView name);
[[nodiscard]] std::optional<Gen2Sensor> gen2SensorFromName(QStringView name);
// In SensorType order.
[[nodiscard]] std::span<const Gen3SensorKind> gen3SensorKinds();
[[nodiscard]] const Gen3SensorKind& gen3SensorKind(SensorType type);
[[nodiscard]] const Gen3SensorKind* gen3SensorKindByName(QStringView name);
[[nodiscard]] const Gen3SensorKind* gen3SensorKindByLineLetter(std::string_view letter);
// The name that keys the sensor in session files and the debug output ("LiquidFlowRate",
// "Analog 1"), as a shared string.
[[nodiscard]] const QString& sensorName(Gen2Sensor sensor);
[[nodiscard]] const QString& sensorName(SensorType sensor);
[[nodiscard]] const QString& sensorName(const SensorKey& sensor);
// The unit of a sensor's stored values, UTF-8; "" when it has none.
[[nodiscard]] const char* sensorUnit(const SensorKey& sensor);
// A value as the sensor's series stores it: scaled and rounded to three decimals.
[[nodiscard]] double processedSensorValue(const SensorKey& sensor, double value);

}  // namespace pravik
