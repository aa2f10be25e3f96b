#pragma once

#include <QString>

#include "link/serial_backend.h"

namespace pravik {

// The error of a failed system call, as errno and its text, with what was being done in front.
[[nodiscard]] PortError systemError(int errnum, const QString& doing);

// Claims an open port for this connection alone: an advisory lock that every connection of ours
// (and every program that locks the same way) respects, even a privileged one, and TIOCEXCL, which
// makes the system refuse other opens of the terminal. Returns the failure, code 0 on success;
// EBUSY when someone else holds the port.
[[nodiscard]] PortError claimExclusively(int fd, const QString& path);
// Gives up TIOCEXCL before the descriptor is closed: a pseudo-terminal keeps the flag for as long
// as its other end is open, and would refuse the next connection otherwise.
void releaseExclusive(int fd);

// What both kinds of port share: both expose a file descriptor, so one poll() over it and an
// eventfd lets interrupt() end a wait from any thread at once, which a plain timed wait inside the
// serial library cannot; reads and writes that never wait go straight to the descriptor.
class FdSerialPort : public SerialPort {
  public:
    FdSerialPort();
    ~FdSerialPort() override;
    FdSerialPort(const FdSerialPort&) = delete;
    FdSerialPort& operator=(const FdSerialPort&) = delete;

    [[nodiscard]] ReadResult waitAndRead(int timeoutMs) override;
    [[nodiscard]] PortEvents wait(int timeoutMs, bool forRead, bool forWrite) override;
    [[nodiscard]] ReadResult readAvailable() override;
    [[nodiscard]] WriteSomeResult writeSome(const char* data, qsizetype size) override;
    void interrupt() override;

  protected:
    // The open descriptor, or -1 once closed.
    [[nodiscard]] virtual int descriptor() const = 0;

  private:
    void consumeInterrupt();

    int _wakeFd = -1;
};

}  // namespace pravik
