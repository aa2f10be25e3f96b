#pragma once

#include <QString>

#include "link/fd_serial_port.h"

namespace pravik {

// A port on a pseudo-terminal (a simulated board), which the serial library refuses to open
// because it has no entry under /sys/class/tty. Driven with termios directly.
class TermiosPort final : public FdSerialPort {
  public:
    // path must already be resolved (no symbolic link).
    [[nodiscard]] static OpenResult open(const QString& path);
    ~TermiosPort() override;

    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] WriteResult writeAll(const QByteArray& data, int timeoutMs) override;
    void flushBuffers() override;
    void close() override;

  protected:
    [[nodiscard]] int descriptor() const override { return _fd; }

  private:
    explicit TermiosPort(int fd) : _fd(fd) {}

    int _fd = -1;
};

}  // namespace pravik
