#include "link/fd_serial_port.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>

#include "platform/log_categories.h"

namespace pravik {

namespace {

// Enough for a burst at 115200 baud; a flood is still handed on in bounded chunks so the GUI
// thread gets to process lines while more arrive.
constexpr qsizetype kReadBlock = 4096;
constexpr qsizetype kMaxChunk = qsizetype{64} * 1024;

ReadResult errorResult(PortError error) {
    ReadResult result;
    result.status = ReadResult::Status::error;
    result.error = std::move(error);
    return result;
}

// A hang-up reported by poll() or a read() of zero bytes carries no errno of its own; EIO is
// what a read on the same port reports, so the model sees one code for an unplugged board.
PortError hangupError() {
    return PortError{EIO, QStringLiteral("Input/output error (the port hung up)")};
}

}  // namespace

PortError claimExclusively(int fd, const QString& path) {
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int why = errno;
        if (why == EWOULDBLOCK || why == EINTR) {
            return PortError{EBUSY, portInUseMessage(path)};
        }
        // A file system without locks must not make real ports unusable; TIOCEXCL still holds.
        if (why != ENOLCK && why != EOPNOTSUPP) {
            return systemError(why, QStringLiteral("cannot lock ") + path);
        }
    }
    if (::ioctl(fd, TIOCEXCL) != 0 && errno != ENOTTY) {
        return systemError(errno, QStringLiteral("cannot claim ") + path);
    }
    return {};
}

void releaseExclusive(int fd) {
    if (fd >= 0) {
        ::ioctl(fd, TIOCNXCL);
    }
}

PortError systemError(int errnum, const QString& doing) {
    char buffer[256];
    // GNU strerror_r: thread-safe, and returns the text rather than filling the buffer.
    const char* text = ::strerror_r(errnum, buffer, sizeof buffer);
    const QString reason = QString::fromLocal8Bit(text);
    return PortError{errnum, doing.isEmpty() ? reason : doing + QStringLiteral(": ") + reason};
}

FdSerialPort::FdSerialPort() : _wakeFd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    if (_wakeFd < 0) {
        // Stops then wait out one read timeout instead of ending at once; still correct.
        qCWarning(lcLink) << "eventfd failed:" << systemError(errno, {}).message;
    }
}

FdSerialPort::~FdSerialPort() {
    if (_wakeFd >= 0) {
        ::close(_wakeFd);
    }
}

void FdSerialPort::interrupt() {
    if (_wakeFd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto written = ::write(_wakeFd, &one, sizeof one);
    }
}

void FdSerialPort::consumeInterrupt() {
    std::uint64_t count = 0;
    [[maybe_unused]] const auto got = ::read(_wakeFd, &count, sizeof count);
}

ReadResult FdSerialPort::waitAndRead(int timeoutMs) {
    const int fd = descriptor();
    if (fd < 0) {
        return errorResult(systemError(EBADF, QStringLiteral("port is closed")));
    }

    pollfd fds[2] = {{fd, POLLIN, 0}, {_wakeFd, POLLIN, 0}};
    const nfds_t count = _wakeFd >= 0 ? 2 : 1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(fds, count, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    if (ready < 0) {
        return errorResult(systemError(errno, {}));
    }
    if (ready == 0) {
        return {};
    }
    // A stop wins over waiting bytes: the reader must not hand on anything once asked to stop.
    if (count == 2 && (fds[1].revents & POLLIN) != 0) {
        consumeInterrupt();
        ReadResult stopped;
        stopped.status = ReadResult::Status::stopped;
        return stopped;
    }

    const short events = fds[0].revents;
    if ((events & POLLNVAL) != 0) {
        return errorResult(systemError(EBADF, {}));
    }

    ReadResult result;
    bool hungUp = false;
    int readErrno = 0;
    while (result.bytes.size() < kMaxChunk) {
        const qsizetype before = result.bytes.size();
        result.bytes.resize(before + kReadBlock);
        const ssize_t got = ::read(fd, result.bytes.data() + before, kReadBlock);
        result.bytes.resize(before + std::max<qsizetype>(0, got));
        if (got > 0) {
            continue;
        }
        if (got == 0) {
            hungUp = true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
            readErrno = errno;
        }
        break;
    }

    // Bytes that came before a hang-up are still the board's last words; the failure shows on
    // the next wait, where poll() reports it again.
    if (!result.bytes.isEmpty()) {
        result.status = ReadResult::Status::data;
        return result;
    }
    if (readErrno != 0) {
        return errorResult(systemError(readErrno, {}));
    }
    if (hungUp || (events & (POLLHUP | POLLERR)) != 0) {
        return errorResult(hangupError());
    }
    return {};
}

}  // namespace pravik
