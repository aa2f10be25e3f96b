/*
 * Keeps one table that ties each board operation to its name, the place it acts on, the members it
 * takes, the rule its check follows and the board call for each generation. Finding a row by
 * Operation is a plain array index, so the rows must stand in the enum's order, which is proved at
 * compile time. Finding one by name scans the table and passes over rows the generation does not
 * offer. The lambdas in the rows unpack a SetAction into the arguments of the board call and check
 * nothing themselves, so the action must already carry what its operation needs.
 */
#include "protocol/operations.h"

#include <QLatin1String>

#include <array>
#include <limits>

#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/limits.h"
#include "protocol/send_action.h"

namespace pravik::protocol {

namespace {

// signalShapeName() indexes this list by the enum's value, so its order must be SignalShape's. The
// words are also what files contain: changing one makes files that use the old word unreadable for
// that member.
constexpr const char* kShapeNames[] = {"sine", "sineLike", "rectLike", "rect"};
// Indexed by ControlType's value in controlTypeName(), so a new type goes in at the same position
// here as in the enum.
constexpr const char* kControlTypeNames[] = {
    "none",         "lowFlow",         "highFlow",       "pressureDrivenFlow",
    "volumeDosing", "dynamicPressure", "staticPressure", "gasFlow"};
// ValveDriverType also has a none, which has no name here and so is not among the choices a file
// is offered. This list and the two below have no count assertion, so a change to their enums must
// be carried over by hand.
constexpr const char* kValveTypeNames[] = {"monostable", "bistable"};
constexpr const char* kValveLetters[] = {"A", "B"};
constexpr const char* kTermLetters[] = {"P", "I", "D"};

// The lookups by enum value do no range check, so a missing name would mean a read past the end of
// the array. Equal counts rule that out, but they do not notice two names that were swapped.
static_assert(std::size(kShapeNames) == kSignalShapeCount);
static_assert(std::size(kControlTypeNames) == kControlTypeCount);

// Two ranges apply to one number. 0 to kMaxAnyDriverVolts can be tested before the board is known;
// driverVoltage then makes the check use the range of the driver that sits at the action's
// location.
constexpr ValueMember kPumpVolts[] = {{"volts",
                                       "Voltage",
                                       ValueKind::number,
                                       Slot::number,
                                       "V",
                                       0,
                                       kMaxAnyDriverVolts,
                                       {},
                                       HardwareRange::driverVoltage}};
// The outer bounds are those of kPumpVolts, but the narrowing goes by channel index and by whether
// the board has a minidriver, since amplitude exists on generation 2 only.
constexpr ValueMember kAmplitude[] = {{"volts",
                                       "Amplitude",
                                       ValueKind::number,
                                       Slot::number,
                                       "V",
                                       0,
                                       kMaxAnyDriverVolts,
                                       {},
                                       HardwareRange::gen2Amplitude}};
// Both generations share this member, so its hardware range is resolved by the board's generation:
// the driver at the location on generation 3, the pump group's index on generation 2.
constexpr ValueMember kHertz[] = {{"hertz",
                                   "Frequency",
                                   ValueKind::number,
                                   Slot::number,
                                   "Hz",
                                   0,
                                   kMaxAnyDriverHertz,
                                   {},
                                   HardwareRange::driverFrequency}};
// The empty unit and the two zeros carry no meaning for a choice; they fill the positions before
// the list of names.
constexpr ValueMember kShape[] = {
    {"shape", "Signal shape", ValueKind::choice, Slot::shape, "", 0, 0, kShapeNames}};
constexpr ValueMember kOn[] = {{"on", "On", ValueKind::flag, Slot::on}};
// Differs from kOn in wording only. Both fill Slot::on, so "open": true in a file becomes on =
// true in the SetAction.
constexpr ValueMember kOpen[] = {{"open", "Open", ValueKind::flag, Slot::on}};
constexpr ValueMember kValveType[] = {
    {"type", "Valve type", ValueKind::choice, Slot::valveType, "", 0, 0, kValveTypeNames}};
// The final true marks the valve as a qualifier: it picks one of the socket's two valves, while
// "on" is the value that is sent.
constexpr ValueMember kSocketValve[] = {{"valve", "Valve", ValueKind::choice, Slot::valve, "", 0, 0,
                                         kValveLetters, HardwareRange::none, true},
                                        {"on", "On", ValueKind::flag, Slot::on}};
constexpr ValueMember kControlType[] = {
    {"type", "Control type", ValueKind::choice, Slot::controlType, "", 0, 0, kControlTypeNames}};
// No hardware range is named, so the check against the board leaves a target alone and only the
// wide file bounds of plus or minus 1e9 apply. Negative targets are allowed.
constexpr ValueMember kControlTarget[] = {{"target", "Target", ValueKind::number, Slot::number, "",
                                           -kMaxFileMagnitude, kMaxFileMagnitude}};
constexpr ValueMember kGain[] = {
    {"term", "Term", ValueKind::choice, Slot::term, "", 0, 0, kTermLetters, HardwareRange::none,
     true},
    {"gain", "Gain", ValueKind::number, Slot::number, "", -kMaxFileMagnitude, kMaxFileMagnitude}};
// A whole number still travels in SetAction's double; the row turns it back into an integer with
// wholeNumber() when it calls the board.
constexpr ValueMember kHysteresis[] = {
    {"percent", "Hysteresis", ValueKind::whole, Slot::number, "%", 0, kMaxHysteresisPercent}};
// The upper bound comes from the same constant the hardware check uses, so the two cannot drift
// apart.
constexpr ValueMember kFlowTarget[] = {{"target",
                                        "Target",
                                        ValueKind::whole,
                                        Slot::number,
                                        "",
                                        0,
                                        kGen2TargetRange.max,
                                        {},
                                        HardwareRange::gen2Target}};
// Each gain has a slot of its own because one generation-2 action carries all three. kGain, for
// generation 3, instead names one term and puts its gain in the common number slot.
constexpr ValueMember kGains[] = {
    {"kp", "Kp", ValueKind::number, Slot::kp, "", -kMaxFileMagnitude, kMaxFileMagnitude},
    {"ki", "Ki", ValueKind::number, Slot::ki, "", -kMaxFileMagnitude, kMaxFileMagnitude},
    {"kd", "Kd", ValueKind::number, Slot::kd, "", -kMaxFileMagnitude, kMaxFileMagnitude}};
// The sensor is a qualifier like a socket's valve. It lands in an optional that the switchSensor
// row dereferences, so an action for that row must have it set, with the sensor type of the
// board's generation.
constexpr ValueMember kSensor[] = {
    {"sensor", "Sensor", ValueKind::sensor, Slot::sensor, "", 0, 0, {}, HardwareRange::none, true},
    {"on", "On", ValueKind::flag, Slot::on}};

using G2 = Gen2Board;
using G3 = Gen3Board;
using A = const SetAction&;

// Text for OperationRow::mayOnlyStore. Just setPumpAmplitude and setValveType carry one, both
// offered on generation 2 only; for the other rows the field is null, meaning that a command goes
// out each time.
constexpr const char* kAmplitudeStored =
    "the channel is off; the amplitude goes out when it is switched on";
constexpr const char* kValveTypeStored =
    "the program keeps the valve type; the board takes no command for it";

// clang-format off
constexpr OperationRow kRows[] = {
    {Operation::setPumpVoltage, "setPumpVoltage", Place::pump, Address::none, kPumpVolts, true,
     Rule::none, nullptr,
     nullptr,
     [](G3& b, A a) { b.setPumpVoltage(a.location, a.number); }},
    {Operation::setPumpAmplitude, "setPumpAmplitude", Place::none, Address::channel, kAmplitude,
     true, Rule::none, kAmplitudeStored,
     [](G2& b, A a) { b.setPumpAmplitude(a.index, a.number); },
     nullptr},
    {Operation::setPumpFrequency, "setPumpFrequency", Place::pump, Address::group, kHertz, true,
     Rule::none, nullptr,
     [](G2& b, A a) { b.setPumpFrequency(a.index, a.number); },
     [](G3& b, A a) { b.setPumpFrequency(a.location, a.number); }},
    {Operation::setPumpSignalShape, "setPumpSignalShape", Place::pump, Address::group, kShape,
     false, Rule::needsSignalShape, nullptr,
     [](G2& b, A a) { b.setPumpSignalShape(a.index, a.shape); },
     [](G3& b, A a) { b.setPumpSignalShape(a.location, a.shape); }},
    {Operation::switchPump, "switchPump", Place::pump, Address::channel, kOn, false, Rule::none,
     nullptr,
     [](G2& b, A a) { b.switchPump(a.index, a.on); },
     [](G3& b, A a) { b.switchPump(a.location, a.on); }},
    {Operation::configureSocket, "configureSocket", Place::socket, Address::none, kValveType,
     false, Rule::setsSocketType, nullptr,
     nullptr,
     [](G3& b, A a) { b.configureSocket(a.location, a.valveType); }},
    {Operation::switchSocketValve, "switchSocketValve", Place::socket, Address::none,
     kSocketValve, false, Rule::needsMonostable, nullptr,
     nullptr,
     [](G3& b, A a) { b.switchSocketValve(a.location, a.valve, a.on); }},
    {Operation::switchBistableValve, "switchBistableValve", Place::socket, Address::none, kOpen,
     false, Rule::needsBistable, nullptr,
     [](G2& b, A a) { b.switchBistableValve(a.on); },
     [](G3& b, A a) { b.switchBistableValve(a.location, a.on); }},
    {Operation::setValveType, "setValveType", Place::none, Address::none, kValveType, false,
     Rule::none, kValveTypeStored,
     [](G2& b, A a) { b.setValveType(a.valveType); },
     nullptr},
    {Operation::switchValve, "switchValve", Place::none, Address::valve, kOpen, false, Rule::none,
     nullptr,
     [](G2& b, A a) { b.switchValve(a.index, a.on); },
     nullptr},
    {Operation::setControlType, "setControlType", Place::control, Address::none, kControlType,
     false, Rule::controlTypeRuns, nullptr,
     nullptr,
     [](G3& b, A a) { b.setControlType(a.location, a.controlType); }},
    {Operation::setControlTarget, "setControlTarget", Place::control, Address::none,
     kControlTarget, true, Rule::none, nullptr,
     nullptr,
     [](G3& b, A a) { b.setControlTarget(a.location, a.number); }},
    {Operation::setControlGain, "setControlGain", Place::control, Address::none, kGain, false,
     Rule::none, nullptr,
     nullptr,
     [](G3& b, A a) { b.setControlGain(a.location, a.term, a.number); }},
    {Operation::setControlHysteresis, "setControlHysteresis", Place::control, Address::none,
     kHysteresis, false, Rule::none, nullptr,
     nullptr,
     [](G3& b, A a) { b.setControlHysteresis(a.location, wholeNumber(a.number)); }},
    {Operation::switchControl, "switchControl", Place::control, Address::none, kOn, false,
     Rule::none, nullptr,
     nullptr,
     [](G3& b, A a) { b.switchControl(a.location, a.on); }},
    {Operation::chooseFlowControlType, "chooseFlowControlType", Place::none, Address::none,
     kControlType, false, Rule::startsFlowSensor, nullptr,
     [](G2& b, A a) { b.chooseFlowControlType(a.controlType); },
     nullptr},
    {Operation::setFlowControlTarget, "setFlowControlTarget", Place::none, Address::none,
     kFlowTarget, true, Rule::none, nullptr,
     [](G2& b, A a) { b.setFlowControlTarget(wholeNumber(a.number)); },
     nullptr},
    {Operation::setFlowControlGains, "setFlowControlGains", Place::none, Address::none, kGains,
     false, Rule::none, nullptr,
     [](G2& b, A a) { b.setFlowControlGains(a.kp, a.ki, a.kd); },
     nullptr},
    {Operation::switchFlowControl, "switchFlowControl", Place::none, Address::none, kOn, false,
     Rule::none, nullptr,
     [](G2& b, A a) { b.switchFlowControl(a.on); },
     nullptr},
    {Operation::switchSensor, "switchSensor", Place::sensor, Address::none, kSensor, false,
     Rule::switchesStream, nullptr,
     [](G2& b, A a) { b.switchSensor(std::get<Gen2Sensor>(*a.sensor), a.on); },
     [](G3& b, A a) { b.switchSensor(a.location, std::get<SensorType>(*a.sensor), a.on); }},
};
// clang-format on

constexpr bool inOperationOrder() {
    for (std::size_t i = 0; i < std::size(kRows); ++i) {
        // Row 4, for example, must be switchPump, whose enum value is 4. A row inserted in the
        // wrong place stops the build here instead of making operationRow() return its neighbour.
        if (static_cast<std::size_t>(kRows[i].operation) != i) {
            return false;
        }
    }
    return true;
}
static_assert(inOperationOrder(), "operationRow() finds a row by its Operation's value");
// The order check alone would pass a table whose last rows are absent. kOperationCount is taken
// from switchSensor, so an operation added after that one has to replace it in the count as well.
static_assert(std::size(kRows) == kOperationCount);

}  // namespace

std::span<const OperationRow> operations() {
    return kRows;
}

const OperationRow& operationRow(Operation operation) {
    // No bounds check: the argument must be a real enumerator.
    return kRows[static_cast<std::size_t>(operation)];
}

const OperationRow* operationRow(QStringView name, Generation generation) {
    for (const OperationRow& row : kRows) {
        // An operation that only the other generation has is treated like an unknown name.
        // "setPumpVoltage" asked for generation 2 matches by name, but its gen2 function is null,
        // so the result is null.
        if (name == QLatin1String(row.name) && row.offeredOn(generation)) {
            return &row;
        }
    }
    return nullptr;
}

// Gives an empty string for none, not null, so the result can be used as text without a test. The
// switches on Address have no default, which lets the compiler warn when an enumerator is added.
const char* addressName(Address address) {
    switch (address) {
        case Address::channel:
            return "channel";
        case Address::group:
            return "group";
        case Address::valve:
            return "valve";
        case Address::none:
            break;
    }
    return "";
}

// Files count places from 1 and SetAction::index from 0, so a valid index is below this count:
// channels 1 to 6 in a file are 0 to 5 in an action.
int addressCount(Address address) {
    switch (address) {
        case Address::channel:
            return Gen2Board::kChannels;
        case Address::group:
            return Gen2Board::kGroups;
        case Address::valve:
            return Gen2Board::kValves;
        case Address::none:
            break;
    }
    return 0;
}

std::span<const char* const> signalShapeNames() {
    return kShapeNames;
}

std::span<const char* const> controlTypeNames() {
    return kControlTypeNames;
}

const char* operationName(Operation operation) {
    return operationRow(operation).name;
}

QString signalShapeName(SignalShape shape) {
    // The cast is not range-checked; the assertion on the array's size is what keeps each
    // enumerator inside it.
    return QString::fromLatin1(kShapeNames[static_cast<std::size_t>(shape)]);
}

QString controlTypeName(ControlType type) {
    return QString::fromLatin1(kControlTypeNames[static_cast<std::size_t>(type)]);
}

}  // namespace pravik::protocol
