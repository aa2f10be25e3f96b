#pragma once

#include <QString>

#include "inventory/components_overview.h"

// Locations on a generation-3 board. A location text is both the prefix of the commands that
// address the place and the key under which its settings and readings are kept. boardKey is the
// inventory key ("sc1", "sw2", "se1"); channel and socket numbers count from 1.
namespace pravik::location {

[[nodiscard]] QString basePump(DriverType driver);                         // "P1", "P2", "P3"
[[nodiscard]] QString scalePump(const QString& boardKey, int channel);     // "SC12P"
[[nodiscard]] QString scaleChannel(const QString& boardKey, int channel);  // "SC12"
[[nodiscard]] QString senseChannel(const QString& boardKey, int channel);  // "SE12"
[[nodiscard]] QString valveSocket(const QString& boardKey, int socket);    // "SW12"

}  // namespace pravik::location
