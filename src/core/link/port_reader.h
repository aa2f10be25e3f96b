#pragma once

#include <QByteArray>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "link/serial_backend.h"

namespace pravik {

// The one thread of an open port: it waits for received bytes and hands every chunk, tagged with
// the connection id, to a receiver on the receiver's (GUI) thread, and it writes the port's queued
// command lines whenever the port takes bytes, so the GUI thread never waits on a port.
//
// Reading holds back while more than kMaxUnhandledBytes of posted chunks wait for the receiver:
// a chunk counts as handled once the chunk handler returns. A flood then waits in the system's
// buffer instead of growing the receiver's event queue.
//
// Writing: enqueueLine() returns at once; when nothing waits it first offers the line to the port
// without waiting, and what the port does not take waits for this thread. Lines go out whole and
// in order. When the port takes no
// byte for kStallTimeout while lines wait (a board that stopped reading), the lines not yet
// started are dropped and reported once through the write-failure handler, and so are all queued
// lines when a write fails. A line already partly written is finished when the port takes bytes
// again rather than cut: the bytes before it sit in system and device buffers beyond reach, so
// discarding its rest would leave a fragment that the next command is glued to.
//
// Created, used and destroyed on the receiver's thread. stop() ends the wait at once and joins
// the thread, so after it returns no further chunk is read from the port and nothing more is
// written; chunks already posted still arrive and the receiver drops them by their stale id.
class PortReader {
  public:
    using ChunkHandler = std::function<void(std::uint64_t connectionId, QByteArray chunk)>;
    using ErrorHandler = std::function<void(std::uint64_t connectionId, PortError error)>;
    // The command lines (without their line end) that were not sent, oldest first.
    using WriteFailureHandler = std::function<void(std::uint64_t connectionId, PortError error,
                                                   QStringList droppedCommands)>;

    static constexpr qsizetype kMaxUnhandledBytes = qsizetype{256} * 1024;
    static constexpr qsizetype kMaxQueuedBytes = qsizetype{64} * 1024;
    static constexpr std::chrono::milliseconds kStallTimeout{1000};

    PortReader(SerialPort& port, std::uint64_t connectionId, QObject* receiver,
               ChunkHandler onChunk, ErrorHandler onError, WriteFailureHandler onWriteFailure = {});
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    void start();
    void stop();

    // Queues one whole command line, its line end included, and returns at once. False (nothing
    // queued) when the queue already holds kMaxQueuedBytes: the port has been stalling for a
    // while. Lines queued before start() go out once the reader runs.
    [[nodiscard]] bool enqueueLine(QByteArray line);

    // Bytes posted to the receiver whose handler has not returned yet.
    [[nodiscard]] qsizetype unhandledBytes() const { return _unhandled.load(); }
    // Bytes queued for writing and not yet taken by the port.
    [[nodiscard]] qsizetype queuedBytes() const;

  private:
    using SteadyClock = std::chrono::steady_clock;

    // Shared with every posted chunk, which may run after the reader is gone: it acknowledges to
    // the reader only while one is there. Read and written on the receiver's thread only.
    struct Link {
        PortReader* reader = nullptr;
    };

    void run();
    // Writes queued lines until the port takes no more.
    void writeQueued();
    // Drops the queued lines (a started one too when includingStarted) and reports them.
    void dropQueued(PortError error, bool includingStarted);
    void acknowledge(qsizetype bytes);
    [[nodiscard]] bool wantsWrite();
    [[nodiscard]] int waitTimeoutMs();

    SerialPort& _port;
    std::uint64_t _connectionId;
    // Raw: the receiver outlives the reader, and a guarded pointer could not be read safely from
    // the reader thread anyway.
    QObject* _receiver;
    // Shared with every posted call, which may run after the reader is gone, without copying
    // the handler's state for each chunk.
    std::shared_ptr<const ChunkHandler> _onChunk;
    std::shared_ptr<const ErrorHandler> _onError;
    std::shared_ptr<const WriteFailureHandler> _onWriteFailure;
    std::shared_ptr<Link> _link;
    std::atomic<bool> _stopping{false};
    std::atomic<qsizetype> _unhandled{0};
    std::atomic<bool> _holdingBack{false};

    // The write queue: lines appended by the receiver's thread, written by the reader thread.
    mutable std::mutex _queueMutex;
    std::deque<QByteArray> _queue;
    qsizetype _queuedBytes = 0;
    qsizetype _frontWritten = 0;            // bytes of the front line already on their way
    SteadyClock::time_point _waitingSince;  // last progress, or when lines started waiting

    std::thread _thread;
};

}  // namespace pravik
