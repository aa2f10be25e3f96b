#pragma once

#include <QString>

#include "link/serial_backend.h"

namespace pravik {

// The error of a failed system call, as errno and its text, with what was being done in front.
[[nodiscard]] PortError systemError(int errnum, const QString& doing);

// The receiving half shared by both kinds of port: both expose a file descriptor, so one poll()
// over it and an eventfd lets interrupt() end a wait from any thread at once, which a plain
// timed wait inside the serial library cannot.
class FdSerialPort : public SerialPort {
  public:
    FdSerialPort();
    ~FdSerialPort() override;
    FdSerialPort(const FdSerialPort&) = delete;
    FdSerialPort& operator=(const FdSerialPort&) = delete;

    [[nodiscard]] ReadResult waitAndRead(int timeoutMs) override;
    void interrupt() override;

  protected:
    // The open descriptor, or -1 once closed.
    [[nodiscard]] virtual int descriptor() const = 0;

  private:
    void consumeInterrupt();

    int _wakeFd = -1;
};

}  // namespace pravik
