#pragma once

#include <QString>

#include <vector>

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

// A place on the board that carries sensors, in the order the board's sensors are listed: the
// base board, the scale extensions' channels that have a driver (an empty slot keeps its
// number), then the sense extensions' channels that have sensors.
struct SensorChannel {
    QString boardKey;  // "" for the base board
    QString prefix;    // the location: "", "SC12", "SE11"
    int number = 0;    // channel number on its extension, 0 for the base board
    OrderedSet<SensorType> sensors;
};
[[nodiscard]] std::vector<SensorChannel> sensorChannels(const ComponentsOverview& overview);

}  // namespace pravik::location
