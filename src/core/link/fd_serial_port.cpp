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
    const PortEvents events = wait(timeoutMs, true, false);
    if (events.failed) {
        return errorResult(events.error);
    }
    // A stop wins over waiting bytes: the reader must not hand on anything once asked to stop.
    if (events.woken) {
        ReadResult stopped;
        stopped.status = ReadResult::Status::stopped;
        return stopped;
    }
    if (!events.readable) {
        return {};
    }
    return readAvailable();
}

PortEvents FdSerialPort::wait(int timeoutMs, bool forRead, bool forWrite) {
    PortEvents result;
    const int fd = descriptor();
    if (fd < 0) {
        result.failed = true;
        result.error = systemError(EBADF, QStringLiteral("port is closed"));
        return result;
    }

    // Asked for neither, the port is left out: a hung-up port would otherwise end every wait at
    // once while its reader holds back.
    const bool watchPort = forRead || forWrite;
    const auto portEvents = static_cast<short>((forRead ? POLLIN : 0) | (forWrite ? POLLOUT : 0));
    pollfd fds[2] = {{_wakeFd, POLLIN, 0}, {fd, portEvents, 0}};
    // Without an eventfd and with nothing to watch, poll() over no descriptors still waits out the
    // timeout instead of spinning.
    pollfd* first = _wakeFd >= 0 ? &fds[0] : &fds[1];
    const auto count = static_cast<nfds_t>((_wakeFd >= 0 ? 1 : 0) + (watchPort ? 1 : 0));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int ready = 0;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ready = ::poll(first, count, static_cast<int>(std::max<std::int64_t>(0, left.count())));
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    if (ready < 0) {
        result.failed = true;
        result.error = systemError(errno, {});
        return result;
    }
    if (_wakeFd >= 0 && (fds[0].revents & POLLIN) != 0) {
        consumeInterrupt();
        result.woken = true;
    }
    if (watchPort) {
        const short events = fds[1].revents;
        if ((events & POLLNVAL) != 0) {
            result.failed = true;
            result.error = systemError(EBADF, {});
            return result;
        }
        const bool broken = (events & (POLLHUP | POLLERR)) != 0;
        result.readable = forRead && ((events & POLLIN) != 0 || broken);
        result.writable = forWrite && ((events & POLLOUT) != 0 || (broken && !forRead));
    }
    return result;
}

ReadResult FdSerialPort::readAvailable() {
    const int fd = descriptor();
    if (fd < 0) {
        return errorResult(systemError(EBADF, QStringLiteral("port is closed")));
    }
    ReadResult result;
    bool hungUp = false;
    int readErrno = 0;
    while (result.bytes.size() < kMaxChunk) {
        const qsizetype before = result.bytes.size();
        // Never past kMaxChunk: the reader's back-pressure bound counts on it.
        const qsizetype block = std::min(kReadBlock, kMaxChunk - before);
        result.bytes.resize(before + block);
        const ssize_t got = ::read(fd, result.bytes.data() + before, static_cast<size_t>(block));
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
    // the next read.
    if (!result.bytes.isEmpty()) {
        result.status = ReadResult::Status::data;
        return result;
    }
    if (readErrno != 0) {
        return errorResult(systemError(readErrno, {}));
    }
    if (hungUp) {
        return errorResult(hangupError());
    }
    // Nothing to read although poll() reported the port: a hang-up that read() does not show.
    pollfd check{fd, POLLIN, 0};
    if (::poll(&check, 1, 0) > 0 && (check.revents & (POLLHUP | POLLERR)) != 0 &&
        (check.revents & POLLIN) == 0) {
        return errorResult(hangupError());
    }
    return {};
}

WriteSomeResult FdSerialPort::writeSome(const char* data, qsizetype size) {
    WriteSomeResult result;
    const int fd = descriptor();
    if (fd < 0) {
        result.ok = false;
        result.error = systemError(EBADF, QStringLiteral("port is closed"));
        return result;
    }
    while (result.written < size) {
        const ssize_t wrote =
            ::write(fd, data + result.written, static_cast<std::size_t>(size - result.written));
        if (wrote > 0) {
            result.written += wrote;
            continue;
        }
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            result.ok = false;
            result.error = systemError(errno, {});
        }
        break;
    }
    return result;
}

}  // namespace pravik
