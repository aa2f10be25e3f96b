#include "sim/sim_server.h"

#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <cmath>

namespace pravik::sim {

namespace {

// Stray lines per second and port when noise is on.
constexpr double kNoisePerSecond = 0.7;

}  // namespace

SimServer::SimServer(SimOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)), _rng(_options.seed ^ 0x5EEDULL) {
    _tickTimer.setTimerType(Qt::PreciseTimer);
    // Several ticks per value period keep the spacing of the lines even.
    _tickTimer.setInterval(std::clamp(static_cast<int>(std::lround(500.0 / _options.rate)), 1, 20));
    connect(&_tickTimer, &QTimer::timeout, this, &SimServer::tick);
}

SimServer::~SimServer() {
    shutdown();
}

bool SimServer::start(QString* error) {
    if (!_options.logFile.isEmpty()) {
        _log.setFileName(_options.logFile);
        if (!_log.open(QIODevice::WriteOnly | QIODevice::Append)) {
            *error =
                QStringLiteral("cannot open log %1: %2").arg(_options.logFile, _log.errorString());
            return false;
        }
    }
    if (!QDir().mkpath(_options.publishDir)) {
        *error = QStringLiteral("cannot create %1").arg(_options.publishDir);
        return false;
    }
    ::chmod(QFile::encodeName(_options.publishDir).constData(), 0700);

    int index = 0;
    for (const auto& spec : _options.boards) {
        auto endpoint = std::make_unique<Endpoint>();
        endpoint->board =
            std::make_unique<SimBoard>(spec.generation == Generation::Two
                                           ? SimBoard::gen2(spec.drivers, _options.seed, index)
                                           : SimBoard::gen3(spec.inventory, _options.seed, index));
        endpoint->board->setRate(_options.rate);
        if (!plugIn(*endpoint, index, error)) {
            shutdown();
            return false;
        }
        _endpoints.push_back(std::move(endpoint));
        ++index;
    }
    _tickTimer.start();
    return true;
}

bool SimServer::plugIn(Endpoint& endpoint, int index, QString* error) {
    endpoint.port = std::make_unique<PtyPort>();
    endpoint.port->setRandomChunking(_options.randomChunking,
                                     _options.seed + 7919ULL * (index + 1));
    if (!endpoint.port->open(error) || !publish(endpoint, error)) {
        return false;
    }
    auto* raw = &endpoint;
    connect(raw->port.get(), &PtyPort::connected, this, [this, raw] { onConnected(*raw); });
    connect(raw->port.get(), &PtyPort::lineReceived, this,
            [this, raw](const QByteArray& line) { onLine(*raw, line); });
    return true;
}

void SimServer::unplug(Endpoint& endpoint) {
    if (endpoint.port) {
        endpoint.port->close();
    }
    if (!endpoint.linkPath.isEmpty()) {
        // The name is ours while we hold its lock.
        QFile::remove(endpoint.linkPath);
        endpoint.linkPath.clear();
    }
    // After the link is gone: whoever takes the name next finds no link of ours.
    if (endpoint.lockFd >= 0) {
        ::close(endpoint.lockFd);
        endpoint.lockFd = -1;
    }
}

void SimServer::reenumerate() {
    if (_shutDown) {
        return;
    }
    for (std::size_t i = 0; i < _endpoints.size(); ++i) {
        Endpoint& endpoint = *_endpoints[i];
        if (endpoint.linkPath.isEmpty()) {
            continue;  // already gone, coming back
        }
        unplug(endpoint);
        // Power lost: whatever ran stops, and a banner still due belongs to the old port.
        endpoint.board->reset();
        ++endpoint.connection;
        QTimer::singleShot(kReenumerateGapMs, this, [this, i] {
            if (_shutDown) {
                return;
            }
            Endpoint& back = *_endpoints[i];
            QString error;
            if (!plugIn(back, static_cast<int>(i), &error)) {
                std::fprintf(stderr, "tessaro-sim: board %zu did not come back: %s\n", i,
                             qPrintable(error));
                return;
            }
            emit announced(back.linkPath + ' ' + QString::fromStdString(back.board->typeName()));
        });
    }
}

