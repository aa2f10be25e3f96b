#pragma once

#include <QString>

#include <cstdint>

#include "platform/clock.h"

namespace pravik::record {

// What a recorded series is of, as its row in "series" keeps it: written once, when the series
// takes its first reading in the recording.
struct SeriesDescription {
    QString board;     // the board's ID; empty when it gave none
    QString port;      // the port it was on
    QString name;      // the board's name then
    QString location;  // place on the board ("SC1"); empty for the base board
    QString sensor;    // the sensor's session name ("Pressure")
    QString label;     // the label shown for the series
    QString unit;      // UTF-8, empty when it has none
};

// Kinds of events; docs/recordings.md says what each carries.
namespace event {
inline constexpr char kRecording[] = "recording";
inline constexpr char kIdentity[] = "identity";
inline constexpr char kCommand[] = "command";
inline constexpr char kCommandDropped[] = "command dropped";
inline constexpr char kAlarm[] = "alarm";
inline constexpr char kAcknowledged[] = "acknowledged";
inline constexpr char kProtocolRun[] = "protocol run";
inline constexpr char kProtocolStep[] = "protocol step";
inline constexpr char kCsvRun[] = "csv run";
inline constexpr char kBoardLost[] = "board lost";
inline constexpr char kNote[] = "note";
}  // namespace event

struct Event {
    TimePoint time;
    QString kind;
    QString board;   // ID, else port; empty for the program's own events
    QString source;  // who caused it (a command's source); empty when nobody in particular
    QString text;    // plain text or JSON, by kind
};

[[nodiscard]] inline std::int64_t toMicros(TimePoint time) {
    return time.time_since_epoch().count();
}
[[nodiscard]] inline TimePoint fromMicros(std::int64_t micros) {
    return TimePoint{std::chrono::microseconds{micros}};
}

}  // namespace pravik::record
