/*
 * Opens a terminal device as a raw 115200 baud port and moves bytes through its descriptor.
 * Opening claims the line, applies the settings and raises the modem lines, and a port object
 * exists only once all of that has worked. From then on the object owns the descriptor, and a
 * negative value marks it closed. Writing works against a deadline on the non-blocking descriptor.
 */
#include "link/termios_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QFile>

#include <cerrno>
#include <chrono>

#include "platform/log_categories.h"

namespace pravik {

namespace {

// Errors out of the configuration steps, with the path in front so that a log line alone says
// which port and which step.
OpenResult failedOpen(int fd, int errnum, const QString& step, const QString& path) {
    // A negative fd means there is nothing to close. The caller's errno arrives by value, so
    // close() cannot overwrite it.
    if (fd >= 0) {
        ::close(fd);
    }
    OpenResult result;
    result.error = systemError(errnum, QStringLiteral("%1 %2").arg(step, path));
    return result;
}

}  // namespace

OpenResult TermiosPort::open(const QString& path) {
    const QByteArray encoded = QFile::encodeName(path);
    // O_NONBLOCK is what lets writeAll() keep its deadline: a full output queue gives EAGAIN
    // instead of blocking. O_NOCTTY keeps the device from becoming the process's controlling
    // terminal.
    const int fd = ::open(encoded.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: another holder set TIOCEXCL.
        if (errno == EBUSY) {
            return OpenResult{nullptr, PortError{EBUSY, portInUseMessage(path)}};
        }
        return failedOpen(-1, errno, QStringLiteral("cannot open"), path);
    }
    // Before any setting changes: the line belongs to whoever holds it.
    if (PortError claim = claimExclusively(fd, path); claim.code != 0) {
        ::close(fd);
        return OpenResult{nullptr, std::move(claim)};
    }

    termios settings{};
    if (::tcgetattr(fd, &settings) != 0) {
        return failedOpen(fd, errno, QStringLiteral("cannot read the settings of"), path);
    }
    ::cfmakeraw(&settings);
    ::cfsetispeed(&settings, B115200);
    ::cfsetospeed(&settings, B115200);
    // CSIZE is a mask over several bits, so it has to be cleared before CS8 is set.
    settings.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    if (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        return failedOpen(fd, errno, QStringLiteral("cannot configure"), path);
    }

    // A pseudo-terminal has no modem lines; the ioctl failing there is expected, and a simulated
    // board does not need them.
    const int lines = TIOCM_RTS | TIOCM_DTR;
    if (::ioctl(fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL) {
        return failedOpen(fd, errno, QStringLiteral("cannot raise RTS and DTR on"), path);
    }

    qCDebug(lcLink) << "opened" << path << "through termios";
    return OpenResult{std::unique_ptr<SerialPort>(new TermiosPort(fd)), {}};
}

TermiosPort::~TermiosPort() {
    TermiosPort::close();
}

bool TermiosPort::isOpen() const {
    return _fd >= 0;
}

WriteResult TermiosPort::writeAll(const QByteArray& data, int timeoutMs) {
    if (_fd < 0) {
        return WriteResult{false, systemError(EBADF, QStringLiteral("port is closed"))};
    }
    // One deadline for the whole transfer, not for each write. With 10 bytes of which 6 are
    // accepted, done is 6 and the next write offers the last 4 within the time left.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote =
            ::write(_fd, data.constData() + done, static_cast<std::size_t>(data.size() - done));
        if (wrote > 0) {
            done += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return WriteResult{false, systemError(errno, {})};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Checked only after a write attempt, so even a timeout of 0 sends what fits at once.
        if (left.count() <= 0) {
            break;
        }
        pollfd writable{_fd, POLLOUT, 0};
        // A timeout or a signal goes back to write(), and the deadline is then checked again.
        if (::poll(&writable, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
            return WriteResult{false, systemError(errno, {})};
        }
    }
    if (done < data.size()) {
        // The first done bytes are already queued, so repeating the whole buffer would send them
        // twice.
        return WriteResult{
            false, PortError{ETIMEDOUT, QStringLiteral("wrote only %1 of %2 bytes within %3 ms")
                                            .arg(done)
                                            .arg(data.size())
                                            .arg(timeoutMs)}};
    }
    return {};
}

void TermiosPort::flushBuffers() {
    if (_fd >= 0) {
        ::tcflush(_fd, TCIOFLUSH);
    }
}

void TermiosPort::close() {
    if (_fd >= 0) {
        // Releasing needs a descriptor that is still open.
        releaseExclusive(_fd);
        ::close(_fd);
        // Makes a second close() harmless, such as the destructor's after an explicit one; the
        // number may by then belong to another file.
        _fd = -1;
    }
}

}  // namespace pravik
