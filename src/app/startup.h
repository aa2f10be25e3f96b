#pragma once

#include <QSizeF>

#include <optional>

#include <QStringList>

#include <vector>

#include <qcoro/qcorotask.h>

#include "screenshot_tour.h"
#include "telemetry/topics.h"

class QWidget;

namespace pravik {
class DeviceModel;
class Preferences;
}  // namespace pravik

namespace pravik::ui {

class MainWindow;

// Debug lines follow the "Debug output" preference from now on.
void followDebugOutputPreference(const Preferences& preferences);

// The saved window size, read before the window exists; none when size memory is off or the
// store lacks either dimension.
[[nodiscard]] std::optional<QSizeF> readSavedWindowSize();

// Minimum size, saved or default size, centred on the screen, titled.
void applyInitialGeometry(QWidget& window, const std::optional<QSizeF>& saved);

// What the command line asks for at start.
struct StartupOptions {
    QStringList connectPorts;  // --connect PORT, in the order given
    // --api PORT: the programming interface on the loopback for this run; 0 picks a free port.
    std::optional<quint16> apiPort;
    // --mqtt URL: lab telemetry to this broker for this run.
    std::optional<telemetry::BrokerAddress> mqttBroker;
    // The hidden --screenshot PAGE=FILE, --screenshot-wait SECONDS and --screenshot-size WxH
    // (see screenshot_tour.h).
    std::vector<ScreenshotRequest> screenshots;
    Millis screenshotWait = kDefaultScreenshotWait;
    QSize screenshotSize = kScreenshotSize;
};
// Reads the program's options; --help and --version print and exit like any command-line tool.
[[nodiscard]] StartupOptions parseStartupOptions(const QStringList& arguments);
// True when the command line asks only for text (--help, --version): main answers it without
// the window system, so that it works where there is no display (over ssh, in a package check).
[[nodiscard]] bool asksForTextOnly(const QStringList& arguments);

// Connects the ports one after another, as if each had been chosen in "Connect", so boards are
// listed in the order given.
QCoro::Task<> connectAtStart(DeviceModel& model, QStringList ports);

// Connects the ports, captures the pages the options ask for and ends the program: exit code 0
// when every picture was written.
QCoro::Task<> connectAndCapture(DeviceModel& model, MainWindow& window, StartupOptions options);

}  // namespace pravik::ui
