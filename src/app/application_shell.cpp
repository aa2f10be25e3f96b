/*
 * Builds the services that outlast a window, wires them to each other and hands them to whichever
 * main window is current. A load, asked for in the window or by a remote client, ends in
 * replaceWindow(), which puts a new window over the same services. The load from the window is a
 * coroutine: the event loop keeps running while it waits, so _loading holds off a second load or a
 * save until the new window stands.
 */
#include "application_shell.h"

#include "alarm/alarm_service.h"
#include "logging/csv_logger.h"
#include "main_window.h"
#include "message_bar.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "recording_service.h"
#include "remote/remote_server.h"
#include "remote_control.h"
#include "startup.h"

namespace pravik::ui {

// Order matters here: telemetry takes the recorder in its constructor, so the recording service
// has to exist before it.
ApplicationShell::ApplicationShell(DeviceModel& model)
    : _model(model),
      _session(model),
      _protocols(model),
      _alarms(std::make_unique<alarm::AlarmService>(model)) {
    _protocols.setPrompter(&_prompter);
    _model.csvLogger().setPrompter(&_prompter);
    _session.setPrompter(&_prompter);
    _session.setAlarmService(_alarms.get());
    // "Pause the running protocol" pauses the one runner, whatever page or window shows it.
    _alarms->setProtocolRunner(&_protocols.runner());
    _remote = std::make_unique<RemoteControl>(model, &_protocols.runner());
    _remote->server().setAlarmService(_alarms.get());
    _remote->server().setSessionService(&_session);
    // A client's load rebuilt the set-up the window was made for, as the window's own load does.
    _recording = std::make_unique<RecordingService>(model);
    _recording->setAlarmService(_alarms.get());
    _recording->setProtocolRunner(&_protocols.runner());
    _remote->server().setRecorder(&_recording->recorder());
    _telemetry = std::make_unique<telemetry::TelemetryService>(model, &_recording->recorder());
    connect(&_remote->server(), &remote::RemoteServer::sessionLoaded, this, [this] {
        if (const QStringList ports = _model.identifiedPorts(); !ports.isEmpty()) {
            _model.setSelectedPort(ports.front());
        }
        replaceWindow();
    });
    connect(_telemetry.get(), &telemetry::TelemetryService::notice, &_model,
            &DeviceModel::showNotice);
}

// The model outlives the shell, so its logger must let go of the prompter first. The window is
// deleted while the services its pages point to still exist. By member order the remote control
// would outlast the recorder its server points to, hence the explicit reset; _session outlasts
// _alarms, so its pointer is cleared.
ApplicationShell::~ApplicationShell() {
    _model.csvLogger().setPrompter(nullptr);
    delete _window.data();
    _remote.reset();
    _session.setAlarmService(nullptr);
}

PageServices ApplicationShell::services() {
    return PageServices{&_protocols,   _recording.get(), _alarms.get(), _remote.get(),
                        &_sensorsMemory, _telemetry.get()};
}

MainWindow* ApplicationShell::window() const {
    return _window.data();
}

void ApplicationShell::start(const std::optional<QSizeF>& savedSize) {
    auto* window = new MainWindow(_model, services());
    applyInitialGeometry(*window, savedSize);
    install(window);
    window->show();
}

void ApplicationShell::install(MainWindow* window) {
    _window = window;
    // Questions asked from now on open over this window, not over one about to be deleted.
    _prompter.setParentWidget(window);
    connect(window, &MainWindow::saveRequested, this, [this] {
        if (_loading) {
            // The set-up is still being restored; saving now would lose the file being read.
            _model.showSnackBar(QStringLiteral("Please wait until the session has loaded."));
            return;
        }
        _session.save();
    });
    connect(window, &MainWindow::loadRequested, this, [this] { handleLoadSession(); });
    connect(window, &MainWindow::busyCancelled, &_session, &SessionService::cancel);
}

QCoro::Task<> ApplicationShell::handleLoadSession() {
    if (_loading || !_window) {
        co_return;
    }
    // Set before the first co_await, so a second request made while the question is open returns
    // at once.
    _loading = true;
    PromptRequest question;
    question.title = QStringLiteral("Load Session");
    question.text = QStringLiteral(
        "Loading this session will overwrite your current configuration. Do you want to "
        "continue?");
    const bool confirmed = co_await _prompter.confirm(question);
    // _window is a QPointer and reads null if the window was deleted while the question was open.
    if (!confirmed || !_window) {
        _loading = false;
        co_return;
    }
    _window->setBusy(true, true);
    co_await Clock::instance().sleep(Millis{1000});
    co_await _session.load();
    if (const QStringList ports = _model.identifiedPorts(); !ports.isEmpty()) {
        _model.setSelectedPort(ports.front());
    }
    if (_window) {
        _window->setBusy(false);
    }
    replaceWindow();
    _loading = false;
}

void ApplicationShell::replaceWindow() {
    // Kept in a local, because install() points _window at the new window.
    MainWindow* old = _window;
    auto* fresh = new MainWindow(_model, services());
    if (old != nullptr) {
        fresh->setGeometry(old->geometry());
        if (old->isMaximized()) {
            fresh->showMaximized();
        }
    }
    fresh->setWindowTitle(QLatin1String(kWindowTitle));
    install(fresh);
    fresh->show();
    if (old != nullptr) {
        // Messages of the load (what failed, what was restored) must outlive the old window.
        for (const QString& message : old->messageBars()->visibleMessages()) {
            fresh->messageBars()->showMessage(message);
        }
        for (const QString& notice : old->messageBars()->visibleNotices()) {
            fresh->messageBars()->showNotice(notice);
        }
        old->hide();
        // Deletion waits for the event loop, so code further up the stack that still runs in the
        // old window can return first.
        old->deleteLater();
    }
}

}  // namespace pravik::ui
