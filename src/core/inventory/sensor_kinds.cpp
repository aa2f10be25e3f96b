/*
 * Looks up sensor kinds in two constant tables, one per board generation, and turns received
 * numbers into stored values. Lookups by enumerator index a table directly, while lookups by text
 * scan it and report a miss as null or an empty optional. Calls that take a SensorKey visit the
 * variant and reach the overload for the generation it holds. The row found that way also supplies
 * the scaling, which processedValue() applies before it rounds.
 */
#include "inventory/sensor_kinds.h"

#include <array>
#include <charconv>
#include <cmath>

namespace pravik {

namespace {

// Rows in Gen2Sensor order: gen2SensorKind() indexes by the enumerator.
constexpr std::array kGen2Kinds{
    Gen2SensorKind{Gen2Sensor::liquidFlow, "LiquidFlowRate", "Liquid Flow Rate", "V=", "DF",
                   "µl/min", Scaling::thousand},
    Gen2SensorKind{Gen2Sensor::pressure, "Pressure", "Pressure", "p=", "DP", "mbar",
                   Scaling::thousand},
    Gen2SensorKind{Gen2Sensor::gasFlow, "GasFlowRate", "Gas Flow Rate", "G=", "DG", "sccm",
                   Scaling::none},
    Gen2SensorKind{Gen2Sensor::analog1, "Analog 1", "Analog 1", "A1=", "DA1", "V",
                   Scaling::twelveBitTo5V},
    Gen2SensorKind{Gen2Sensor::analog2, "Analog 2", "Analog 2", "A2=", "DA2", "V",
                   Scaling::twelveBitTo5V},
    Gen2SensorKind{Gen2Sensor::analog3, "Analog 3", "Analog 3", "A3=", "DA3", "V",
                   Scaling::twelveBitTo5V},
    Gen2SensorKind{Gen2Sensor::thermalConductivity, "Thermal Conductivity", "Thermal Conductivity",
                   "TC=", "DC", "", Scaling::none},
    Gen2SensorKind{Gen2Sensor::voc, "VOC", "VOC", "VOC=", "DVOC", "", Scaling::none},
    Gen2SensorKind{Gen2Sensor::co2, "CO2", "CO2", "CO2=", "DCO2", "ppm", Scaling::none},
};

// Rows in SensorType order: gen3SensorKind() indexes by the enumerator.
constexpr std::array kGen3Kinds{
    Gen3SensorKind{SensorType::flow, "V", "LiquidFlowRate", "Flow", "Flow", "F", "V", "µl/min",
                   Scaling::thousand},
    Gen3SensorKind{SensorType::pressure, "p", "Pressure", "Pressure", "Pressure", "P", "p", "mbar",
                   Scaling::thousand},
    Gen3SensorKind{SensorType::gas, "G", "GasFlowRate", "Gas flow", "Gas", "G", "G", "sccm",
                   Scaling::none},
    Gen3SensorKind{SensorType::analog, "A", "Analog", "Analog", "Analog", "A", "A", "mV",
                   Scaling::none},
    Gen3SensorKind{SensorType::co2, "C", "CO2", "CO2", "CO2", "CO2", "CO2", "ppm", Scaling::none},
    Gen3SensorKind{SensorType::voc, "v", "VOC", "VOC", "VOC", "VOC", "VOC", "", Scaling::none},
};

// Exact and case-sensitive. The table text is read as Latin-1, which is enough for the names
// because they are plain ASCII; the units are not, and don't go through here.
bool sameName(QStringView name, const char* text) {
    return name == QLatin1String(text);
}

}  // namespace

Generation generationOfType(QStringView deviceType) {
    return deviceType == QLatin1String(kTessaro3) ? Generation::gen3 : Generation::gen2;
}

// The empty type is tested first because generationOfType() counts it as generation 2, and the
// last line would then return an empty name.
QString defaultBoardName(const QString& deviceType) {
    if (deviceType.isEmpty()) {
        return QStringLiteral("Unknown device");
    }
    if (generationOfType(deviceType) == Generation::gen3) {
        return QStringLiteral("Cirrex");
    }
    return deviceType;
}

double applyScaling(Scaling scaling, double value) {
    switch (scaling) {
        case Scaling::thousand:
            return value * 1000;
        case Scaling::twelveBitTo5V:
            // The full count of 4095 becomes 5 V and 819 becomes 1 V. The value is a double, so
            // nothing is lost to integer division.
            return value * 5 / 4095;
        case Scaling::none:
            break;
    }
    return value;
}

double processedValue(Scaling scaling, double value) {
    const double scaled = applyScaling(scaling, value);
    // NaN and infinities have no thousandths to round to and pass through as they are.
    if (!std::isfinite(scaled)) {
        return scaled;
    }
    // The stored value is exactly the three-decimal text shown. Away from a rounding tie the
    // nearest thousandth is found with one multiplication (its error stays far below the margin
    // for values this size), and n / 1000 is the double nearest that thousandth, as reading the
    // text back would give; this runs for every received value.
    const double thousandths = scaled * 1000.0;
    // The limit of 1e9 thousandths is a scaled value of one million; from there on the text route
    // below is taken.
    if (std::fabs(thousandths) < 1e9) {
        const double nearest = std::round(thousandths);
        // The distance to the nearest whole number is 0.5 at a tie. 1.2344 gives 1234.4, which is
        // 0.4 from 1234, so 1.234 is returned here. 1.2345 gives about 1234.5, where the
        // multiplication's own error could decide the direction, so it goes on to the text route.
        if (std::fabs(std::fabs(thousandths - nearest) - 0.5) > 1e-6) {
            return nearest / 1000.0;
        }
    }
    // Near a tie, or huge: written with three decimals and read back.
    std::array<char, 400> buffer{};
    // The buffer fits any finite double: at most 309 digits before the point, plus a sign, the
    // point and three decimals.
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), scaled,
                                       std::chars_format::fixed, 3);
    // from_chars leaves its target untouched when it fails, so the scaled value is the fallback.
    // It is given the end pointer and needs no terminator.
    double result = scaled;
    std::from_chars(buffer.data(), written.ptr, result);
    return result;
}

