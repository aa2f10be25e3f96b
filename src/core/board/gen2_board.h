#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

#include "board/command_source.h"
#include "board/records.h"
#include "platform/clock.h"
#include "store/reading_store.h"

namespace pravik {

class Board;

// The flow control as the page shows it: what was stored, defaults for the rest.
struct FlowControlView {
    std::optional<ControlType> type;
    int target = 0;
    bool running = false;
    double kp = 1.0;
    double ki = 0.1;
    double kd = 0.0;
    QSet<int> reservedSlots;
};

// What the user does with a generation-2 board, and what it holds: six pump channels on three
// driver groups, two valves, nine sensors and the flow control. Each operation stores the setting
// and sends its command together. Reads return the stored value or the default and never store.
class Gen2Board {
  public:
    static constexpr int kChannels = 6;
    static constexpr int kGroups = 3;
    static constexpr int kValves = 2;
    // Choosing a flow control type switches its sensor on when it is off and sends the type once
    // the board has had this long to start that sensor.
    static constexpr Millis kFlowControlTypeDelay{100};

    explicit Gen2Board(Board& board);

    // ---- Pumps: channel 0..5, driver group 0..2 --------------------------------------------
    [[nodiscard]] double frequency(int group) const;
    [[nodiscard]] double amplitude(int channel) const;
    [[nodiscard]] bool pumpOn(int channel) const;
    // None for a group outside the board.
    [[nodiscard]] std::optional<SignalShape> signalShape(int group) const;
    // Every pump list at its default: what a board starts with.
    [[nodiscard]] static DeviceParameters defaults();
    // The lists as stored, absent ones filled with the defaults.
    [[nodiscard]] DeviceParameters pumpParameters() const;
    // Whether any pump setting was stored.
    [[nodiscard]] bool hasPumpParameters() const;

    void setPumpFrequency(int group, double hertz);
    // Stores the amplitude; a running channel gets it at once, a stopped one when switched on.
    void setPumpAmplitude(int channel, double volts);
    void switchPump(int channel, bool on);
    void setPumpSignalShape(int group, SignalShape shape);
    // Store only, for a restore that sends its own commands.
    void storeFrequency(int group, double hertz);
    void storeAmplitude(int channel, double volts);
    void storePumpOn(int channel, bool on);
    void storeSignalShape(int group, SignalShape shape);

    // ---- Valves ---------------------------------------------------------------------------
    // The kind of valve the user named (none until named); the board cannot tell.
    [[nodiscard]] ValveDriverType valveType() const;
    [[nodiscard]] std::vector<bool> valveStates() const;
    void setValveType(ValveDriverType type);
    void switchValve(int valve, bool open);
    // The one bistable valve a board drives with both outputs; its state is the first flag.
    void switchBistableValve(bool open);
    void storeValveState(int valve, bool open);

    // ---- Sensors --------------------------------------------------------------------------
    [[nodiscard]] bool sensorOn(Gen2Sensor sensor) const;
    // Switches a sensor's stream; switching off forgets its readings.
    void switchSensor(Gen2Sensor sensor, bool on);
    void storeSensorOn(Gen2Sensor sensor, bool on);
    // Forgets a sensor's readings and selection.
    void clearSensor(Gen2Sensor sensor);
    // Sensors switched on, in the order they were first switched.
    [[nodiscard]] std::vector<Gen2Sensor> activeSensors() const;
    // A sensor's stored readings, or null when none were stored.
    [[nodiscard]] const ReadingList* readings(Gen2Sensor sensor) const;
    // Stores a reading as if the board had sent it.
    void addReading(Gen2Sensor sensor, TimeSeriesReading reading);
    // The series a sensor's readings are kept and announced under.
    [[nodiscard]] static SeriesKey series(Gen2Sensor sensor) { return {Location(), sensor}; }

    // ---- Flow control ---------------------------------------------------------------------
    [[nodiscard]] FlowControlView flowControl() const;
    // Starts the type's sensor, sends the type kFlowControlTypeDelay later and reserves the
    // driver slot it takes. A choice still waiting is dropped: only the latest reaches the board.
    void chooseFlowControlType(ControlType type);
    void setFlowControlTarget(int target);
    void setFlowControlGains(double kp, double ki, double kd);
    void switchFlowControl(bool on);
    // Takes back a type still waiting for its sensor, so that nothing chosen before a safe state
    // reaches the board after it: the stored type returns to what the board last got. The
    // command that will not be sent, and whose it was; nothing when none waited.
    [[nodiscard]] std::optional<std::pair<QString, CommandSource>> withdrawChosenType();

  private:
    void storeFlowControlType(ControlType type);
    void storeFlowControlTarget(int target);
    void storeFlowControlGains(std::optional<double> kp, std::optional<double> ki,
                               std::optional<double> kd);
    void storeFlowControlRunning(bool on);
    // Driver slots reserved by the flow control.
    void reserveSlot(int slot);
    void releaseSlot(int slot);
    DeviceParameters& parameters();
    ValveSettings& valves();
    void sendChosenType();

    Board& _board;
    // The flow control type that waits for its sensor, and the wait.
    ControlType _chosenType = ControlType::none;
    CommandSource _chosenTypeSource = CommandSource::page;
    // What the board was last told, for a choice taken back before it left.
    std::optional<ControlType> _typeBeforeChoice;
    ClockTimer _chosenTypeWait;
};

}  // namespace pravik
