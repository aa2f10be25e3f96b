#include "link/port_reader.h"

#include <QMetaObject>

#include "platform/log_categories.h"

namespace pravik {

namespace {

// Short enough that a reader whose interrupt got lost still notices a stop quickly.
constexpr int kWaitMs = 100;

}  // namespace

PortReader::PortReader(SerialPort& port, std::uint64_t connectionId, QObject* receiver,
                       ChunkHandler onChunk, ErrorHandler onError)
    : _port(port),
      _connectionId(connectionId),
      _receiver(receiver),
      _onChunk(std::make_shared<const ChunkHandler>(std::move(onChunk))),
      _onError(std::make_shared<const ErrorHandler>(std::move(onError))) {}

PortReader::~PortReader() {
    stop();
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

void PortReader::run() {
    while (!_stopping.load()) {
        ReadResult result = _port.waitAndRead(kWaitMs);
        // A stop that raced with received bytes drops them: after stop() returns nothing new
        // may reach the receiver.
        if (_stopping.load()) {
            return;
        }
        switch (result.status) {
            case ReadResult::Status::data:
                QMetaObject::invokeMethod(
                    _receiver,
                    [handler = _onChunk, id = _connectionId, chunk = std::move(result.bytes)] {
                        (*handler)(id, chunk);
                    },
                    Qt::QueuedConnection);
                break;
            case ReadResult::Status::error:
                qCDebug(lcLink) << "reader of connection" << _connectionId
                                << "ends on error:" << result.error.code << result.error.message;
                QMetaObject::invokeMethod(
                    _receiver,
                    [handler = _onError, id = _connectionId, error = std::move(result.error)] {
                        (*handler)(id, error);
                    },
                    Qt::QueuedConnection);
                return;
            case ReadResult::Status::timeout:
            case ReadResult::Status::stopped:
                break;
        }
    }
}

}  // namespace pravik
