#pragma once

#include <QString>
#include <QStringView>

#include <span>
#include <string_view>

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

struct Gen2SensorKind {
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

// In the order the sensors page lists them.
[[nodiscard]] std::span<const Gen2SensorKind> gen2SensorKinds();
[[nodiscard]] const Gen2SensorKind* gen2SensorKind(QStringView name);
// In SensorType order.
[[nodiscard]] std::span<const Gen3SensorKind> gen3SensorKinds();
[[nodiscard]] const Gen3SensorKind& gen3SensorKind(SensorType type);
[[nodiscard]] const Gen3SensorKind* gen3SensorKindByName(QStringView name);
[[nodiscard]] const Gen3SensorKind* gen3SensorKindByLineLetter(std::string_view letter);
// A value of the sensor of either generation with this name, scaled and rounded as stored.
[[nodiscard]] double processedSensorValue(QStringView sensor, double value);

}  // namespace pravik
