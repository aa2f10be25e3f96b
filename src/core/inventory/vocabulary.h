#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <span>

#include "inventory/components_overview.h"
#include "inventory/sensor_kinds.h"

// Settings whose values the boards know by number: one enumerator per value, in the number's
// order, so the enumerator is the code. Text forms exist only where text enters or leaves.
namespace pravik {

// Units of what a pump channel is set to, UTF-8.
inline constexpr char kPumpAmplitudeUnit[] = "V";
inline constexpr char kPumpFrequencyUnit[] = "Hz";

// The waveform a pump driver puts out; the code is what "CS{g}={k}" and "{p}S{k}" send.
enum class SignalShape : std::uint8_t { sine, sineLike, rectLike, rect };
inline constexpr int kSignalShapeCount = 4;

[[nodiscard]] constexpr int code(SignalShape shape) {
    return static_cast<int>(shape);
}
[[nodiscard]] std::optional<SignalShape> signalShapeFromCode(int code);
// "0".."3" as stored in session files; none for any other text.
[[nodiscard]] std::optional<SignalShape> signalShapeFromText(QStringView text);
[[nodiscard]] QString text(SignalShape shape);

// The two valves of a socket set up for monostable valves; the letter is what commands carry.
enum class SocketValve : char { a = 'A', b = 'B' };
// A closed loop's gain term; the letter is what commands carry.
enum class GainTerm : char { proportional = 'P', integral = 'I', derivative = 'D' };

[[nodiscard]] constexpr char letter(SocketValve valve) {
    return static_cast<char>(valve);
}
[[nodiscard]] constexpr char letter(GainTerm term) {
    return static_cast<char>(term);
}

// What a closed loop regulates on. Both generations run the same eight modes: generation 3 sends
// the code ("CT4"), generation 2 a command per mode ("RSVD") and names it on its page.
enum class ControlType : std::uint8_t {
    none,
    lowFlow,
    highFlow,
    pressureDrivenFlow,
    volumeDosing,
    dynamicPressure,
    staticPressure,
    gasFlow
};
inline constexpr int kControlTypeCount = 8;

[[nodiscard]] constexpr int code(ControlType type) {
    return static_cast<int>(type);
}
[[nodiscard]] std::optional<ControlType> controlTypeFromCode(int code);
// What the mode does, in a few plain words for a user choosing it ("flow set through pressure"),
// on either generation.
[[nodiscard]] QString controlTypeDescription(ControlType type);

// A closed-loop mode as a generation-2 board runs it: the name its page lists and the session
// file stores, the command that selects it, the sensor it regulates on and the driver slot it
// takes from the pumps. The unit of its target is controlTargetUnit().
struct FlowControlType {
    ControlType type;
    const char* name;
    const char* command;
    std::optional<Gen2Sensor> sensor;  // none for "None"
    int reservedSlot;                  // 4: the channel-5 driver, 5: the zx-Driver; 0 for "None"
};

// Slot numbers of the driver modules the controller can take over.
inline constexpr int kChannel5DriverSlot = 4;
inline constexpr int kZxDriverSlot = 5;

// In ControlType order, which is the order the page offers them.
[[nodiscard]] std::span<const FlowControlType> flowControlTypes();
// The unit of a closed loop's target under the type, on either generation: that of the sensor it
// regulates on, µl for a dose.
[[nodiscard]] const char* controlTargetUnit(ControlType type);
[[nodiscard]] const FlowControlType& flowControlType(ControlType type);
[[nodiscard]] const FlowControlType* flowControlTypeByName(QStringView name);

// The generation-2 valve kinds as its valve page names them and session files store them
// ("Bistable Valve", "Monostable Valve"); none is "not chosen" and has no name.
[[nodiscard]] QString gen2ValveTypeName(ValveDriverType type);
[[nodiscard]] ValveDriverType gen2ValveTypeFromName(QStringView name);

}  // namespace pravik
