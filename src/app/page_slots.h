#pragma once

#include <QString>

#include "navigation.h"

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

// What the page area shows for a slot and the selected board.
enum class PageKind {
    message,  // a centred white text
    home,
    v3Pumps,
    digitalTwin,
    v3Valves,
    v2Valves,
    sensors,
    v3Regulane,
    flowControl,
    settings,
};

struct PageChoice {
    PageKind kind = PageKind::message;
    QString message;  // for PageKind::message
    QString port;     // the board a board-specific page is built for
    // Identity of the page: a different key means a fresh page.
    [[nodiscard]] QString key() const;
    bool operator==(const PageChoice&) const = default;
};

inline constexpr char kNoDeviceSelected[] = "No device selected.";
inline constexpr char kReadingConfiguration[] = "Reading device configuration…";
inline constexpr char kValvesNotWired[] =
    "Valve control for this device generation isn't wired up yet.";

[[nodiscard]] PageChoice choosePage(PageSlot slot, const DeviceModel& model);

}  // namespace pravik::ui
