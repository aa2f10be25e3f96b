#pragma once

#include <QString>
#include <QStringView>

#include <span>

#include "protocol/protocol.h"

namespace pravik {
class Gen2Board;
class Gen3Board;
}  // namespace pravik

// The board operations a protocol step, a remote client and the step dialog name: one row each,
// read by the protocol reader, its check, the runner and its run log, the remote methods and
// the step dialog. A new operation is an Operation, a row in operations.cpp and the facet
// function the row calls.
namespace pravik::protocol {

// Generous bounds for values whose real limits depend on the board and its sensor; they keep
// absurd numbers out of the arithmetic.
inline constexpr double kMaxFileMagnitude = 1e9;

// The kind of place a generation-3 operation's "location" names.
enum class Place { none, pump, socket, control, sensor };
// The member that names a generation-2 operation's place, counted from 1 in files.
enum class Address { none, channel, group, valve };

// How a member is written, and which SetAction member it fills.
enum class ValueKind { number, whole, flag, choice, sensor };
enum class Slot { number, on, shape, controlType, valveType, valve, term, kp, ki, kd, sensor };
// The board's own range for a number, checked once the board is known (board/limits.h).
enum class HardwareRange {
    none,
    driverVoltage,    // the generation-3 pump's driver
    driverFrequency,  // the generation-3 pump's driver, the generation-2 group's
    gen2Amplitude,    // the generation-2 channel's driver
    gen2Target,       // the generation-2 flow control's target
};
// What the check follows besides the place and the ranges.
enum class Rule {
    none,
    setsSocketType,    // later socket operations need the type set here
    needsMonostable,   // the socket must be set up for monostable valves
    needsBistable,     // on generation 3 the socket must be set up for bistable valves
    controlTypeRuns,   // the loop's drivers and sensors must run the type
    switchesStream,    // the sensor streams (or not) from this step on
    startsFlowSensor,  // the flow control starts the type's sensor
    needsSignalShape,  // a generation-2 group's driver must take a shape
};

struct ValueMember {
    const char* name;   // in the file and the remote call: "volts"
    const char* label;  // in the step dialog: "Voltage"
    ValueKind kind;
    Slot slot;
    const char* unit = "";
    double low = 0;  // number and whole: what a file may hold before the board is known
    double high = 0;
    std::span<const char* const> choices = {};  // choice: in the order of the slot's values
    HardwareRange range = HardwareRange::none;
    // Names a part of the place (a socket's valve, a gain term, a sensor) rather than the value
    // sent; the run log writes it beside the place.
    bool qualifier = false;
};

struct OperationRow {
    Operation operation;
    const char* name;  // the facet function's, the file's and the remote method's
    Place place;       // generation 3
    Address address;   // generation 2
    std::span<const ValueMember> members;
    bool ramps;  // its first member is a number a ramp moves
    Rule rule;
    // Why the operation may store its value without sending a command; null: it always sends.
    const char* mayOnlyStore;
    // The facet functions; null where the generation does not offer the operation.
    void (*gen2)(Gen2Board& board, const SetAction& action);
    void (*gen3)(Gen3Board& board, const SetAction& action);

    [[nodiscard]] bool offeredOn(Generation generation) const {
        return generation == Generation::gen2 ? gen2 != nullptr : gen3 != nullptr;
    }
};

// In the order the step dialog and messages list them, which is Operation's order.
[[nodiscard]] std::span<const OperationRow> operations();
[[nodiscard]] const OperationRow& operationRow(Operation operation);
// The row of that name a generation offers; null when it offers none.
[[nodiscard]] const OperationRow* operationRow(QStringView name, Generation generation);

// The generation-2 address member's name ("channel") and how many places it counts.
[[nodiscard]] const char* addressName(Address address);
[[nodiscard]] int addressCount(Address address);

// The choice names of a member's slot, for the file's text of a value.
[[nodiscard]] std::span<const char* const> signalShapeNames();
[[nodiscard]] std::span<const char* const> controlTypeNames();
// The names the file uses for the vocabularies.
[[nodiscard]] QString signalShapeName(SignalShape shape);
[[nodiscard]] QString controlTypeName(ControlType type);

}  // namespace pravik::protocol
