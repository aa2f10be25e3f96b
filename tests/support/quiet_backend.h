#pragma once

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "link/serial_backend.h"

namespace pravik::testing {

// A port that never has anything to read and takes every write: a board whose every byte the
// test or fuzzer feeds through the model's own receiving path.
class QuietPort final : public SerialPort {
  public:
    bool isOpen() const override { return _open; }
    WriteResult writeAll(const QByteArray&, int) override { return {}; }
    void flushBuffers() override {}
    ReadResult waitAndRead(int timeoutMs) override {
        (void)wait(timeoutMs, true, false);
        return {};
    }
    PortEvents wait(int timeoutMs, bool, bool forWrite) override {
        PortEvents events;
        if (forWrite) {
            events.writable = true;
            return events;
        }
        std::unique_lock lock(_mutex);
        events.woken = _woken.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                       [this] { return _interrupted; });
        _interrupted = false;
        return events;
    }
    ReadResult readAvailable() override { return {}; }
    WriteSomeResult writeSome(const char*, qsizetype size) override { return {size, true, {}}; }
    void interrupt() override {
        {
            const std::lock_guard lock(_mutex);
            _interrupted = true;
        }
        _woken.notify_all();
    }
    void close() override { _open = false; }

  private:
    std::atomic<bool> _open{true};
    std::mutex _mutex;
    std::condition_variable _woken;
    bool _interrupted = false;
};

// Opens every name as a quiet port.
class QuietBackend final : public SerialBackend {
  public:
    QStringList listPorts() override { return {}; }
    OpenResult open(const QString&) override { return {std::make_unique<QuietPort>(), {}}; }
};

}  // namespace pravik::testing
