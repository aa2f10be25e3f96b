#pragma once

#include <QString>

#include "protocol_workspace.h"

namespace pravik::ui {

// A step's member as text: a string as it is, true and false as "on" and "off", a number as the
// shortest form that reads back; "" when the step has no such member.
[[nodiscard]] QString stepMemberText(const ProtocolWorkspace::Json& step, const char* member);

// The step in words, for the step table, with the units of its numbers: "Set pump P2 to 120 V",
// "Wait until base pressure is between 190 and 210 mbar for 5 s (at most 60 s)". Two steps at
// two places never read the same. A step the reader would refuse still reads as what it says.
[[nodiscard]] QString describeStep(const ProtocolWorkspace::Json& step);

// How long the step takes as the table's duration column shows it: "0.5 s", "at most 1 min",
// "open-ended"; empty for a step that takes no time of its own.
[[nodiscard]] QString stepDurationText(const ProtocolWorkspace::Json& step);

}  // namespace pravik::ui
