#pragma once

#include <QSize>
#include <QString>

#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "pages/page_registry.h"
#include "platform/clock.h"

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class MainWindow;

// The pictures of the program in the README come from the running program itself, so that
// they can be made again whenever a page changes (scripts/screenshots). Hidden options:
//   --screenshot PAGE=FILE   capture PAGE (home, pumps, valves, sensors, control, protocols,
//                            settings, alarm) as a PNG; repeat it for more pages, taken in the
//                            order given. "alarm" is the sensors page after a limit on the first
//                            board's first series raised an alarm (notify only), with that
//                            board's sensors open
//   --screenshot-wait SECONDS  how long the switched-on sensors stream before the first capture
//   --screenshot-size WxH      the window's size for the captures (default kScreenshotSize), to
//                              look at a page at the smallest size the window allows
inline constexpr QSize kScreenshotSize{1280, 800};
inline constexpr Millis kDefaultScreenshotWait{20'000};
// Long enough for a simulator's board to boot, identify and send its inventory.
inline constexpr Millis kScreenshotIdentifyLimit{30'000};

struct ScreenshotRequest {
    PageSlot slot = PageSlot::home;
    QString file;
    bool alarm = false;      // raise a demo alarm first
    bool remote = false;     // scroll Settings to remote control
    bool telemetry = false;  // scroll Settings to lab telemetry
    bool history = false;    // the sensors chart shows the whole recorded run, markers and all
    bool operator==(const ScreenshotRequest&) const = default;
};

// "sensors=docs/images/sensors.png"; none, with the reason in error, when the text is not
// PAGE=FILE with a known page.
[[nodiscard]] std::optional<ScreenshotRequest> parseScreenshotRequest(const QString& text,
                                                                      QString* error);

// Waits until every open board has identified (and a generation-3 one told its inventory),
// switches each board's base flow and pressure sensors on and onto the chart, runs its first
// pump through three settings over dataWait, then shows each page in turn in a window of
// the given size and writes it to its file. True when every file was written; what failed goes
// to standard error. It drives pumps: meant for the simulator's boards, never for an experiment.
QCoro::Task<bool> takeScreenshots(DeviceModel& model, MainWindow& window,
                                  std::vector<ScreenshotRequest> shots, Millis dataWait,
                                  QSize size = kScreenshotSize);

}  // namespace pravik::ui
