#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>

#include "sim/sim_options.h"
#include "sim/sim_server.h"

namespace {

int gSignalPipe[2] = {-1, -1};

// How long a board stays silent before the cable is pulled on SIGUSR1: long enough for the
// program to read every line the board sent, so a soak can count lost lines exactly.
constexpr int kQuietUnplugMs = 1000;

void onSignal(int signal) {
    // The signal's number fits one byte; the event loop decides what it means.
    const auto byte = static_cast<char>(signal);
    // Nothing else is safe inside a signal handler; the event loop picks the byte up.
    [[maybe_unused]] const auto ignored = ::write(gSignalPipe[1], &byte, 1);
}

bool installSignalHandlers() {
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 &&
           ::sigaction(SIGTERM, &action, nullptr) == 0 &&
           ::sigaction(SIGHUP, &action, nullptr) == 0 &&
           ::sigaction(SIGUSR1, &action, nullptr) == 0 &&
           ::sigaction(SIGUSR2, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-sim"));

    const auto parsed = pravik::sim::parseOptions(QCoreApplication::arguments());
    if (!parsed.options) {
        std::fputs(qPrintable(parsed.message + '\n'), parsed.ok ? stdout : stderr);
        return parsed.ok ? 0 : 2;
    }
    if (!installSignalHandlers()) {
        std::fputs("tessaro-sim: cannot install signal handlers\n", stderr);
        return 1;
    }

    pravik::sim::SimServer server(*parsed.options);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "tessaro-sim: %s\n", qPrintable(error));
        return 1;
    }
    const auto announce = [](const QString& line) {
        std::fprintf(stdout, "%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    for (const auto& line : server.announcements()) {
        announce(line);
    }
    QObject::connect(&server, &pravik::sim::SimServer::announced, &app, announce);

    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&server] {
        char signal = 0;
        while (::read(gSignalPipe[0], &signal, 1) == 1) {
            if (signal == SIGUSR2) {
                server.reenumerate();
                continue;
            }
            if (signal == SIGUSR1) {
                // A quiet unplug: the boards stop streaming, still answer commands for a moment,
                // then their ports close as if the cable was pulled.
                server.silence();
                QTimer::singleShot(kQuietUnplugMs, qApp, [&server] {
                    server.shutdown();
                    QCoreApplication::exit(0);
                });
                continue;
            }
            server.shutdown();
            QCoreApplication::exit(0);
            return;
        }
    });
    if (const auto seconds = parsed.options->disconnectAfterSeconds) {
        QTimer::singleShot(static_cast<int>(*seconds * 1000.0), &app, [&server] {
            server.shutdown();
            QCoreApplication::exit(0);
        });
    }
    if (const auto seconds = parsed.options->reenumerateAfterSeconds) {
        QTimer::singleShot(static_cast<int>(*seconds * 1000.0), &server,
                           [&server] { server.reenumerate(); });
    }
    return QCoreApplication::exec();
}
