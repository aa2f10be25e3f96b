#pragma once

#include <QObject>
#include <QPointer>
#include <QSizeF>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "dialog_prompter.h"
#include "pages/sensors/sensors_page.h"
#include "protocol_workspace.h"
#include "session/session_service.h"
#include "telemetry/telemetry_service.h"

namespace pravik {
class DeviceModel;
namespace alarm {
class AlarmService;
}
}  // namespace pravik

namespace pravik::ui {

class MainWindow;
class RecordingService;
class RemoteControl;

// Owns the main window for the whole run. A session load ends with a fresh window in place of the
// old one, so the window is created here and not in main().
class ApplicationShell : public QObject {
    Q_OBJECT
  public:
    explicit ApplicationShell(DeviceModel& model);
    ~ApplicationShell() override;

    // Creates, sizes, centres, titles and shows the first window.
    void start(const std::optional<QSizeF>& savedSize);
    [[nodiscard]] MainWindow* window() const;
    [[nodiscard]] DialogPrompter& prompter() { return _prompter; }
    [[nodiscard]] SessionService& session() { return _session; }
    [[nodiscard]] alarm::AlarmService& alarms() { return *_alarms; }
    [[nodiscard]] RemoteControl& remote() { return *_remote; }
    [[nodiscard]] RecordingService& recording() { return *_recording; }
    [[nodiscard]] telemetry::TelemetryService& telemetry() { return *_telemetry; }
    // Every service a window and its pages use, as the shell hands them to each window.
    [[nodiscard]] PageServices services();

    // The "Load" flow: confirm, dim the window (with Cancel), restore, select the first board,
    // fresh window.
    QCoro::Task<> handleLoadSession();

  private:
    void install(MainWindow* window);
    void replaceWindow();

    DeviceModel& _model;
    DialogPrompter _prompter;
    SessionService _session;
    // Outlives every window: a run and the protocol being edited survive a session load.
    ProtocolWorkspace _protocols;
    // Beside the model, owned here and gone before it; handed to every window and page.
    std::unique_ptr<alarm::AlarmService> _alarms;
    // Like the alarms, and gone first: its clients reach the runner and the alarms.
    std::unique_ptr<RemoteControl> _remote;
    // Hears the boards, the alarms and the runner; gone before them.
    std::unique_ptr<RecordingService> _recording;
    // Publishes the recording the recorder above writes; gone before it.
    std::unique_ptr<telemetry::TelemetryService> _telemetry;
    // What the user arranged on the sensors page, kept across windows.
    SensorsPageMemory _sensorsMemory;
    QPointer<MainWindow> _window;
    bool _loading = false;
};

}  // namespace pravik::ui
