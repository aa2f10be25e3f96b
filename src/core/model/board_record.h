#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>

#include "link/line_framer.h"
#include "link/port_reader.h"
#include "link/serial_backend.h"
#include "model/records.h"
#include "model/time_series_reading.h"
#include "platform/one_shot.h"
#include "util/ordered_map.h"

namespace pravik {

// One open port: the handle, its reader, the bytes not yet ended by a line feed, the boot banner
// wait and an inventory block being received. A fresh one per successful open, with a fresh id,
// so a chunk read before a close can never be taken for one of a later connection on the same
// port, and nothing half-received survives into the next connection.
struct Connection {
    std::uint64_t id = 0;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<PortReader> reader;
    LineFramer framer;
    OneShot bootBanner;
    // Lines of an inventory block from "OK: EXTs" on, while the block is open, and when it began.
    std::optional<QStringList> inventoryCapture;
    TimePoint inventoryStarted{};

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        // The reader must be gone before the port it reads from.
        if (reader) {
            reader->stop();
        }
        reader.reset();
        if (port) {
            port->close();
        }
    }
};

// Generation-2 flow control settings; absent values read as the page defaults.
struct FlowControlSettings {
    std::optional<QString> type;
    std::optional<int> targetFlowRate;
    std::optional<bool> dosing;
    std::optional<double> kp;
    std::optional<double> ki;
    std::optional<double> kd;
    QSet<int> inUseChannels;  // driver slots the control reserves
};

struct Gen2State {
    DeviceParameters parameters;
    std::optional<ValveSettings> valves;
    OrderedMap<QString, bool> sensorSelected;  // by sensor name, in first-selection order
    FlowControlSettings flowControl;
    OrderedMap<QString, ReadingList> readings;  // by sensor name
};

// Locations are the command prefixes ("P2", "SC12P", "SW21", "" for the base board).
struct Gen3State {
    // std::map: the getters hand out references, which must survive later insertions.
    std::map<QString, V3ChannelState> channels;
    std::map<QString, V3ValveSocketState> sockets;
    std::map<QString, V3RegulanePlusState> controls;
    std::map<QString, int> doseDone;
    OrderedMap<QString, OrderedMap<QString, ReadingList>> readings;  // location -> sensor
    OrderedMap<QString, OrderedMap<QString, bool>> selected;
    OrderedMap<QString, OrderedMap<QString, bool>> charted;
};

// Everything the program holds about one board, owned by the model and removed in one step
// when its port closes. A record without a connection holds settings made for a port that is not
// open (nothing in the window does that, but the stores accept it); opening the port replaces it
// with a clean record.
struct BoardRecord {
    std::unique_ptr<Connection> connection;
    // The device the port name resolved to when opened; another name for it is this board.
    QString identity;
    std::optional<DeviceInfo> info;
    // "{port} opened successfully!" was shown for this connection.
    bool announced = false;
    std::deque<SerialLogEntry> serialLog;
    // Series ("location|sensor") that reached the per-series reading limit.
    QSet<QString> cappedSeries;
    Gen2State gen2;
    Gen3State gen3;

    [[nodiscard]] bool isOpen() const { return connection && connection->port; }
    [[nodiscard]] bool isGen3() const { return info && info->isGen3(); }
};

}  // namespace pravik
