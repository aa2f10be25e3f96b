#pragma once

#include <QString>
#include <QStringList>

#include <string_view>
#include <variant>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"

// What one line from a board says, as a typed event. Decoding touches nothing: the board that
// received the line applies the event, so every line form can be tested without a board.
namespace pravik::line {

// A value of one of the generation-2 board's sensors ("V=12.5").
struct Gen2Reading {
    Gen2Sensor sensor = Gen2Sensor::liquidFlow;
    double value = 0.0;
};

// The place a tagged line names, as pieces of the line ("SC1C2 p=0.2" is kind "SC", board "1",
// channel "2": location "SC12"); all empty for the base board. The pieces point into the decoded
// line, so they are read before the line goes: making the location only when it is needed keeps
// an allocation off every tagged line.
struct Tag {
    std::string_view kind;
    std::string_view board;
    std::string_view channel;

    [[nodiscard]] bool isBase() const { return kind.empty(); }
    [[nodiscard]] Location location() const;
};

// A value of a generation-3 sensor: on the base board or tagged with its place on an extension.
struct Gen3Reading {
    Tag tag;
    SensorType sensor = SensorType::flow;
    double value = 0.0;
};

// A tagged value line whose letter no sensor kind uses.
struct UnknownTag {
    QString letter;
};

// A volume dosing run ended; the channel is the base board for the plain "DOSE_DONE=" form.
struct DoseDone {
    Location channel;
    int volume = 0;
};

struct DeviceId {
    QString id;
};

// The generation-2 board's driver modules, one code each.
struct Drivers {
    QStringList codes;
};

// "OK: EXTs", the first line of a generation-3 inventory block.
struct InventoryStart {};

// The version line a board answers identification with (and prints after a reboot).
struct Version {
    QString deviceType;
    QString firmwareVersion;
};

// "FAIL": the board could not switch a component on.
struct ActivationFailed {};

// "ERROR: ..." as the board sent it.
struct BoardError {
    QString text;
};

// A line naming the board's version in a shape no firmware prints.
struct UnreadableVersion {};

// Every other line; text is the whole line.
struct Other {
    QString text;
};

// A line with no content, or a tagged value without a usable value: nothing to do.
struct Nothing {};

// A value line of a known sensor whose value does not read as a finite number ("p=inf",
// "p=nan", "p=abc", or one that overflows once scaled). It is no reading: storing it as 0 would
// show a false zero and hide it from an upper limit.
struct UnreadableValue {};

using Event = std::variant<Nothing, Gen2Reading, Gen3Reading, UnknownTag, UnreadableValue, DoseDone,
                           DeviceId, Drivers, InventoryStart, Version, UnreadableVersion,
                           ActivationFailed, BoardError, Other>;

// Whether an event may be a line of an open inventory block: the forms that are decided before
// the block (values, dose-done, identity, drivers, a new block) are never taken into it.
[[nodiscard]] bool mayContinueInventory(const Event& event);

// Decodes one line (framing already removed; surrounding white space is ignored). The generation
// decides the value forms both generations share; a board not yet identified decodes as
// generation 2.
[[nodiscard]] Event decode(std::string_view line, Generation generation);

// "System ready": the boot banner, looked for in every line before it is decoded.
[[nodiscard]] bool isBootBanner(std::string_view line);

}  // namespace pravik::line
