#pragma once

#include <QString>

#include <span>

class QWidget;

namespace pravik {
class DeviceModel;
namespace telemetry {
class TelemetryService;
}  // namespace telemetry
namespace alarm {
class AlarmService;
}
}  // namespace pravik

namespace pravik::ui {

// The page slots, in the order of the navigation list; the navigation draws them.
enum class PageSlot {
    home = 0,
    pumps = 1,
    valves = 2,
    sensors = 3,
    separator = 4,
    closedLoop = 5,
    protocols = 6,
    settings = 7
};

// What the page area shows for a slot and the selected board.
enum class PageKind {
    message,  // a centred white text
    home,
    gen3Pumps,
    digitalTwin,
    gen3Valves,
    v2Valves,
    sensors,
    gen3ClosedLoop,
    flowControl,
    settings,
    protocols,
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

// Which selected board a page is for.
enum class PageBoard {
    none,  // the page needs no board
    gen3,  // a generation-3 board whose inventory has been read
    gen2,
    other,  // a board that has not (yet) told a type the program knows
};

class ProtocolWorkspace;
class RecordingService;
class RemoteControl;
struct SensorsPageMemory;

// Every service a page or the window uses beyond the model: made by the application shell, which
// outlives every window, and handed in; nothing finds one by searching the model's children. A
// null service is one the page goes without (a window made without the shell, as in tests).
struct PageServices {
    ProtocolWorkspace* protocols = nullptr;
    RecordingService* recording = nullptr;
    alarm::AlarmService* alarms = nullptr;
    RemoteControl* remote = nullptr;
    // What the user arranged on the sensors page, kept across its visits and across windows.
    SensorsPageMemory* sensorsMemory = nullptr;
    telemetry::TelemetryService* telemetry = nullptr;
};

// Builds the page for a choice of its kind; the page area takes the page over.
using PageFactory = QWidget* (*)(DeviceModel& model, const PageChoice& choice,
                                 const PageServices& services);

// One row of the page registry: which navigation slot shows the page for which board, and how
// it is built. Adding a page is one row in the table (page_registry.cpp) plus the page's own
// files under pages/.
struct PageEntry {
    PageSlot slot;
    PageBoard board;
    PageKind kind;
    PageFactory create = nullptr;   // null: an empty panel stands in until the page exists
    const char* message = nullptr;  // what a PageKind::message row says
    bool sharedByBoards = false;    // one page for every board: choosing another keeps it
};

[[nodiscard]] std::span<const PageEntry> pageRegistry();

// Pure: the same slot and model state always give the same choice.
[[nodiscard]] PageChoice choosePage(PageSlot slot, const DeviceModel& model);

// The page for a choice: a message label, the registered page, or an empty panel.
[[nodiscard]] QWidget* createPage(DeviceModel& model, const PageChoice& choice,
                                  const PageServices& services = {});

}  // namespace pravik::ui
