#include "sim/pty_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace pravik::sim {

namespace {

constexpr int kPollIntervalMs = 20;
// A reader that stopped reading must not make the simulator grow without bound.
constexpr qsizetype kMaxPendingBytes = 1 << 20;
constexpr qsizetype kMaxLineBytes = 1 << 16;

// Reads errno, so it has to run before any other call that could change it, close() included.
QString errnoText(const char* what) {
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

}  // namespace

PtyPort::PtyPort(QObject* parent) : QObject(parent) {
    _pollTimer.setInterval(kPollIntervalMs);
    connect(&_pollTimer, &QTimer::timeout, this, &PtyPort::pollHangup);
    _pieceTimer.setSingleShot(true);
    connect(&_pieceTimer, &QTimer::timeout, this, &PtyPort::flushPending);
}

PtyPort::~PtyPort() {
    close();
}

bool PtyPort::open(QString* error) {
    _master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (_master < 0) {
        *error = errnoText("posix_openpt");
        return false;
    }
    if (::grantpt(_master) != 0 || ::unlockpt(_master) != 0) {
        *error = errnoText("grantpt/unlockpt");
        // The error text is already built here, so the cleanup cannot disturb errno for it.
        close();
        return false;
    }
    const char* name = ::ptsname(_master);
    if (name == nullptr) {
        *error = errnoText("ptsname");
        close();
        return false;
    }
    _slavePath = QString::fromLocal8Bit(name);
    ::fcntl(_master, F_SETFL, ::fcntl(_master, F_GETFL) | O_NONBLOCK);

    // Raw mode lives in the terminal, not in a file handle, so it outlasts this short open. Closing
    // the slave again also puts the master into its hang-up state until the program opens the
    // port.
    const int slave = ::open(name, O_RDWR | O_NOCTTY);
    if (slave < 0) {
        *error = errnoText("open slave");
        close();
        return false;
    }
    termios settings{};
    ::tcgetattr(slave, &settings);
    ::cfmakeraw(&settings);
    ::cfsetspeed(&settings, B115200);
    ::tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);

    _readNotifier = std::make_unique<QSocketNotifier>(_master, QSocketNotifier::Read);
    // A hung-up master counts as readable, so an enabled notifier would fire over and over while
    // nobody holds the port. setConnected enables it on connect.
    _readNotifier->setEnabled(false);
    connect(_readNotifier.get(), &QSocketNotifier::activated, this, &PtyPort::readAvailable);
    // The watch starts after the short open above, so the port does not see its own open and close
    // as events. If inotify is unavailable, the hang-up poll works alone.
    _watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_watch >= 0 && ::inotify_add_watch(_watch, name, IN_OPEN | IN_CLOSE) >= 0) {
        _watchNotifier = std::make_unique<QSocketNotifier>(_watch, QSocketNotifier::Read);
        connect(_watchNotifier.get(), &QSocketNotifier::activated, this, &PtyPort::readOpenEvents);
    }
    _pollTimer.start();
    return true;
}

// Can be called repeatedly and on a half-opened port. The notifiers go before the descriptors they
// watch are closed. No disconnected signal is sent from here, and the slave path stays readable.
void PtyPort::close() {
    _pollTimer.stop();
    _pieceTimer.stop();
    _readNotifier.reset();
    _watchNotifier.reset();
    if (_watch >= 0) {
        ::close(_watch);
        _watch = -1;
    }
    _pending.clear();
    _pendingBytes = 0;
    _connected = false;
    if (_master >= 0) {
        ::close(_master);
        _master = -1;
    }
}

void PtyPort::setRandomChunking(bool enabled, std::uint64_t seed) {
    _randomChunking = enabled;
    _rng.seed(seed);
}

