#pragma once

#include <QDateTime>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "inventory/components_overview.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "inventory/vocabulary.h"
#include "platform/clock.h"

// A protocol as a runner walks it: the boards it names, the safe state, and a tree of typed
// steps, each with the number a user reads in the file ("3", "3.2" inside a repeat). The text
// form is protocol_reader's; nothing here knows JSON.
namespace pravik::protocol {

inline constexpr int kFormatVersion = 1;

// A board the protocol drives, found among the connected ones by its custom name or its ID,
// never by port, so a protocol survives a change of port.
struct BoardRef {
    QString alias;  // the key the steps name it by
    std::optional<QString> name;
    std::optional<QString> id;
    Generation generation = Generation::gen3;
};

// The facets' operations, under the same names (Gen2Board / Gen3Board); what each takes, checks
// and sends is its row in protocol/operations. In the order users see them listed.
enum class Operation {
    setPumpVoltage,
    setPumpAmplitude,
    setPumpFrequency,
    setPumpSignalShape,
    switchPump,
    configureSocket,
    switchSocketValve,
    switchBistableValve,
    setValveType,
    switchValve,
    setControlType,
    setControlTarget,
    setControlGain,
    setControlHysteresis,
    switchControl,
    chooseFlowControlType,
    setFlowControlTarget,
    setFlowControlGains,
    switchFlowControl,
    switchSensor,
};
inline constexpr std::size_t kOperationCount =
    static_cast<std::size_t>(Operation::switchSensor) + 1;

// One operation on one board. Only the members the operation takes are meaningful.
struct SetAction {
    Operation operation = Operation::switchPump;
    std::size_t board = 0;  // index into Protocol::boards
    Location location;      // generation 3
    int index = 0;          // generation 2: channel 0..5, group 0..2 or valve 0..1
    std::optional<SensorKey> sensor;
    double number = 0;  // volts, hertz, target, gain or percent
    bool on = false;    // switches; "open" for valves
    SignalShape shape = SignalShape::sine;
    ControlType controlType = ControlType::none;
    ValveDriverType valveType = ValveDriverType::none;
    SocketValve valve = SocketValve::a;      // switchSocketValve
    GainTerm term = GainTerm::proportional;  // setControlGain
    double kp = 0, ki = 0, kd = 0;
};

// A numeric operation (voltage, amplitude, frequency, control target) moved from one value to
// another in equal steps.
struct Ramp {
    SetAction action;  // the runner sets its number at each point
    double from = 0;
    double to = 0;
    Millis duration{0};
    Millis period{100};
};

struct Wait {
    Millis duration{0};
};

enum class Comparison { above, below, within };
enum class TimeoutAction { continueRun, abort, pause };
// Where a waitUntil stands after a value: the value breaks the condition, it holds but not yet
// for the hold, or it has held for the hold.
enum class ConditionState { broken, holding, met };

struct WaitUntil {
    std::size_t board = 0;
    Location location;  // generation 3
    SensorKey sensor = Gen2Sensor::pressure;
    Comparison comparison = Comparison::above;
    double low = 0;   // above: the threshold; within: the lower bound
    double high = 0;  // below: the threshold; within: the upper bound
    Millis hold{0};
    std::optional<Millis> timeout;  // none: waits as long as it takes
    TimeoutAction onTimeout = TimeoutAction::abort;
    // Whether a value meets the condition (bounds included).
    [[nodiscard]] bool holds(double value) const;
    // The wait after its series' newest value at now. holdSince, kept by the caller from one
    // value to the next, is when the condition began to hold without a break: set by the first
    // value that meets it, cleared by one that breaks it. Every waiter (a protocol run, a remote
    // client) decides through this, so they agree to the reading.
    [[nodiscard]] ConditionState advance(double value, SteadyTime now,
                                         std::optional<SteadyTime>& holdSince) const;
};

struct LoggingStart {
    QString path;  // "{time}" becomes the run's start time (loggingPath)
    int periodSeconds = 1;
};
// The path with every "{time}" replaced by the run's start, local time, "20261216-173000".
[[nodiscard]] QString loggingPath(const QString& pattern, const QDateTime& runStart);
struct LoggingStop {};

struct Prompt {
    QString text;
    std::optional<Millis> timeout;
    TimeoutAction onTimeout = TimeoutAction::abort;  // continueRun or abort
};

struct Note {
    QString text;
};

struct Step;
struct Repeat {
    int times = 1;
    std::vector<Step> steps;
};

enum class StepKind { set, ramp, wait, waitUntil, repeat, loggingStart, loggingStop, prompt, note };

struct Step {
    StepKind kind = StepKind::note;
    QString number;  // "3", "3.2"
    SetAction set;
    Ramp ramp;
    Wait wait;
    WaitUntil waitUntil;
    Repeat repeat;
    LoggingStart loggingStart;
    Prompt prompt;
    Note note;
};

struct Protocol {
    int format = kFormatVersion;
    QString name;
    std::vector<BoardRef> boards;
    // None: pumps off and control loops off on every board the protocol touched, valves left as
    // they are. Otherwise these actions, in order, instead.
    std::optional<std::vector<SetAction>> safeState;
    std::vector<Step> steps;
};

// The value a ramp sends at each of its points, and when (from the ramp's start): from at 0,
// then one per period, to at the end. A period longer than the ramp gives just the two ends.
// Points are counted rather than listed: a day-long ramp at 100 ms has close to a million.
struct RampPoint {
    Millis offset{0};
    double value = 0;
};
[[nodiscard]] std::int64_t rampPointCount(const Ramp& ramp);
// Point k of 0..rampPointCount - 1.
[[nodiscard]] RampPoint rampPoint(const Ramp& ramp, std::int64_t k);

// The operation's name as the file writes it, which is the facet function's name.
[[nodiscard]] const char* operationName(Operation operation);

}  // namespace pravik::protocol
