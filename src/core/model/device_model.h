#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string_view>

#include <qcoro/qcorotask.h>

#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/records.h"
#include "link/serial_backend.h"
#include "platform/preferences.h"
#include "store/time_series_reading.h"
#include "util/ordered_map.h"

namespace pravik {

class CsvLogger;
class PortEventLog;

// One entry of the connect menu.
struct PortMenuEntry {
    QString value;
    QString label;
    int height = 48;
};

// The registry of open boards: it opens, identifies, lists and closes them and keeps the
// selection. Each open port is one Board, destroyed when its port closes. Lives on the GUI thread
// only, so it needs no locks. Its port-addressed operations forward to the board on that port and
// do nothing for a port without one. Views learn of changes through the narrow signals (boards, one
// board's settings, readings by series, serial-log lines) or the general changed(), and refresh at
// their own pace. Its implementation is split into files by concern.
class DeviceModel : public QObject {
    Q_OBJECT
  public:
    static constexpr int kSerialLogLimit = Board::kSerialLogLimit;
    static constexpr std::size_t kMaxReadingsPerSeries = BoardEnvironment::kMaxReadingsPerSeries;

    // backend: the ports to list and open; the system's when none is given.
    explicit DeviceModel(std::unique_ptr<SerialBackend> backend = nullptr,
                         QObject* parent = nullptr);
    // With preferences the caller owns and that outlive the model.
    DeviceModel(std::unique_ptr<SerialBackend> backend, Preferences& preferences,
                QObject* parent = nullptr);
    ~DeviceModel() override;

    // The user's choices in Settings; the model reads the chart window and developer mode.
    [[nodiscard]] Preferences& preferences() { return *_preferences; }
    [[nodiscard]] const Preferences& preferences() const { return *_preferences; }

    // Tests lower it to see the limit bite without storing millions of readings.
    void setMaxReadingsPerSeries(std::size_t limit) { _environment.maxReadingsPerSeries = limit; }

    // ---- Boards ----------------------------------------------------------------------------
    // The board open under port, or null; never creates one.
    [[nodiscard]] Board* find(const QString& port);
    [[nodiscard]] const Board* find(const QString& port) const;
    // Every open board, in the order the ports were opened.
    [[nodiscard]] QList<Board*> boards() const;

    // ---- Ports and connections (device_model_link.cpp) --------------------------------------
    [[nodiscard]] SerialBackend& backend() { return *_backend; }
    [[nodiscard]] QList<PortMenuEntry> buildPortMenuFromRawPorts(const QStringList& rawPorts);
    // Opens and identifies a board; true when the port is open (or already was).
    QCoro::Task<bool> initPort(QString port);
    void closePort(const QString& port);
    void setSelectedPort(const QString& port);
    void renameDevice(const QString& port, const QString& newName);
    void logPortEvent(const QString& event, const QString& port);
    [[nodiscard]] static QString getSafeStorageDirectory();
    void showSnackBar(const QString& message);

    [[nodiscard]] std::optional<QString> selectedPort() const { return _selectedPort; }
    [[nodiscard]] QStringList openPorts() const;
    [[nodiscard]] bool isPortOpen(const QString& port) const;
    // The name under which the device behind port is open: port itself, another name of the same
    // device (a link), or port when it is not open at all.
    [[nodiscard]] QString openNameOf(const QString& port) const;
    // Ports whose board sent its version line, in the order the ports were opened: the order
    // boards are listed everywhere.
    [[nodiscard]] QStringList identifiedPorts() const;
    [[nodiscard]] const DeviceInfo* deviceInfoFor(const QString& port) const;
    [[nodiscard]] bool isGen3(const QString& port) const;
    [[nodiscard]] QString displayName(const QString& port) const {
        return displayNameFor(deviceInfoFor(port));
    }

