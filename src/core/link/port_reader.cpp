#include "link/port_reader.h"

#include <algorithm>
#include <cerrno>

#include "platform/log_categories.h"
#include "platform/post_to_thread.h"

namespace pravik {

namespace {

// Short enough that a reader whose interrupt got lost still notices a stop quickly.
constexpr int kWaitMs = 100;

QString commandText(const QByteArray& line) {
    qsizetype end = line.size();
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r')) {
        --end;
    }
    return QString::fromLatin1(line.constData(), end);
}

}  // namespace

PortReader::PortReader(SerialPort& port, std::uint64_t connectionId, QObject* receiver,
                       ChunkHandler onChunk, ErrorHandler onError,
                       WriteFailureHandler onWriteFailure)
    : _port(port),
      _connectionId(connectionId),
      _receiver(receiver),
      _onChunk(std::make_shared<const ChunkHandler>(std::move(onChunk))),
      _onError(std::make_shared<const ErrorHandler>(std::move(onError))),
      _onWriteFailure(std::make_shared<const WriteFailureHandler>(std::move(onWriteFailure))),
      _link(std::make_shared<Link>(Link{this})),
      _waitingSince(SteadyClock::now()) {}

PortReader::~PortReader() {
    stop();
    _link->reader = nullptr;
}

void PortReader::start() {
    if (_thread.joinable()) {
        return;
    }
    _stopping.store(false);
    _thread = std::thread([this] { run(); });
}

void PortReader::stop() {
    _stopping.store(true);
    if (_thread.joinable()) {
        _port.interrupt();
        _thread.join();
    }
}

bool PortReader::enqueueLine(QByteArray line) {
    if (line.isEmpty()) {
        return true;
    }
    {
        const std::lock_guard lock(_queueMutex);
        if (_queuedBytes + line.size() > kMaxQueuedBytes) {
            return false;
        }
        qsizetype written = 0;
        if (_queue.empty()) {
            // Nothing waits, so the reader thread is not writing: try the line at once, without
            // waiting. Usually it goes out whole here and the reader is not bothered at all. The
            // lock keeps the reader from starting a write of its own meanwhile.
            const WriteSomeResult result = _port.writeSome(line.constData(), line.size());
            if (result.ok && result.written == line.size()) {
                return true;
            }
            // The rest (or, on an error, the whole line, so the reader reports it) waits.
            written = result.ok ? result.written : 0;
            _waitingSince = SteadyClock::now();
        } else if (_queue.size() == 1 && _frontWritten > 0) {
            // A line gets its full time to go out, however long the line before it has waited.
            _waitingSince = SteadyClock::now();
        }
        _queuedBytes += line.size() - written;
        _queue.push_back(std::move(line));
        if (_queue.size() == 1) {
            _frontWritten = written;
        }
    }
    _port.interrupt();
    return true;
}

qsizetype PortReader::queuedBytes() const {
    const std::lock_guard lock(_queueMutex);
    return _queuedBytes;
}

void PortReader::acknowledge(qsizetype bytes) {
    const qsizetype left = _unhandled.fetch_sub(bytes) - bytes;
    if (_holdingBack.load() && left < kMaxUnhandledBytes) {
        _port.interrupt();
    }
}

bool PortReader::wantsWrite() {
    const std::lock_guard lock(_queueMutex);
    return !_queue.empty();
}

int PortReader::waitTimeoutMs() {
    const std::lock_guard lock(_queueMutex);
    if (_queue.empty()) {
        return kWaitMs;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        _waitingSince + kStallTimeout - SteadyClock::now());
    return static_cast<int>(std::clamp<std::int64_t>(left.count() + 1, 1, kWaitMs));
}

