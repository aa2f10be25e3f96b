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

void onSignal(int) {
    const char byte = 1;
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
           ::sigaction(SIGHUP, &action, nullptr) == 0;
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
    for (const auto& line : server.announcements()) {
        std::fprintf(stdout, "%s\n", qPrintable(line));
    }
    std::fflush(stdout);

    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&server] {
        server.shutdown();
        QCoreApplication::exit(0);
    });
    if (const auto seconds = parsed.options->disconnectAfterSeconds) {
        QTimer::singleShot(static_cast<int>(*seconds * 1000.0), &app, [&server] {
            server.shutdown();
            QCoreApplication::exit(0);
        });
    }
    return QCoreApplication::exec();
}