std::span<const Gen2SensorKind> gen2SensorKinds() {
    return kGen2Kinds;
}

// The pointer leads into the constant table, so it stays valid for the whole run and must not be
// freed.
const Gen2SensorKind* gen2SensorKind(QStringView name) {
    for (const auto& kind : kGen2Kinds) {
        if (sameName(name, kind.name)) {
            return &kind;
        }
    }
    return nullptr;
}

std::span<const Gen3SensorKind> gen3SensorKinds() {
    return kGen3Kinds;
}

// The index isn't checked: the type must be an enumerator with a row, and a new enumerator needs
// its row at the same position.
const Gen3SensorKind& gen3SensorKind(SensorType type) {
    return kGen3Kinds[static_cast<std::size_t>(type)];
}

const Gen3SensorKind* gen3SensorKindByName(QStringView name) {
    for (const auto& kind : kGen3Kinds) {
        if (sameName(name, kind.name)) {
            return &kind;
        }
    }
    return nullptr;
}

// Compares whole strings, since CO2 and VOC use more than one letter, and case counts: "p" finds
// pressure, but "P", its stream letter, finds nothing.
const Gen3SensorKind* gen3SensorKindByLineLetter(std::string_view letter) {
    for (const auto& kind : kGen3Kinds) {
        if (letter == kind.lineLetter) {
            return &kind;
        }
    }
    return nullptr;
}

const Gen2SensorKind& gen2SensorKind(Gen2Sensor sensor) {
    return kGen2Kinds[static_cast<std::size_t>(sensor)];
}

std::optional<Gen2Sensor> gen2SensorFromName(QStringView name) {
    const Gen2SensorKind* kind = gen2SensorKind(name);
    return kind != nullptr ? std::optional(kind->sensor) : std::nullopt;
}

// The strings are made on the first call and kept, so later calls return a reference without
// converting or allocating. Each is stored under its row's enumerator, the same value that indexes
// the list on return.
const QString& sensorName(Gen2Sensor sensor) {
    static const std::array<QString, kGen2Kinds.size()> names = [] {
        std::array<QString, kGen2Kinds.size()> list;
        for (const Gen2SensorKind& kind : kGen2Kinds) {
            list[static_cast<std::size_t>(kind.sensor)] = QString::fromUtf8(kind.name);
        }
        return list;
    }();
    return names[static_cast<std::size_t>(sensor)];
}

const QString& sensorName(SensorType sensor) {
    static const std::array<QString, kGen3Kinds.size()> names = [] {
        std::array<QString, kGen3Kinds.size()> list;
        for (const Gen3SensorKind& kind : kGen3Kinds) {
            list[static_cast<std::size_t>(kind.type)] = QString::fromUtf8(kind.name);
        }
        return list;
    }();
    return names[static_cast<std::size_t>(sensor)];
}

// The spelled-out return type matters: with plain auto the lambda would return a copy, and this
// function would hand out a reference to a string that is already gone.
const QString& sensorName(const SensorKey& sensor) {
    return std::visit([](auto kind) -> const QString& { return sensorName(kind); }, sensor);
}

namespace {

// unitOf() and scalingOf() each have one overload per generation, so a single generic lambda can
// serve both alternatives of SensorKey. An alternative added to the variant needs its own
// overloads here and in sensorName().
const char* unitOf(Gen2Sensor sensor) {
    return gen2SensorKind(sensor).unit;
}
const char* unitOf(SensorType sensor) {
    return gen3SensorKind(sensor).unit;
}
Scaling scalingOf(Gen2Sensor sensor) {
    return gen2SensorKind(sensor).scaling;
}
Scaling scalingOf(SensorType sensor) {
    return gen3SensorKind(sensor).scaling;
}

}  // namespace

const char* sensorUnit(const SensorKey& sensor) {
    return std::visit([](auto kind) { return unitOf(kind); }, sensor);
}

// For a pressure sensor, 0.2 is scaled to 200 and stored as 200 mbar.
double processedSensorValue(const SensorKey& sensor, double value) {
    return processedValue(std::visit([](auto kind) { return scalingOf(kind); }, sensor), value);
}

}  // namespace pravik
