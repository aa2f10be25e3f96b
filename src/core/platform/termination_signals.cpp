/*
 * Turns SIGINT, SIGTERM and SIGHUP into the Qt signal received(). The handler only writes the
 * signal's number into a pipe; a notifier on the other end reads it in the event loop, where
 * ordinary code may run. Apart from that, SIGPIPE can be ignored, so writing to a closed pipe
 * returns an error instead of ending the program.
 */
#include "platform/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <array>

namespace pravik {

namespace {

constexpr std::array kSignals{SIGINT, SIGTERM, SIGHUP};

// Global because a handler is given no object; a later TerminationSignals uses the same pipe
// again.
int gPipe[2] = {-1, -1};

void onSignal(int signal) {
    // Nothing else is safe inside a signal handler; the event loop picks the byte up.
    const auto byte = static_cast<char>(signal);
    [[maybe_unused]] const auto ignored = ::write(gPipe[1], &byte, 1);
}

}  // namespace

bool ignoreBrokenPipes() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    return ::sigaction(SIGPIPE, &ignore, nullptr) == 0;
}

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    // Non-blocking, so a full pipe cannot stall the handler and the reading loop ends once the
    // pipe is empty.
    if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return;
        }
    }
    _notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
    connect(_notifier, &QSocketNotifier::activated, this, [this] {
        char signal = 0;
        int last = 0;
        while (::read(gPipe[0], &signal, 1) == 1) {
            last = signal;
        }
        // Signals that gathered meanwhile are told as one: SIGINT, then SIGTERM, emits only
        // SIGTERM.
        if (last != 0) {
            emit received(last);
        }
    });
    _installed = true;
}

TerminationSignals::~TerminationSignals() {
    if (!_installed) {
        return;
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : kSignals) {
        ::sigaction(signal, &fallback, nullptr);
    }
}

}  // namespace pravik