    // ---- Line protocol (device_model_protocol.cpp) ------------------------------------------
    void sendCommand(const QString& port, const QString& command);
    void clearSerialLog(const QString& port);
    bool handleGen3DoseDoneLine(const QString& port, std::string_view line);
    [[nodiscard]] const std::deque<SerialLogEntry>* serialLog(const QString& port) const;
    // Feeds received bytes as if they came from the port's current connection.
    void handleReceivedBytes(const QString& port, const QByteArray& chunk);

    // ---- Generation-2 parameters (device_model_gen2.cpp) ------------------------------------
    void setFrequency(const QString& port, int group, double value);
    void setVoltage(const QString& port, int channel, double value);
    void setState(const QString& port, int channel, bool value);
    [[nodiscard]] double getFrequency(const QString& port, int group) const;
    [[nodiscard]] double getVoltage(const QString& port, int channel) const;
    [[nodiscard]] bool getState(const QString& port, int channel) const;
    void setSignalShape(const QString& port, int group, const QString& shape);
    [[nodiscard]] std::optional<QString> getSignalShape(const QString& port, int group) const;
    [[nodiscard]] bool hasDeviceParameters(const QString& port) const;

    // What the user does on a generation-2 board: each stores the setting and sends its command.
    void setPumpFrequency(const QString& port, int group, double hertz);
    // Stores the amplitude; a running channel gets it at once, a stopped one when switched on.
    void setPumpAmplitude(const QString& port, int channel, double volts);
    void switchPump(const QString& port, int channel, bool on);
    void setPumpSignalShape(const QString& port, int group, int shape);
    void switchValve(const QString& port, int valve, bool open);
    // The one bistable valve a board drives with both outputs; its state is the first flag.
    void switchBistableValve(const QString& port, bool open);
    // Switches a sensor's stream; switching off forgets its readings.
    void switchSensor(const QString& port, const QString& sensor, bool on);

    void setSelectedValveType(const QString& port, const QString& type);
    void setValveState(const QString& port, int valve, bool value);
    void updateValveState(const QString& port, int valve, bool value);
    [[nodiscard]] std::vector<bool> getValveStates(const QString& port) const;
    [[nodiscard]] std::optional<QString> getSelectedValveType(const QString& port) const;

    void setCheckboxState(const QString& port, const QString& sensor, bool value);
    [[nodiscard]] bool getCheckboxState(const QString& port, const QString& sensor) const;
    [[nodiscard]] OrderedMap<QString, bool> getCheckboxStatesForPort(const QString& port) const;

    void setSelectedFlowControlType(const QString& port, const QString& type);
    void setTargetFlowRate(const QString& port, int value);
    void setDosingState(const QString& port, bool value);
    void setPidKp(const QString& port, double value);
    void setPidKi(const QString& port, double value);
    void setPidKd(const QString& port, double value);
    [[nodiscard]] std::optional<QString> getSelectedFlowControlType(const QString& port) const;
    [[nodiscard]] int getTargetFlowRate(const QString& port) const;
    [[nodiscard]] bool getDosingState(const QString& port) const;
    [[nodiscard]] double getPidKp(const QString& port) const;
    [[nodiscard]] double getPidKi(const QString& port) const;
    [[nodiscard]] double getPidKd(const QString& port) const;

    // What the user does on the flow control page: each stores the setting and sends it.
    // Choosing a type switches its sensor on when it is off, sends the type once the board has
    // had kFlowControlTypeDelay to start that sensor, and reserves the driver slot it takes.
    static constexpr Millis kFlowControlTypeDelay = Gen2Board::kFlowControlTypeDelay;
    void chooseFlowControlType(const QString& port, const QString& type);
    void setFlowControlTarget(const QString& port, int target);
    void setFlowControlGains(const QString& port, double kp, double ki, double kd);
    void switchFlowControl(const QString& port, bool on);

    // Driver slots reserved by the flow control.
    void lockChannel(const QString& port, int slot);
    void unlockChannel(const QString& port, int slot);
    [[nodiscard]] QSet<int> inUseChannels(const QString& port) const;

