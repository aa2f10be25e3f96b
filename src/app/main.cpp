#include <QApplication>
#include <QLocale>

#include <cstdio>

#include "application_shell.h"
#include "build_info.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "platform/termination_signals.h"
#include "remote_control.h"
#include "startup.h"
#include "theme.h"
#include "wheel_guard.h"

namespace {

void nameTheProgram() {
    QCoreApplication::setOrganizationName(QLatin1String(pravik::kOrganizationName));
    QCoreApplication::setApplicationName(QLatin1String(pravik::kApplicationName));
    QCoreApplication::setApplicationVersion(pravik::ui::versionWithRevision());
}

// Scripts that start the program with --api 0 read the chosen port from this line.
void startRemoteControl(pravik::ui::RemoteControl& remote, quint16 port) {
    if (remote.startForThisRun(port)) {
        std::printf("Remote control listening on ws://%s:%u\n", qPrintable(remote.address()),
                    static_cast<unsigned>(remote.port()));
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "Remote control could not start: %s\n", qPrintable(remote.error()));
    }
}

}  // namespace

int main(int argc, char** argv) {
    pravik::ignoreBrokenPipes();
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    if (pravik::ui::asksForTextOnly(arguments)) {
        const QCoreApplication textOnly(argc, argv);
        nameTheProgram();
        // Prints the help or the version and ends the program.
        (void)pravik::ui::parseStartupOptions(QCoreApplication::arguments());
    }

    QApplication app(argc, argv);
    nameTheProgram();
    // Lets a desktop match the window to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("com.corvane_ostrel.pravik"));
    const pravik::ui::StartupOptions options =
        pravik::ui::parseStartupOptions(QApplication::arguments());
    // One locale everywhere, so number fields read and show a point as decimal separator
    // whatever the desktop's language.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));

    // The window's size must be known before the window exists, so it is read first.
    const auto savedSize = pravik::ui::readSavedWindowSize();

    pravik::DeviceModel model;
    model.preferences().load();
    pravik::ui::followDebugOutputPreference(model.preferences());

    pravik::ui::applyCoosTheme(app);
    // Before the first window, so every control it builds is guarded from its start.
    const pravik::ui::WheelGuard wheelGuard(&app);
    pravik::ui::ApplicationShell shell(model);
    // Told to end (a logout, kill, Ctrl+C in the terminal), the program ends as closing its window
    // does, without asking: the shell goes first, so a running protocol brings its boards to the
    // safe state and closes its run log with the summary before the boards close.
    const pravik::TerminationSignals termination;
    QObject::connect(&termination, &pravik::TerminationSignals::received, &app, [](int signal) {
        std::fprintf(stderr, "Ending on signal %d: a running protocol goes to its safe state\n",
                     signal);
        QCoreApplication::exit(pravik::exitCodeFor(signal));
    });
    shell.start(savedSize);
    if (options.apiPort) {
        startRemoteControl(shell.remote(), *options.apiPort);
    }
    if (options.mqttBroker) {
        shell.telemetry().startForThisRun(*options.mqttBroker);
    }
    if (!options.screenshots.empty()) {
        pravik::ui::connectAndCapture(model, *shell.window(), options);
    } else if (!options.connectPorts.isEmpty()) {
        pravik::ui::connectAtStart(model, options.connectPorts);
    }
    return QApplication::exec();
}