void PtyPort::write(const QByteArray& bytes) {
    // A write that would push the queue past its limit is dropped whole, so no torn line is
    // queued.
    if (!_connected || bytes.isEmpty() || _pendingBytes + bytes.size() > kMaxPendingBytes) {
        return;
    }
    if (_randomChunking) {
        for (qsizetype at = 0; at < bytes.size();) {
            const auto left = static_cast<int>(bytes.size() - at);
            // Mostly small pieces, single bytes included, now and then a longer run.
            const int cap = std::uniform_int_distribution<int>(0, 3)(_rng) == 0 ? left : 4;
            // With 10 bytes left, three times in four the piece is 1 to 4 bytes long; otherwise it
            // is 1 to 10.
            const int size = std::uniform_int_distribution<int>(1, std::min(left, cap))(_rng);
            _pending.push_back(bytes.mid(at, size));
            at += size;
        }
    } else {
        _pending.push_back(bytes);
    }
    _pendingBytes += bytes.size();
    // A running timer means an earlier piece is waiting for its pause or a retry. Flushing now
    // would cut that wait short, so the new bytes just stay queued.
    if (!_pieceTimer.isActive()) {
        flushPending();
    }
}

void PtyPort::flushPending() {
    while (_connected && !_pending.empty()) {
        auto& piece = _pending.front();
        const auto written = ::write(_master, piece.constData(), static_cast<size_t>(piece.size()));
        if (written < 0) {
            // The terminal is full or the call was interrupted: the piece stays at the front and
            // is tried again in 5 ms. Any other error discards the queue.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                _pieceTimer.start(5);
            } else {
                _pending.clear();
                _pendingBytes = 0;
            }
            return;
        }
        // A write may take only part of a piece; the rest stays in front so the byte order holds.
        piece.remove(0, written);
        _pendingBytes -= written;
        if (!piece.isEmpty()) {
            _pieceTimer.start(5);
            return;
        }
        _pending.pop_front();
        if (_randomChunking && !_pending.empty()) {
            _pieceTimer.start(std::uniform_int_distribution<int>(0, 2)(_rng));
            return;
        }
    }
}

void PtyPort::pollHangup() {
    if (_master < 0) {
        return;
    }
    pollfd entry{_master, POLLIN, 0};
    if (::poll(&entry, 1, 0) < 0) {
        return;
    }
    // What the program wrote just before it closed the port is read first: a real board has it
    // by then (a program's last lines are its safe state).
    if ((entry.revents & POLLIN) != 0 && _connected) {
        readAvailable();
    }
    setConnected((entry.revents & POLLHUP) == 0);
}

void PtyPort::readOpenEvents() {
    // The hang-up poll alone misses a port that is closed and opened again within one interval;
    // a close followed by an open is a new connection all the same.
    alignas(inotify_event) char buffer[4096];
    while (true) {
        const auto count = ::read(_watch, buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        for (char* at = buffer; at < buffer + count;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            // A close read in one batch pairs with an open read in a later one: a loaded
            // machine hands them over apart, and the new connection would go unnoticed.
            if ((event->mask & IN_CLOSE) != 0) {
                _closeSeen = true;
            } else if ((event->mask & IN_OPEN) != 0 && _closeSeen && _connected) {
                setConnected(false);
            }
            at += sizeof(inotify_event) + event->len;
        }
    }
    pollHangup();
}

void PtyPort::setConnected(bool nowConnected) {
    if (nowConnected == _connected || !_readNotifier) {
        return;
    }
    _connected = nowConnected;
    _closeSeen = false;
    _received.clear();
    _readNotifier->setEnabled(nowConnected);
    if (!nowConnected) {
        _pieceTimer.stop();
        _pending.clear();
        _pendingBytes = 0;
        emit disconnected();
        return;
    }
    // Whatever the board sent to the previous connection is gone with it.
    ::tcflush(_master, TCOFLUSH);
    emit connected();
}

void PtyPort::readAvailable() {
    char buffer[4096];
    while (_connected) {
        const auto count = ::read(_master, buffer, sizeof buffer);
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            // EIO: the last holder of the slave closed it.
            setConnected(false);
            return;
        }
        _received.append(buffer, count);
        qsizetype newline = 0;
        // One read can hold several lines or part of one: "V\r\nGET" emits "V" and keeps "GET" for
        // the next read.
        while ((newline = _received.indexOf('\n')) >= 0) {
            const auto line = _received.left(newline).trimmed();
            _received.remove(0, newline + 1);
            emit lineReceived(line);
            // A slot may have closed the port while handling the line, so nothing may be read from
            // it after that.
            if (!_connected) {
                return;
            }
        }
        if (_received.size() > kMaxLineBytes) {
            _received.clear();
        }
    }
}

}  // namespace pravik::sim