void PortReader::run() {
    while (!_stopping.load()) {
        bool forRead = true;
        if (_unhandled.load() >= kMaxUnhandledBytes) {
            _holdingBack.store(true);
            // An acknowledgement between the check and the flag would otherwise find no one to
            // wake and leave the reader waiting out its timeout.
            forRead = _unhandled.load() < kMaxUnhandledBytes;
        }
        const bool forWrite = wantsWrite();
        const PortEvents events =
            _port.wait(forWrite ? waitTimeoutMs() : kWaitMs, forRead, forWrite);
        _holdingBack.store(false);
        // A stop that raced with received bytes drops them: after stop() returns nothing new
        // may reach the receiver.
        if (_stopping.load()) {
            return;
        }
        if (events.failed) {
            qCDebug(lcLink) << "reader of connection" << _connectionId
                            << "ends on error:" << events.error.code << events.error.message;
            postToThreadOf(_receiver, [handler = _onError, id = _connectionId,
                                       error = events.error] { (*handler)(id, error); });
            return;
        }
        if (events.writable) {
            writeQueued();
        }
        if (forWrite) {
            bool stalled = false;
            {
                const std::lock_guard lock(_queueMutex);
                stalled = !_queue.empty() && SteadyClock::now() - _waitingSince >= kStallTimeout;
            }
            if (stalled) {
                dropQueued(PortError{ETIMEDOUT, QStringLiteral("the port took no data for %1 ms")
                                                    .arg(kStallTimeout.count())},
                           false);
            }
        }
        if (events.readable) {
            ReadResult result = _port.readAvailable();
            switch (result.status) {
                case ReadResult::Status::data: {
                    _unhandled.fetch_add(result.bytes.size());
                    postToThreadOf(_receiver, [handler = _onChunk, link = _link, id = _connectionId,
                                               chunk = std::move(result.bytes)] {
                        const qsizetype size = chunk.size();
                        (*handler)(id, chunk);
                        // The handler may have closed the connection and its reader with it.
                        if (link->reader != nullptr) {
                            link->reader->acknowledge(size);
                        }
                    });
                    break;
                }
                case ReadResult::Status::error:
                    qCDebug(lcLink)
                        << "reader of connection" << _connectionId
                        << "ends on error:" << result.error.code << result.error.message;
                    postToThreadOf(_receiver,
                                   [handler = _onError, id = _connectionId,
                                    error = std::move(result.error)] { (*handler)(id, error); });
                    return;
                case ReadResult::Status::timeout:
                case ReadResult::Status::stopped:
                    break;
            }
        }
    }
}

void PortReader::writeQueued() {
    for (;;) {
        QByteArray line;
        qsizetype offset = 0;
        {
            const std::lock_guard lock(_queueMutex);
            if (_queue.empty()) {
                return;
            }
            // A shared copy: the receiver's thread may append meanwhile, never change this one.
            line = _queue.front();
            offset = _frontWritten;
        }
        const qsizetype wanted = line.size() - offset;
        const WriteSomeResult result = _port.writeSome(line.constData() + offset, wanted);
        if (result.written > 0) {
            const std::lock_guard lock(_queueMutex);
            _frontWritten += result.written;
            _queuedBytes -= result.written;
            _waitingSince = SteadyClock::now();
            if (_frontWritten == line.size()) {
                _queue.pop_front();
                _frontWritten = 0;
            }
        }
        if (!result.ok) {
            // The port is broken: nothing queued will go out, the started line included.
            dropQueued(result.error, true);
            return;
        }
        if (result.written < wanted) {
            return;
        }
    }
}

void PortReader::dropQueued(PortError error, bool includingStarted) {
    QStringList dropped;
    {
        const std::lock_guard lock(_queueMutex);
        const bool keepFront = !includingStarted && _frontWritten > 0;
        while (_queue.size() > (keepFront ? 1U : 0U)) {
            const QByteArray& line = _queue.back();
            _queuedBytes -= line.size() - (_queue.size() == 1 ? _frontWritten : 0);
            dropped.prepend(commandText(line));
            _queue.pop_back();
        }
        if (!keepFront) {
            _frontWritten = 0;
        }
        // A started line that stays gets a new period before its rest counts as stalled again.
        _waitingSince = SteadyClock::now();
    }
    if (dropped.isEmpty()) {
        return;
    }
    qCDebug(lcLink) << "connection" << _connectionId << "dropped" << dropped.size()
                    << "queued command lines:" << error.message;
    if (!*_onWriteFailure) {
        return;
    }
    postToThreadOf(_receiver,
                   [handler = _onWriteFailure, id = _connectionId, error = std::move(error),
                    dropped = std::move(dropped)] { (*handler)(id, error, dropped); });
}

}  // namespace pravik
