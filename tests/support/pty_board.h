#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pravik::testing {

// A small generation-3 board as its inventory block says it: a Maxdriver and a flow sensor on
// the base, a scale extension with a Maxdriver and a pressure sensor on its first channel, a
// switch extension with two sockets.
inline constexpr char kChipInventory[] =
    "OK: EXTs=2\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H|n,Sensors=p|n\r\n"
    "SW1 Sockets=1|1\r\n"
    "OK: END\r\n";
// The same board without its switch extension.
inline constexpr char kScaleChipInventory[] =
    "OK: EXTs=1\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H|n,Sensors=p|n\r\n"
    "OK: END\r\n";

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

    [[nodiscard]] bool ok() const { return _master >= 0 && !_path.isEmpty(); }
    // The board side's descriptor (non-blocking), for a device played from another thread.
    [[nodiscard]] int master() const { return _master; }

    bool send(std::string_view bytes) const {
        return _master >= 0 &&
               ::write(_master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }
    bool send(const char* bytes) const { return send(std::string_view(bytes)); }

    // Sends more than the terminal buffers at once, waiting for room as a board would. With
    // pumpEvents the caller's event loop runs meanwhile, so a reader on this thread keeps
    // draining; without, it may be called from a thread of its own. False when the deadline
    // passed first or the line broke.
    bool sendAll(std::string_view bytes, bool pumpEvents = true, int timeoutMs = 20000) const {
        QElapsedTimer timer;
        timer.start();
        std::size_t done = 0;
        while (done < bytes.size() && _master >= 0 && timer.elapsed() < timeoutMs) {
            const auto n = ::write(_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return false;
            }
            if (pumpEvents) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            }
            pollfd writable{_master, POLLOUT, 0};
            ::poll(&writable, 1, 5);
        }
        return done == bytes.size();
    }
    bool send(const QByteArray& bytes) const {
        return send(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    // Reads until count bytes came or a generous deadline passed; returns what came. For tests
    // that read raw bytes rather than command lines.
    QByteArray receive(qsizetype count, int timeoutMs = 10000) {
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (got.size() < count && timer.elapsed() < timeoutMs && _master >= 0) {
            pollfd readable{_master, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char buffer[256];
            const auto n = ::read(_master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, n);
        }
        return got;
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
