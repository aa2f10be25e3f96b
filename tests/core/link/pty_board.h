#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <chrono>
#include <functional>

namespace pravik::test {

// Generous: only a broken implementation ever waits this long.
constexpr std::chrono::seconds kDeadline{10};

// The board's side of a pseudo-terminal; the program under test opens slavePath().
class PtyBoard {
  public:
    PtyBoard() {
        _master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (_master >= 0 && ::grantpt(_master) == 0 && ::unlockpt(_master) == 0) {
            _slavePath = QString::fromLocal8Bit(::ptsname(_master));
        }
    }
    ~PtyBoard() { closeMaster(); }
    PtyBoard(const PtyBoard&) = delete;
    PtyBoard& operator=(const PtyBoard&) = delete;

    [[nodiscard]] bool ok() const { return !_slavePath.isEmpty(); }
    [[nodiscard]] const QString& slavePath() const { return _slavePath; }

    bool send(const QByteArray& bytes) {
        return ::write(_master, bytes.constData(), static_cast<std::size_t>(bytes.size())) ==
               bytes.size();
    }

    // Reads until `count` bytes came or the deadline passed, and returns what came.
    QByteArray receive(qsizetype count) {
        QByteArray got;
        const auto deadline = std::chrono::steady_clock::now() + kDeadline;
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd readable{_master, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0) {
                continue;
            }
            char buffer[256];
            const ssize_t n = ::read(_master, buffer, sizeof buffer);
            if (n <= 0) {
                break;
            }
            got.append(buffer, n);
        }
        return got;
    }

    void closeMaster() {
        if (_master >= 0) {
            ::close(_master);
            _master = -1;
        }
    }

  private:
    int _master = -1;
    QString _slavePath;
};

// Runs the GUI thread's event loop until the condition holds or the deadline passes.
inline bool processEventsUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace pravik::test
