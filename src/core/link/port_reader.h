#pragma once

#include <QByteArray>
#include <QObject>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "link/serial_backend.h"

namespace pravik {

// Waits for received bytes of one port on its own thread and hands every chunk, tagged with the
// connection id, to a receiver on the receiver's (GUI) thread. stop() ends the wait at once and
// joins the thread, so after it returns no further chunk is read from the port; chunks already
// posted still arrive and the receiver drops them by their stale id.
class PortReader {
  public:
    using ChunkHandler = std::function<void(std::uint64_t connectionId, QByteArray chunk)>;
    using ErrorHandler = std::function<void(std::uint64_t connectionId, PortError error)>;

    PortReader(SerialPort& port, std::uint64_t connectionId, QObject* receiver,
               ChunkHandler onChunk, ErrorHandler onError);
    ~PortReader();
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    void start();
    void stop();

  private:
    void run();

    SerialPort& _port;
    std::uint64_t _connectionId;
    // Raw: the receiver outlives the reader, and a guarded pointer could not be read safely from
    // the reader thread anyway.
    QObject* _receiver;
    // Shared with every posted call, which may run after the reader is gone, without copying
    // the handler's state for each chunk.
    std::shared_ptr<const ChunkHandler> _onChunk;
    std::shared_ptr<const ErrorHandler> _onError;
    std::atomic<bool> _stopping{false};
    std::thread _thread;
};

}  // namespace pravik
