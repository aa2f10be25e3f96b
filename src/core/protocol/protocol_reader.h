#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "protocol/protocol.h"

// The protocol file's text form (JSON, "format": 1; docs/protocols.md) read into a Protocol.
// The file comes from outside, so every size is bounded and nothing in it can crash the reader.
namespace pravik::protocol {

inline constexpr qint64 kMaxProtocolFileBytes = qint64{4} * 1024 * 1024;
// Repeats inside repeats; deeper JSON is refused before it is walked.
inline constexpr int kMaxRepeatDepth = 8;
inline constexpr int kMaxJsonDepth = 2 * kMaxRepeatDepth + 8;
inline constexpr int kMaxRepeatTimes = 100000;
// Steps a run would start, with every repeat unrolled (a ramp counts once).
inline constexpr std::int64_t kMaxPlannedSteps = 100000;
// The longest duration, timeout or hold one step may name.
inline constexpr Millis kMaxStepDuration{std::int64_t{30} * 24 * 3600 * 1000};
inline constexpr qsizetype kMaxTextLength = 10000;

// One thing wrong with a file. step is the number a user reads ("3", "3.2" inside the repeat at
// step 3, "safe state 2"), empty for the file's top level; member is the member at fault, empty
// when the fault is the step or file as a whole. text is the whole sentence to show.
struct ReadError {
    QString step;
    QString member;
    QString text;
};

struct ReadResult {
    std::optional<Protocol> protocol;  // set when errors is empty
    std::vector<ReadError> errors;
};

[[nodiscard]] ReadResult readProtocol(const QByteArray& text);
// One set step's members as a protocol file writes them ("volts", "location", ...), read and
// checked by the same rules, for another caller that names the operation and the board's
// generation itself; a "board" member is left to that caller. errors name the member at fault.
struct SetActionRead {
    std::optional<SetAction> action;  // set when errors is empty
    std::vector<ReadError> errors;
};
[[nodiscard]] SetActionRead readSetAction(Operation operation,
                                          const nlohmann::ordered_json& members,
                                          Generation generation);

// One waitUntil step's members as a protocol file writes them ("location", "sensor", "above",
// "hold", "timeout", ...), read by the same rules, for another caller that knows the board's
// generation itself; a "board" member is left to that caller.
struct WaitUntilRead {
    std::optional<WaitUntil> wait;  // set when errors is empty
    std::vector<ReadError> errors;
};
[[nodiscard]] WaitUntilRead readWaitUntil(const nlohmann::ordered_json& members,
                                          Generation generation);

// Reads the file as a small regular file first (readSmallRegularFile).
[[nodiscard]] ReadResult readProtocolFile(const QString& path);

// Whether JSON text nests lists and objects deeper than limit, found without parsing it, so an
// editor of the file can refuse what the reader would before handing it to a parser.
[[nodiscard]] bool nestsDeeperThan(const QByteArray& text, int limit);

}  // namespace pravik::protocol
