#pragma once

#include <QString>

#include <vector>

#include "link/fd_serial_port.h"
#include "link/serial_backend.h"

struct sp_port;

namespace pravik {

// A port on a real serial device, opened and configured through libserialport.
class LibserialportPort final : public FdSerialPort {
  public:
    // path must already be resolved (no symbolic link).
    [[nodiscard]] static OpenResult open(const QString& path);
    ~LibserialportPort() override;

    [[nodiscard]] bool isOpen() const override;
    [[nodiscard]] WriteResult writeAll(const QByteArray& data, int timeoutMs) override;
    void flushBuffers() override;
    void close() override;

  protected:
    [[nodiscard]] int descriptor() const override { return _fd; }

  private:
    LibserialportPort(sp_port* port, int fd) : _port(port), _fd(fd) {}

    sp_port* _port = nullptr;
    int _fd = -1;
};

// libserialport's list of the system's serial ports, in its order; empty when listing fails.
[[nodiscard]] QStringList listLibserialportPorts();
// The same ports with what libserialport tells of each: its transport and, for USB, the
// product, maker and serial number the device reports.
[[nodiscard]] std::vector<PortListing> describeLibserialportPorts();

}  // namespace pravik
