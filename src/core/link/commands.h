#pragma once

#include <QString>
#include <QStringView>

#include <optional>

#include "inventory/components_overview.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "inventory/vocabulary.h"

// Every command text the program sends to a board, built from a location and a value. Pages and
// the session restore call these instead of writing texts by hand, so one table defines the
// protocol's vocabulary and its number forms.
namespace pravik::cmd {

// A character that no board may be sent. A control character would end the line early or add
// one nobody meant, and a board reads one byte per character, so a character beyond Latin-1 has
// no byte to go as. The board's send refuses a line holding one; a field that takes commands asks
// first, so it can keep the text and say why.
struct UnsendableCharacter {
    qsizetype at = 0;    // where it starts in the command
    qsizetype size = 1;  // 2 for a character beyond the first plane (a surrogate pair)
    char32_t code = 0;
    bool control = false;  // a control character, rather than one beyond Latin-1
};
[[nodiscard]] std::optional<UnsendableCharacter> firstUnsendable(QStringView command);

// Identification and selection.
inline constexpr char kVersion[] = "V";
inline constexpr char kGetId[] = "GETID";
inline constexpr char kEmpty[] = "";
inline constexpr char kInventory[] = "#";
inline constexpr char kLedOn[] = "LEDON";
inline constexpr char kLedOff[] = "LEDOFF";

// Generation 2. Group 0 drives channels 1-4, group 1 channel 5, group 2 channel 6.
[[nodiscard]] QString gen2Frequency(int group, double hertz);         // "F0=100"
[[nodiscard]] QString gen2Amplitude(int channel, double volts);       // "P1V250", also switches on
[[nodiscard]] QString gen2PumpOff(int channel);                       // "P1OFF"
[[nodiscard]] QString gen2SignalShape(int group, SignalShape shape);  // "CS0=3"
[[nodiscard]] QString gen2Valve(int valve, bool on);                  // "V1ON"
[[nodiscard]] QString gen2BistableValve(bool open);                   // "VBON"
[[nodiscard]] QString gen2SensorStream(Gen2Sensor sensor, bool on);   // "DFON"
[[nodiscard]] QString gen2ControlType(ControlType type);              // "RSLF"
[[nodiscard]] QString gen2Target(int value);                          // "RT250"
[[nodiscard]] QString gen2Gain(GainTerm term, double gain);           // "RKP1.0"
inline constexpr char kGen2StartRegulation[] = "RR";
inline constexpr char kGen2StopRegulation[] = "RP";

// Generation 3 pump channels: location::basePump or location::scalePump.
[[nodiscard]] QString gen3PumpVoltage(const Location& pump, double volts);     // "P2V121"
[[nodiscard]] QString gen3PumpFrequency(const Location& pump, double hertz);   // "SC12PF400"
[[nodiscard]] QString gen3PumpShape(const Location& pump, SignalShape shape);  // "P1S2"
[[nodiscard]] QString gen3PumpSwitch(const Location& pump, bool on);           // "SC23PON"

// Generation 3 valves: location::valveSocket.
[[nodiscard]] QString gen3SocketType(const Location& socket, ValveDriverType type);  // "SW12T1"
// Monostable valve channel k (2s-1 or 2s) of switch board b, as the valve page addresses it.
[[nodiscard]] QString gen3ValveChannel(const QString& boardKey, int valveChannel, bool on);
// Valve A or B of a socket, as the session restore addresses it.
[[nodiscard]] QString gen3SocketValve(const Location& socket, SocketValve valve, bool on);
[[nodiscard]] QString gen3Bistable(const Location& socket, bool open);  // "SW12OPEN"

// Generation 3 sensor streams: the base board, "SC12" or "SE12".
[[nodiscard]] QString gen3SensorStream(const Location& channel, SensorType sensor, bool on);
[[nodiscard]] QString gen3SensorRestore(const Location& channel);  // "{s}DSON"

// Generation 3 closed loop: the base board or "SC12".
[[nodiscard]] QString gen3ControlType(const Location& channel, ControlType type);  // "CT4"
[[nodiscard]] QString gen3Target(const Location& channel, double target);          // "CV12.0"
[[nodiscard]] QString gen3Gain(const Location& channel, GainTerm term, double gain);
[[nodiscard]] QString gen3Hysteresis(const Location& channel, int percent);  // "CH5"
[[nodiscard]] QString gen3Regulation(const Location& channel, bool on);      // "CON"

}  // namespace pravik::cmd
