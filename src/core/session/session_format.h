#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "alarm/limit.h"
#include "board/records.h"
#include "inventory/components_overview.h"
#include "inventory/locations.h"

// The session file's text form and the checks a restore makes on it, free of any model or port so
// that every rule can be tested on plain values.
namespace pravik::session {

using Json = nlohmann::ordered_json;

inline constexpr char kSessionFileName[] = "session_config.json";

// Sizes of the generation-2 parameter lists; a saved list may not reach beyond them.
inline constexpr int kGen2FrequencyGroups = 3;
inline constexpr int kGen2Channels = 6;
inline constexpr int kGen2Valves = 2;

// ---- Writing ------------------------------------------------------------------------------------

struct Encoded {
    QByteArray text;
    QString error;  // set when the value cannot be written as JSON
};

// Compact JSON in the value's member order. Decimals take the shortest form that reads back as the
// same double, always with a point ("100.0"); integers stay integers. A decimal that is not finite
// has no JSON form and is reported rather than written as something that would read back wrong.
[[nodiscard]] Encoded encodeCompact(const Json& value);

// The text, or null when the model holds none.
[[nodiscard]] Json textOrNull(const QString& text);

[[nodiscard]] Json channelJson(const Gen3ChannelState& state);
[[nodiscard]] Json closedLoopJson(const Gen3ClosedLoopState& state);
[[nodiscard]] Json valveSocketJson(const Gen3ValveSocketState& state);

// More limits than this in one file are refused: a hand-made file cannot make a restore set up
// millions of watches.
inline constexpr std::size_t kMaxSavedLimits = 10000;
// The "limits" member: one object per limit, in order (docs/alarms.md).
[[nodiscard]] Json limitsJson(const std::vector<std::pair<alarm::LimitKey, alarm::Limit>>& limits);

// Visits a generation-3 inventory in the order the session file lists it: base board channels and
// sensors, scale extension channels with a driver (each with its sensors), present valve sockets,
// then sense extension channels with sensors.
struct InventoryVisitor {
    std::function<void(const Location& pump, const Location& control)> channel;
    std::function<void(const Location& channel, const OrderedSet<SensorType>& sensors)> sensors;
    std::function<void(const Location& socket)> socket;
};
void walkInventory(const ComponentsOverview& overview, const InventoryVisitor& visitor);

// The keys under which saved generation-3 settings may be restored onto this hardware.
struct HardwareKeys {
    QSet<QString> pumps;     // "P1", "SC12P"
    QSet<QString> controls;  // "", "SC12"
    QSet<QString> valves;    // "SW12"
    QSet<QString> sensors;   // "|Pressure", "SC12|LiquidFlowRate", "SE11|CO2"
};
[[nodiscard]] HardwareKeys hardwareKeys(const ComponentsOverview& overview);

// ---- Reading ------------------------------------------------------------------------------------

template <typename T>
struct Decoded {
    std::optional<T> value;
    QString error;  // set when value is empty

    static Decoded failure(QString why) { return Decoded{std::nullopt, std::move(why)}; }
};

// The session file comes from outside (edited by hand, copied, or put there by someone else), so
// it is read only when it is a regular file of at most kMaxSessionFileBytes, without ever waiting:
// a FIFO or a device in its place gives an error instead of a hang. The error is a text for
// "Error loading session: {error}".
inline constexpr qint64 kMaxSessionFileBytes = qint64{16} * 1024 * 1024;
[[nodiscard]] Decoded<QByteArray> readSessionFileText(const QString& path);

// JSON nested deeper than this is refused before it is parsed: every deeper level would only cost
// stack in whatever walks the value afterwards.
inline constexpr int kMaxJsonDepth = 64;
// An O(n) scan of the text's nesting (texts skipped, escapes honoured); empty when within limit.
[[nodiscard]] QString jsonNestingError(const QByteArray& text, int limit = kMaxJsonDepth);

using SavedLimits = std::vector<std::pair<alarm::LimitKey, alarm::Limit>>;

struct SessionFile {
    QString filePath;
    int sampleRate = 1;
    // Saved boards in file order; boards saved as null are left out.
    std::vector<std::pair<QString, Json>> devices;
    // The series' limits; none for a file without "limits" (saved before there were limits).
    std::optional<SavedLimits> limits;
};
// The top level of a session file: an object whose "devices", when it is an object, names the
// boards to restore. "sampleRate" is a whole number of at least 1 (1.0 counts as 1). "limits",
// when present, is an array as limitsJson writes it; a limit that cannot be read fails the file
// like any other member.
[[nodiscard]] Decoded<SessionFile> parseSessionFile(const QByteArray& text);

// The name a restored board gets: its saved custom name, else one derived from its saved type.
[[nodiscard]] Decoded<QString> restoredName(const Json& device);

struct Gen2Config {
    std::vector<double> frequencies;
    std::vector<int> signalShapes;
    std::vector<std::pair<int, double>> voltagesOn;  // channel index, voltage; channels saved on
    bool hasValveSettings = false;
    std::optional<QString> valveType;
    std::vector<bool> valveStates;
    std::vector<std::pair<QString, bool>> sensors;  // in file order
};
// A saved number is a decimal wherever the saver writes one, however it is spelled (100 or 100.0).
[[nodiscard]] Decoded<Gen2Config> decodeGen2Config(const Json& device);

// Each entry keeps its key; `present` is false when this hardware has no such place, and then the
// entry's values were not read.
struct Gen3ChannelEntry {
    QString key;  // the pump's location
    bool present = false;
    Gen3ChannelState state;
    // The saved signal shape is one a board knows; state holds it then.
    bool knownShape = true;
};
struct Gen3ValveEntry {
    QString key;  // the socket's location
    bool present = false;
    Gen3ValveSocketState state;
};
struct Gen3SensorEntry {
    QString key;  // "SC12|Pressure"
    bool present = false;
    Location location;
    SensorType sensor = SensorType::flow;
    bool selected = false;
    bool charted = false;
};
struct Gen3ClosedLoopEntry {
    QString key;  // the control's location
    bool present = false;
    Gen3ClosedLoopState state;
    // The saved control type code, which may be one no board knows.
    int typeCode = 0;
};
struct Gen3Config {
    std::vector<Gen3ChannelEntry> channels;
    std::vector<Gen3ValveEntry> valves;
    std::vector<Gen3SensorEntry> sensors;
    std::vector<Gen3ClosedLoopEntry> closedLoop;
};
[[nodiscard]] Decoded<Gen3Config> decodeGen3Config(const Json& device, const HardwareKeys& keys);

// The integer of a generation-2 signal shape: the saved value's text read as a whole number, 0
// when that text is not one.
[[nodiscard]] int signalShapeNumber(const Json& value);

}  // namespace pravik::session