    // ---- Generation-3 states (device_model_gen3.cpp) ---------------------------------------
    // The stored channel, or a stopped one at defaultVoltage.
    [[nodiscard]] Gen3ChannelState getGen3ChannelState(const QString& port, const QString& location,
                                                       double defaultVoltage) const;
    void updateGen3ChannelState(const QString& port, const QString& location,
                                const Gen3ChannelUpdate& update);
    void clearGen3ChannelStates(const QString& port);
    [[nodiscard]] bool hasGen3ChannelState(const QString& port, const QString& location) const;
    [[nodiscard]] Gen3ValveSocketState getGen3ValveSocketState(const QString& port,
                                                               const QString& socket) const;
    void updateGen3ValveSocketState(const QString& port, const QString& socket,
                                    const Gen3ValveSocketUpdate& update);
    [[nodiscard]] Gen3RegulanePlusState getGen3RegulanePlusState(const QString& port,
                                                                 const QString& channel) const;
    void updateGen3RegulanePlusState(const QString& port, const QString& channel,
                                     const Gen3RegulanePlusUpdate& update);
    [[nodiscard]] std::optional<int> getGen3DoseDoneVolume(const QString& port,
                                                           const QString& channel) const;
    void clearGen3DoseDone(const QString& port, const QString& channel);

    // What the user does on a generation-3 board: each stores the setting and sends its command.
    // Like the record updates they do not notify changed(); they tell boardSettingsChanged.
    void setGen3PumpVoltage(const QString& port, const QString& prefix, double volts);
    void setGen3PumpFrequency(const QString& port, const QString& prefix, double hertz);
    void setGen3PumpSignalShape(const QString& port, const QString& prefix, const QString& shape);
    void switchGen3Pump(const QString& port, const QString& prefix, bool on);
    void configureGen3Socket(const QString& port, const QString& socket, ValveDriverType type);
    // valve 'A' or 'B' of a socket configured for monostable valves.
    void switchGen3SocketValve(const QString& port, const QString& socket, char valve, bool on);
    void switchGen3BistableValve(const QString& port, const QString& socket, bool open);
    // The valve page addresses a monostable valve by its channel on the switch board (socket s
    // carries channels 2s - 1 and 2s) rather than by socket and letter as a restore does; both
    // keep the same socket flags.
    void switchGen3ValveChannel(const QString& port, const QString& boardKey, int socket,
                                char valve, bool on);
    // The user takes back a socket's confirmed type: stored as unknown, nothing is sent, because
    // the board has no command for "not configured" and keeps driving what it was told last.
    void forgetGen3SocketType(const QString& port, const QString& socket);
    void setGen3ControlType(const QString& port, const QString& prefix, int type);
    void setGen3ControlTarget(const QString& port, const QString& prefix, double target);
    // term 'P', 'I' or 'D'.
    void setGen3ControlGain(const QString& port, const QString& prefix, char term, double gain);
    void setGen3ControlHysteresis(const QString& port, const QString& prefix, int percent);
    void switchGen3Control(const QString& port, const QString& prefix, bool on);
    // Selects a sensor for streaming and switches its stream; notifies like the flag setter.
    void switchGen3Sensor(const QString& port, const QString& prefix, const QString& sensor,
                          bool on);
    // Selects a sensor and starts its stream the way a restore does (CO2 and VOC share one
    // switch on the board).
    void resumeGen3Sensor(const QString& port, const QString& prefix, const QString& sensor);

