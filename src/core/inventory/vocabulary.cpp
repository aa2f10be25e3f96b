/*
 * Holds one table row per closed-loop mode and turns the enumerators that settings use into codes,
 * names, units and texts, and back. Lookups by type index the table with the enumerator's value,
 * while lookups by name scan it. Numbers and texts from outside pass through the
 * optional-returning converters, which refuse what has no enumerator, so the indexed lookups can
 * go without a range check of their own.
 */
#include "inventory/vocabulary.h"

#include <array>

namespace pravik {

namespace {

// Row n must describe the enumerator with value n, because flowControlType() indexes by that value
// and ignores the row's own type field. Swapping two rows would still compile but give a mode the
// other's command, sensor and slot.
constexpr std::array<FlowControlType, kControlTypeCount> kFlowControlTypes{{
    {ControlType::none, "None", "RSNONE", std::nullopt, 0},
    {ControlType::lowFlow, "Low Flow Control", "RSLF", Gen2Sensor::liquidFlow, kChannel5DriverSlot},
    {ControlType::highFlow, "High Flow Control", "RSHF", Gen2Sensor::liquidFlow, kZxDriverSlot},
    {ControlType::pressureDrivenFlow, "Pressure Driven Flow", "RSPD", Gen2Sensor::liquidFlow,
     kChannel5DriverSlot},
    {ControlType::volumeDosing, "Volume Dispensing", "RSVD", Gen2Sensor::liquidFlow,
     kChannel5DriverSlot},
    {ControlType::dynamicPressure, "Dynamic Pressure Control", "RSDPC", Gen2Sensor::pressure,
     kChannel5DriverSlot},
    {ControlType::staticPressure, "Static Pressure Control", "RSSPC", Gen2Sensor::pressure,
     kChannel5DriverSlot},
    {ControlType::gasFlow, "Gas Flow Control", "RSGF", Gen2Sensor::gasFlow, kChannel5DriverSlot},
}};

// A dose is the volume the flow sensor counts up, in the flow unit's volume.
constexpr char kDoseUnit[] = "µl";

}  // namespace

std::span<const FlowControlType> flowControlTypes() {
    return kFlowControlTypes;
}

QString controlTypeDescription(ControlType type) {
    // Without a default branch, a compiler with switch warnings on can point out an enumerator
    // that lacks a text.
    switch (type) {
        case ControlType::none:
            return QStringLiteral("no regulation: the pump runs as set");
        case ControlType::lowFlow:
            return QStringLiteral("liquid flow held at the target, low range");
        case ControlType::highFlow:
            return QStringLiteral("liquid flow held at the target, high range");
        case ControlType::pressureDrivenFlow:
            return QStringLiteral("flow set through pressure");
        case ControlType::volumeDosing:
            return QStringLiteral("dispenses the target volume, then stops");
        case ControlType::dynamicPressure:
            return QStringLiteral("pressure held at the target continuously");
        case ControlType::staticPressure:
            return QStringLiteral("pressure held within the hysteresis band");
        case ControlType::gasFlow:
            return QStringLiteral("gas flow held at the target");
    }
    return {};
}

const FlowControlType& flowControlType(ControlType type) {
    // The type must be one of the eight enumerators; controlTypeFromCode() ensures that for a
    // number.
    return kFlowControlTypes[static_cast<std::size_t>(type)];
}

const char* controlTargetUnit(ControlType type) {
    // Must come before the table lookup: the dosing row names the liquid flow sensor, whose unit
    // is a rate, not a volume.
    if (type == ControlType::volumeDosing) {
        return kDoseUnit;
    }
    // Until a type is chosen the target is read as a flow rate.
    const Gen2Sensor sensor = flowControlType(type).sensor.value_or(Gen2Sensor::liquidFlow);
    return sensorUnit(SensorKey(sensor));
}

// The match is exact, including case. "None" finds a row too, so a null result means only an
// unknown name. The pointer refers to the static table and stays valid.
const FlowControlType* flowControlTypeByName(QStringView name) {
    for (const FlowControlType& type : kFlowControlTypes) {
        if (name == QLatin1String(type.name)) {
            return &type;
        }
    }
    return nullptr;
}

QString gen2ValveTypeName(ValveDriverType type) {
    switch (type) {
        case ValveDriverType::bistable:
            return QStringLiteral("Bistable Valve");
        case ValveDriverType::monostable:
            return QStringLiteral("Monostable Valve");
        case ValveDriverType::none:
            break;
    }
    return {};
}

ValveDriverType gen2ValveTypeFromName(QStringView name) {
    // Comparing against gen2ValveTypeName() keeps both directions on one spelling.
    for (ValveDriverType type : {ValveDriverType::bistable, ValveDriverType::monostable}) {
        if (name == gen2ValveTypeName(type)) {
            return type;
        }
    }
    return ValveDriverType::none;
}

std::optional<SignalShape> signalShapeFromCode(int code) {
    // Checked before the cast: 3 becomes rect, while 4 and -1 give no result.
    if (code < 0 || code >= kSignalShapeCount) {
        return std::nullopt;
    }
    return static_cast<SignalShape>(code);
}

std::optional<SignalShape> signalShapeFromText(QStringView text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    // A failed toInt() returns 0, which would pass as sine if ok were not consulted. "7" parses
    // but is then refused by the range check.
    return ok ? signalShapeFromCode(value) : std::nullopt;
}

QString text(SignalShape shape) {
    return QString::number(code(shape));
}

std::optional<ControlType> controlTypeFromCode(int code) {
    if (code < 0 || code >= kControlTypeCount) {
        return std::nullopt;
    }
    return static_cast<ControlType>(code);
}

}  // namespace pravik
