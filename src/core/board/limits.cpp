/*
 * Holds the value ranges of the pump drivers and decides which control types a set of drivers and
 * sensors can run. Generation-3 ranges are chosen by driver type, generation-2 ranges by group or
 * channel plus whether a Minidriver is present. The functions keep no state and depend on their
 * arguments alone. The range functions return an empty optional where no range applies.
 */
#include "board/limits.h"

#include <algorithm>
#include <cmath>

namespace pravik {

namespace {

constexpr int kGen2Maxdriver4Group = 0;
constexpr int kGen2Channel5Group = 1;
constexpr int kGen2Channel6Group = 2;
constexpr int kGen2Channel5 = 4;
constexpr int kGen2Channel6 = 5;

}  // namespace

// Both ends are included and the step is ignored: for {8, 800, 8} the values 8, 13 and 800 pass
// and 7.9 does not. NaN and infinities fail.
bool ValueRange::holds(double value) const {
    return std::isfinite(value) && value >= min && value <= max;
}

// The first braces are the voltage and the second the frequency, each as min, max, step. A
// Minidriver thus takes 0 to 150 in steps of 1, and 8 to 800 Hz in steps of 8.
std::optional<DriverRange> driverRange(DriverType driver) {
    switch (driver) {
        case DriverType::minidriver:
            return DriverRange{{0, 150, 1}, {8, 800, 8}};
        case DriverType::maxdriver:
            return DriverRange{{0, 250, 8}, {50, 800, 1}};
        case DriverType::std:
            return DriverRange{{90, 250, 1}, {1, 200, 1}};
        case DriverType::none:
            break;
    }
    return std::nullopt;
}

// Every channel other than 4 and 5 maps to group 0, even one outside the board, so check the
// channel before relying on the group.
int gen2GroupOfChannel(int channel) {
    if (channel == kGen2Channel5) {
        return kGen2Channel5Group;
    }
    if (channel == kGen2Channel6) {
        return kGen2Channel6Group;
    }
    return kGen2Maxdriver4Group;
}

// contains() compares whole list entries. Group 1 counts as present with either of its two
// modules.
bool gen2GroupPresent(int group, const QStringList& drivers) {
    switch (group) {
        case kGen2Maxdriver4Group:
            return drivers.contains(QStringLiteral("4"));
        case kGen2Channel5Group:
            return drivers.contains(QStringLiteral("H")) || drivers.contains(QStringLiteral("L"));
        case kGen2Channel6Group:
            return drivers.contains(QStringLiteral("D"));
        default:
            return false;
    }
}

bool gen2HasMinidriver(const QStringList& drivers) {
    return drivers.contains(QStringLiteral("L"));
}

// The flag matters only for group 1: (1, false) gives true and (1, true) gives false. Group 2 and
// unknown groups give false.
bool gen2TakesSignalShape(int group, bool minidriver) {
    return group == kGen2Maxdriver4Group || (group == kGen2Channel5Group && !minidriver);
}

std::optional<ValueRange> gen2FrequencyRange(int group, bool minidriver) {
    switch (group) {
        case kGen2Maxdriver4Group:
            return ValueRange{50, 800, 1};
        case kGen2Channel5Group:
            // A Minidriver runs from 8 Hz in 8 Hz steps.
            return minidriver ? ValueRange{8, 800, 8} : ValueRange{50, 800, 1};
        case kGen2Channel6Group:
            return ValueRange{1, 225, 1};
        default:
            return std::nullopt;
    }
}

std::optional<ValueRange> gen2AmplitudeRange(int channel, bool minidriver) {
    // Has to come first, because the last return hands the range of channels 0 to 3 to whatever
    // reaches it, which would include channel 6.
    if (channel < 0 || channel > kGen2Channel6) {
        return std::nullopt;
    }
    if (channel == kGen2Channel5) {
        return minidriver ? ValueRange{0, 150, 1} : ValueRange{0, 250, 8};
    }
    if (channel == kGen2Channel6) {
        return ValueRange{80, 250, 1};
    }
    return ValueRange{0, 250, 8};
}

// Each type but none needs a fitting driver and a fitting sensor together.
bool isControlTypeAvailable(ControlType type, const OrderedSet<DriverType>& drivers,
                            const OrderedSet<SensorType>& sensors) {
    const bool flow = sensors.contains(SensorType::flow);
    const bool pressure = sensors.contains(SensorType::pressure);
    const bool maxdriver = drivers.contains(DriverType::maxdriver);
    switch (type) {
        case ControlType::none:
            return true;
        case ControlType::lowFlow:
            return drivers.contains(DriverType::minidriver) && flow;
        case ControlType::highFlow:
            return drivers.contains(DriverType::std) && flow;
        case ControlType::pressureDrivenFlow:
            return maxdriver && flow;
        case ControlType::volumeDosing: {
            // A set that holds only DriverType::none stands for empty slots and does not count as
            // a driver.
            const bool anyDriver = std::any_of(drivers.begin(), drivers.end(),
                                               [](DriverType d) { return d != DriverType::none; });
            return anyDriver && flow;
        }
        case ControlType::dynamicPressure:
        case ControlType::staticPressure:
            return maxdriver && pressure;
        case ControlType::gasFlow:
            return maxdriver && sensors.contains(SensorType::gas);
    }
    // Reached only by a number that matches no case, such as one cast from an integer.
    return false;
}

std::vector<ControlType> availableControlTypes(const OrderedSet<DriverType>& drivers,
                                               const OrderedSet<SensorType>& sensors) {
    std::vector<ControlType> types;
    // The cast relies on the types being numbered from 0 without gaps up to kControlTypeCount - 1;
    // a type numbered beyond that would not be offered.
    for (int number = 0; number < kControlTypeCount; ++number) {
        const auto type = static_cast<ControlType>(number);
        if (isControlTypeAvailable(type, drivers, sensors)) {
            types.push_back(type);
        }
    }
    return types;
}

}  // namespace pravik
