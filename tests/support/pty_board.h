#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace pravik::testing {

// Runs the event loop until the condition holds or the deadline passes; returns the condition.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs) {
            return condition();
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ::usleep(1000);
    }
    return true;
}

// The board side of a real pseudo-terminal: the program opens path(), the test plays the board
// on the master side and reads the command lines the program wrote.
class PtyBoard {
  public:
    PtyBoard() {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ::grantpt(_master);
        ::unlockpt(_master);
        _path = QString::fromLocal8Bit(::ptsname(_master));
        ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);
    }
    ~PtyBoard() { hangUp(); }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    [[nodiscard]] const QString& path() const { return _path; }

    void send(const std::string& bytes) const {
        if (_master >= 0) {
            [[maybe_unused]] auto n = ::write(_master, bytes.data(), bytes.size());
        }
    }

    // Command lines received so far (CR LF stripped), in order.
    const std::vector<std::string>& commands() {
        pump();
        return _commands;
    }
    std::string rawReceived() {
        pump();
        return _raw;
    }

    bool waitForCommand(const std::string& command, int timeoutMs = 5000) {
        return waitUntil(
            [&] {
                pump();
                for (const auto& c : _commands) {
                    if (c == command) {
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }

    // Unplugs the board: the program's side of the line hangs up.
    void hangUp() {
        if (_master >= 0) {
            ::close(_master);
            _master = -1;
        }
    }

    void pump() {
        if (_master < 0) {
            return;
        }
        char buffer[4096];
        for (;;) {
            const auto n = ::read(_master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            _raw.append(buffer, static_cast<std::size_t>(n));
            _pending.append(buffer, static_cast<std::size_t>(n));
        }
        std::size_t lf;
        while ((lf = _pending.find('\n')) != std::string::npos) {
            std::string line = _pending.substr(0, lf);
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            _commands.push_back(line);
            _pending.erase(0, lf + 1);
        }
    }

  private:
    int _master = -1;
    QString _path;
    std::string _raw;
    std::string _pending;
    std::vector<std::string> _commands;
};

}  // namespace pravik::testing
