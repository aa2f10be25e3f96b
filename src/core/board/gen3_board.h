#pragma once

#include <QString>

#include <optional>

#include "board/records.h"
#include "store/time_series_reading.h"

namespace pravik {

class Board;

// What the user does with a generation-3 board, addressed by location (the command prefix:
// "P2", "SC12P", "SW21", "" for the base board): pump channels, valve sockets, closed-loop
// controls and sensors. Each operation stores the setting, tells settingsChanged() and sends its
// command. Reads return the stored state or none and never store.
class Gen3Board {
  public:
    explicit Gen3Board(Board& board) : _board(board) {}

    // ---- Pump channels --------------------------------------------------------------------
    [[nodiscard]] std::optional<Gen3ChannelState> channel(const QString& location) const;
    // The stored channel, or a stopped one at defaultVoltage and 100 Hz.
    [[nodiscard]] Gen3ChannelState channelOr(const QString& location, double defaultVoltage) const;
    void setPumpVoltage(const QString& location, double volts);
    void setPumpFrequency(const QString& location, double hertz);
    void setPumpSignalShape(const QString& location, const QString& shape);
    void switchPump(const QString& location, bool on);
    // Store only; a channel made here takes zeros for what the update does not give.
    void storeChannel(const QString& location, const Gen3ChannelUpdate& update);

    // ---- Valve sockets --------------------------------------------------------------------
    [[nodiscard]] Gen3ValveSocketState socket(const QString& location) const;
    void configureSocket(const QString& location, ValveDriverType type);
    // valve 'A' or 'B' of a socket configured for monostable valves.
    void switchSocketValve(const QString& location, char valve, bool on);
    void switchBistableValve(const QString& location, bool open);
    // The valve page addresses a monostable valve by its channel on the switch board (socket s
    // carries channels 2s - 1 and 2s) rather than by socket and letter as a restore does; both
    // keep the same socket flags.
    void switchValveChannel(const QString& boardKey, int socket, char valve, bool on);
    // The user takes back a socket's confirmed type: stored as unknown, nothing is sent, because
    // the board has no command for "not configured" and keeps driving what it was told last.
    void forgetSocketType(const QString& location);
    void storeSocket(const QString& location, const Gen3ValveSocketUpdate& update);

    // ---- Closed-loop controls -------------------------------------------------------------
    [[nodiscard]] Gen3RegulanePlusState control(const QString& location) const;
    void setControlType(const QString& location, int type);
    void setControlTarget(const QString& location, double target);
    // term 'P', 'I' or 'D'.
    void setControlGain(const QString& location, char term, double gain);
    void setControlHysteresis(const QString& location, int percent);
    void switchControl(const QString& location, bool on);
    void storeControl(const QString& location, const Gen3RegulanePlusUpdate& update);
    // The volume of the last finished dose of a channel, until cleared.
    [[nodiscard]] std::optional<int> doseDone(const QString& location) const;
    void clearDoseDone(const QString& location);

    // ---- Sensors --------------------------------------------------------------------------
    [[nodiscard]] bool sensorSelected(const QString& location, const QString& sensor) const;
    [[nodiscard]] bool sensorCharted(const QString& location, const QString& sensor) const;
    // Selects a sensor for streaming and switches its stream.
    void switchSensor(const QString& location, const QString& sensor, bool on);
    // Selects a sensor and starts its stream the way a restore does (CO2 and VOC share one
    // switch on the board).
    void resumeSensor(const QString& location, const QString& sensor);
    void storeSensorSelected(const QString& location, const QString& sensor, bool on);
    void setSensorCharted(const QString& location, const QString& sensor, bool on);
    // Forgets every reading and sensor flag.
    void clearSensors();
    // A sensor's stored readings at a location ("" for the base board), or null.
    [[nodiscard]] const ReadingList* readings(const QString& location, const QString& sensor) const;
    // Stores a reading as if the board had sent it.
    void addReading(const QString& location, const QString& sensor, TimeSeriesReading reading);

  private:
    // Tells that a setting was stored, then sends the command that carries it.
    void storedAndSend(const QString& command);

    Board& _board;
};

}  // namespace pravik