// Each link "ttySIMn" has a lock file "ttySIMn.lock" beside it, and the simulator that serves the
// link holds an exclusive lock on it until it ends (the system drops the lock when the process
// dies, however it dies). The name is taken by taking the lock first, so a held lock is a live
// link and a link whose lock nobody holds was left by a simulator that is gone: the program's
// port scan skips such links, since their pseudo-terminal number may by now belong to another
// program. Lock files stay behind and are reused by name, so no one ever locks a removed file.
bool SimServer::publish(Endpoint& endpoint, QString* error) {
    const QDir dir(_options.publishDir);
    for (;; ++_nextNumber) {
        const auto name = QStringLiteral("ttySIM%1").arg(_nextNumber);
        const auto path = dir.absoluteFilePath(name);
        const int lockFd = ::open(QFile::encodeName(path + QStringLiteral(".lock")).constData(),
                                  O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lockFd < 0) {
            if (errno == ELOOP || errno == EISDIR) {
                continue;  // something else sits on the lock's name
            }
            *error = QStringLiteral("cannot create lock of %1").arg(path);
            return false;
        }
        if (::flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
            ::close(lockFd);
            continue;  // a running simulator serves this name
        }
        const QFileInfo existing(path);
        if (existing.isSymLink()) {
            QFile::remove(path);  // left by a simulator that did not end cleanly
        } else if (existing.exists()) {
            ::close(lockFd);
            continue;
        }
        if (::symlink(QFile::encodeName(endpoint.port->slavePath()).constData(),
                      QFile::encodeName(path).constData()) != 0) {
            ::close(lockFd);
            *error = QStringLiteral("cannot create link %1").arg(path);
            return false;
        }
        endpoint.linkName = name;
        endpoint.linkPath = path;
        endpoint.lockFd = lockFd;
        ++_nextNumber;
        return true;
    }
}

void SimServer::shutdown() {
    _shutDown = true;
    _tickTimer.stop();
    for (auto& endpoint : _endpoints) {
        if (!endpoint->linkPath.isEmpty()) {
            std::fprintf(stderr, "tessaro-sim: %s streamed %llu value lines\n",
                         qPrintable(endpoint->linkName),
                         static_cast<unsigned long long>(endpoint->streamedLines));
        }
        unplug(*endpoint);
    }
    if (_log.isOpen()) {
        _log.close();
    }
}

QStringList SimServer::announcements() const {
    QStringList lines;
    for (const auto& endpoint : _endpoints) {
        lines << endpoint->linkPath + ' ' + QString::fromStdString(endpoint->board->typeName());
    }
    return lines;
}

void SimServer::onConnected(Endpoint& endpoint) {
    endpoint.board->reset();
    endpoint.clock.start();
    endpoint.lastTickNs = 0;
    const int connection = ++endpoint.connection;
    if (!_options.banner) {
        return;
    }
    const int delayMs = std::uniform_int_distribution<int>(100, 300)(_rng);
    QTimer::singleShot(delayMs, this, [this, &endpoint, connection] {
        if (endpoint.connection == connection && endpoint.port->isConnected()) {
            send(endpoint, endpoint.board->bootLines());
        }
    });
}

void SimServer::onLine(Endpoint& endpoint, const QByteArray& line) {
    logCommand(endpoint, line);
    send(endpoint, endpoint.board->handleCommand(line.toStdString()));
}

void SimServer::logCommand(const Endpoint& endpoint, const QByteArray& line) {
    if (!_log.isOpen()) {
        return;
    }
    QByteArray entry = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    entry += '\t' + endpoint.linkName.toUtf8() + '\t' + line + '\n';
    _log.write(entry);
    _log.flush();
}

void SimServer::send(Endpoint& endpoint, const std::vector<std::string>& lines) {
    if (lines.empty()) {
        return;
    }
    QByteArray bytes;
    for (const auto& line : lines) {
        bytes += QByteArray::fromStdString(line) + "\r\n";
    }
    endpoint.port->write(bytes);
}

void SimServer::tick() {
    for (auto& endpoint : _endpoints) {
        if (!endpoint->port->isConnected()) {
            continue;
        }
        const qint64 now = endpoint->clock.nsecsElapsed();
        const auto elapsed = std::chrono::microseconds((now - endpoint->lastTickNs) / 1000);
        endpoint->lastTickNs = now;
        const std::vector<std::string> lines = endpoint->board->tick(elapsed);
        endpoint->streamedLines += lines.size();
        send(*endpoint, lines);
        if (_options.noise) {
            const double seconds = std::chrono::duration<double>(elapsed).count();
            if (std::uniform_real_distribution<double>(0.0, 1.0)(_rng) <
                seconds * kNoisePerSecond) {
                send(*endpoint, {endpoint->board->noiseLine()});
            }
        }
    }
}

}  // namespace pravik::sim
