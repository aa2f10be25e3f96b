#pragma once

#include <QStringList>

#include <optional>
#include <vector>

#include "inventory/components_overview.h"
#include "inventory/vocabulary.h"

// The values a board accepts, for the pages' sliders and for whatever checks values before they
// are sent (a protocol). One table, so a value a page cannot set is never sent by anything else.
namespace pravik {

struct ValueRange {
    double min = 0;
    double max = 0;
    double step = 1;  // the slider's step; a value in between is still accepted
    [[nodiscard]] bool holds(double value) const;
};

// A generation-3 pump driver's voltage and frequency; none for an empty slot.
struct DriverRange {
    ValueRange voltage;
    ValueRange frequency;
};
[[nodiscard]] std::optional<DriverRange> driverRange(DriverType driver);

// Generation 2: four channels on the Maxdriver4 (group 0), channel 5 on a Maxdriver or a
// Minidriver (group 1), channel 6 on the zx-Driver (group 2). Channels and groups count from 0.
[[nodiscard]] int gen2GroupOfChannel(int channel);
// Whether the driver module of the group is in the board's driver list ("4", "H", "L", "D").
[[nodiscard]] bool gen2GroupPresent(int group, const QStringList& drivers);
// With both a Maxdriver and a Minidriver listed, channel 5 takes the Minidriver's ranges: the
// narrower ones both modules accept.
[[nodiscard]] std::optional<ValueRange> gen2FrequencyRange(int group, bool minidriver);
[[nodiscard]] std::optional<ValueRange> gen2AmplitudeRange(int channel, bool minidriver);
[[nodiscard]] bool gen2HasMinidriver(const QStringList& drivers);
// The Maxdriver4 and a Maxdriver take a signal shape; a Minidriver and the zx-Driver have one.
[[nodiscard]] bool gen2TakesSignalShape(int group, bool minidriver);

// Whether a generation-3 channel with these driver modules and sensors can run the control type
// (the base board's loop has the base board's drivers and sensors).
[[nodiscard]] bool isControlTypeAvailable(ControlType type, const OrderedSet<DriverType>& drivers,
                                          const OrderedSet<SensorType>& sensors);
// The types the channel can run, in code order; always starts with none.
[[nodiscard]] std::vector<ControlType> availableControlTypes(const OrderedSet<DriverType>& drivers,
                                                             const OrderedSet<SensorType>& sensors);

// The highest voltage and frequency any pump driver of either generation takes: what a session
// or protocol file may hold before the board its value goes to is known. The driver's own range
// (driverRange, gen2AmplitudeRange, gen2FrequencyRange) is checked once it is.
inline constexpr double kMaxAnyDriverVolts = 250;
inline constexpr double kMaxAnyDriverHertz = 800;

// Closed-loop settings.
inline constexpr int kMaxHysteresisPercent = 100;
// The generation-2 board keeps its flow control target as a 32-bit whole number.
inline constexpr ValueRange kGen2TargetRange{0, 2147483647.0, 1};

}  // namespace pravik
