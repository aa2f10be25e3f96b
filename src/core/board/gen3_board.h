#pragma once

#include <QString>

#include <functional>
#include <optional>

#include "board/records.h"
#include "store/reading_store.h"

namespace pravik {

class Board;

// What the user does with a generation-3 board, addressed by location: pump channels, valve
// sockets, closed-loop controls and sensors. Each operation stores the setting, tells
// settingsChanged() and sends its command. Reads return the stored state or none and never store.
class Gen3Board {
  public:
    explicit Gen3Board(Board& board) : _board(board) {}

    // ---- Pump channels --------------------------------------------------------------------
    [[nodiscard]] std::optional<Gen3ChannelState> channel(const Location& location) const;
    // The stored channel, or a stopped one at defaultVoltage and 100 Hz.
    [[nodiscard]] Gen3ChannelState channelOr(const Location& location, double defaultVoltage) const;
    void setPumpVoltage(const Location& location, double volts);
    void setPumpFrequency(const Location& location, double hertz);
    void setPumpSignalShape(const Location& location, SignalShape shape);
    void switchPump(const Location& location, bool on);
    // Store only; a channel made here takes zeros for what the update does not give.
    void storeChannel(const Location& location, const Gen3ChannelUpdate& update);

    // ---- Valve sockets --------------------------------------------------------------------
    [[nodiscard]] Gen3ValveSocketState socket(const Location& location) const;
    void configureSocket(const Location& location, ValveDriverType type);
    // A valve of a socket configured for monostable valves.
    void switchSocketValve(const Location& location, SocketValve valve, bool on);
    void switchBistableValve(const Location& location, bool open);
    // The valve page addresses a monostable valve by its channel on the switch board (socket s
    // carries channels 2s - 1 and 2s) rather than by socket and letter as a restore does; both
    // keep the same socket flags.
    void switchValveChannel(const QString& boardKey, int socket, SocketValve valve, bool on);
    // The user takes back a socket's confirmed type: stored as unknown, nothing is sent, because
    // the board has no command for "not configured" and keeps driving what it was told last.
    void forgetSocketType(const Location& location);
    void storeSocket(const Location& location, const Gen3ValveSocketUpdate& update);

    // ---- Closed-loop controls -------------------------------------------------------------
    [[nodiscard]] Gen3ClosedLoopState control(const Location& location) const;
    void setControlType(const Location& location, ControlType type);
    void setControlTarget(const Location& location, double target);
    void setControlGain(const Location& location, GainTerm term, double gain);
    void setControlHysteresis(const Location& location, int percent);
    void switchControl(const Location& location, bool on);
    void storeControl(const Location& location, const Gen3ClosedLoopUpdate& update);
    // The volume of the last finished dose of a channel, until cleared.
    [[nodiscard]] std::optional<int> doseDone(const Location& location) const;
    void clearDoseDone(const Location& location);

    // ---- Sensors --------------------------------------------------------------------------
    [[nodiscard]] bool sensorSelected(const Location& location, SensorType sensor) const;
    [[nodiscard]] bool sensorCharted(const Location& location, SensorType sensor) const;
    // Selects a sensor for streaming and switches its stream.
    void switchSensor(const Location& location, SensorType sensor, bool on);
    // Selects a sensor and starts its stream the way a restore does (CO2 and VOC share one
    // switch on the board).
    void resumeSensor(const Location& location, SensorType sensor);
    void storeSensorSelected(const Location& location, SensorType sensor, bool on);
    void setSensorCharted(const Location& location, SensorType sensor, bool on);
    // Forgets every reading and sensor flag.
    void clearSensors();
    // A sensor's stored readings at a location, or null.
    [[nodiscard]] const ReadingList* readings(const Location& location, SensorType sensor) const;
    // Stores a reading as if the board had sent it.
    void addReading(const Location& location, SensorType sensor, TimeSeriesReading reading);

  private:
    // Tells that a setting was stored, then sends the command that carries it.
    void storedAndSend(const QString& command);
    // Puts a sensor's selection back to what it is now, for a switch the board may never get.
    [[nodiscard]] std::function<void()> selectionUndo(const Location& location, SensorType sensor);

    Board& _board;
};

}  // namespace pravik
