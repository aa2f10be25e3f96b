#pragma once

#include <QHashFunctions>
#include <QLatin1String>
#include <QString>

#include <string_view>
#include <utility>
#include <vector>

#include "inventory/components_overview.h"

namespace pravik {

// A place on a board that settings and readings belong to: the base board (the default), a pump
// channel, a closed-loop channel, a sensor channel or a valve socket. Its text is the prefix of
// the commands that address the place ("P2", "SC12P", "SC12", "SE11", "SW21", "" for the base
// board) and the form it takes in session files; it is made from text only where text enters
// (a received line, a session file), so a sensor name or a command can never stand in for one.
class Location {
  public:
    Location() = default;
    explicit Location(QString text) : _text(std::move(text)) {}

    [[nodiscard]] const QString& text() const { return _text; }
    [[nodiscard]] bool isBase() const { return _text.isEmpty(); }
    // Whether this is the place a received tag names in pieces ("SC", "1", "2" for "SC12"),
    // without making a text of it: this runs for every tagged line.
    [[nodiscard]] bool is(std::string_view kind, std::string_view board,
                          std::string_view channel) const;

    friend bool operator==(const Location& a, const Location& b) {
        // Locations copied from one another share their text, which settles it at once.
        return a._text.size() == b._text.size() &&
               (a._text.constData() == b._text.constData() || a._text == b._text);
    }
    friend bool operator<(const Location& a, const Location& b) { return a._text < b._text; }

  private:
    QString _text;
};

inline size_t qHash(const Location& location, size_t seed = 0) {
    return qHash(location.text(), seed);
}

}  // namespace pravik

// The places of a generation-3 board. boardKey is the inventory key ("sc1", "sw2", "se1");
// channel and socket numbers count from 1.
namespace pravik::location {

[[nodiscard]] Location basePump(DriverType driver);                         // "P1", "P2", "P3"
[[nodiscard]] Location scalePump(const QString& boardKey, int channel);     // "SC12P"
[[nodiscard]] Location scaleChannel(const QString& boardKey, int channel);  // "SC12"
[[nodiscard]] Location senseChannel(const QString& boardKey, int channel);  // "SE12"
[[nodiscard]] Location valveSocket(const QString& boardKey, int socket);    // "SW12"

// A place on the board that carries sensors, in the order the board's sensors are listed: the
// base board, the scale extensions' channels that have a driver (an empty slot keeps its
// number), then the sense extensions' channels that have sensors.
struct SensorChannel {
    QString boardKey;   // "" for the base board
    Location location;  // "", "SC12", "SE11"
    int number = 0;     // channel number on its extension, 0 for the base board
    OrderedSet<SensorType> sensors;
};
[[nodiscard]] std::vector<SensorChannel> sensorChannels(const ComponentsOverview& overview);

// The valve sockets that hold a driver, extension by extension.
[[nodiscard]] std::vector<Location> valveSockets(const ComponentsOverview& overview);

}  // namespace pravik::location