    // ---- Sensor readings (device_model_sensors.cpp) ----------------------------------------
    [[nodiscard]] static double processSensorValue(const QString& sensor, double value);
    void handleSensorData(const QString& port, const QString& sensor, std::string_view text);
    void addReading(const QString& port, const QString& sensor, TimeSeriesReading reading);
    void addGen3Reading(const QString& port, const QString& location, const QString& sensor,
                        TimeSeriesReading reading);
    [[nodiscard]] QString getSensorValue(const QString& port, const QString& sensor) const;
    [[nodiscard]] QStringList getActiveSensors(const QString& port) const;
    void clearSensorData(const QString& port, const QString& sensor);
    void clearGen3SensorData(const QString& port);
    void setGen3SensorSelected(const QString& port, const QString& location, const QString& sensor,
                               bool value);
    void setGen3SensorCharted(const QString& port, const QString& location, const QString& sensor,
                              bool value);
    [[nodiscard]] bool getGen3SensorSelected(const QString& port, const QString& location,
                                             const QString& sensor) const;
    [[nodiscard]] bool getGen3SensorCharted(const QString& port, const QString& location,
                                            const QString& sensor) const;
    // Readings of one sensor, or null when none were stored.
    [[nodiscard]] const ReadingList* readings(const QString& port, const QString& sensor) const;
    [[nodiscard]] const ReadingList* gen3Readings(const QString& port, const QString& location,
                                                  const QString& sensor) const;
    // Every generation-3 selection flag: boards in opening order, locations and sensors in the
    // order they were first set.
    void forEachGen3Selected(
        const std::function<void(const QString& port, const QString& location,
                                 const QString& sensor, bool selected)>& visit) const;
    // Every stored reading list of every board, generation 2 with an empty location.
    void forEachReadingList(
        const std::function<void(const QString& port, const QString& location,
                                 const QString& sensor, const ReadingList& list)>& visit) const;

    // The CSV run behind "Start Logging". The model owns it, so it outlives the sensors page.
    [[nodiscard]] CsvLogger& csvLogger();

  signals:
    // Every change of shared state. Views coalesce it; see RefreshScheduler.
    void changed();
    // A board was added or removed, identified, renamed or (de)selected, or its inventory arrived.
    void boardsChanged();
    // A setting of one board changed (pump, valve, control or sensor selection).
    void boardSettingsChanged(const QString& port);
    // count readings of one series were stored (see Board::readingsAdded).
    void readingsAdded(const QString& port, const QString& location, const QString& sensor,
                       int count);
    void serialLogAdded(const QString& port);
    void snackBarRequested(const QString& message);

  private:
    void notifyListeners() { emit changed(); }
    void notifyBoards() {
        emit boardsChanged();
        emit changed();
    }
    void notifySettings(const QString& port) {
        emit boardSettingsChanged(port);
        emit changed();
    }
    void reportOpenFailure(const QString& port);
    void onReaderError(const QString& port, const PortError& error);
    // The generation's operations of the board on port whatever it identified as; null when no
    // board is open there (then the caller does nothing, and nothing is created).
    [[nodiscard]] Gen2Board* anyGen2(const QString& port);
    [[nodiscard]] Gen3Board* anyGen3(const QString& port);
    [[nodiscard]] const Gen2Board* anyGen2(const QString& port) const;
    [[nodiscard]] const Gen3Board* anyGen3(const QString& port) const;

    std::unique_ptr<Preferences> _ownPreferences;
    Preferences* _preferences;
    BoardEnvironment _environment;
    std::unique_ptr<SerialBackend> _backend;
    std::uint64_t _nextConnectionId = 1;
    // In the order the ports were opened, which decides the listing order and which board
    // takes the selection when the selected one closes.
    OrderedMap<QString, std::unique_ptr<Board>> _boards;
    // Outlives the records on purpose: when the selected board closes, the selection moves to
    // the earliest remaining board rather than vanishing. (The port event log, the other thing
    // that outlives a connection, is a file.)
    std::optional<QString> _selectedPort;
    // Opened on the first event and kept open; see PortEventLog.
    std::unique_ptr<PortEventLog> _portEvents;
    // Last, so it goes first: a run closes its file while the boards it reads are still there.
    std::unique_ptr<CsvLogger> _csvLogger;
};

}  // namespace pravik
