#pragma once

#include <QString>

namespace pravik {

// Where udev puts a link per serial device, named after its maker, product and serial number:
// a name that stays the same whichever ttyUSB or ttyACM number the device got this time.
inline constexpr char kSerialByIdFolder[] = "/dev/serial/by-id";

// The link in folder that leads to the same file as port (both followed to their end), or empty
// when none does. Several links to one device: the first by name, so the choice is the same on
// every connect. Reads the folder; call it once per connection, not per repaint.
[[nodiscard]] QString serialByIdLink(const QString& port,
                                     const QString& folder = kSerialByIdFolder);

// The port as the user knows it: the name of its by-id link where one leads to it, else the port
// as it was given (a device path, a link of the user's own).
[[nodiscard]] QString portDisplayName(const QString& port,
                                      const QString& byIdFolder = kSerialByIdFolder);

}  // namespace pravik
