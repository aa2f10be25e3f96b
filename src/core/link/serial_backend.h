#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

namespace pravik {

// What an operation on a port reports when it fails: the library's or the system's code and text.
struct PortError {
    int code = 0;
    QString message;
};

// Result of a blocking, time-limited write of a whole command line.
struct WriteResult {
    bool ok = true;
    PortError error;  // set when !ok
};

// Result of one wait for received bytes.
struct ReadResult {
    enum class Status { data, timeout, stopped, error };
    Status status = Status::timeout;
    QByteArray bytes;
    PortError error;
};

// One open serial port. write() is called on the GUI thread while waitAndRead() runs on the
// port's reader thread; the two never touch the same direction, and interrupt() may be called
// from any thread to end a pending wait at once.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    [[nodiscard]] virtual bool isOpen() const = 0;
    // Puts the whole of data on the wire within the timeout, or reports why it could not: a
    // command is never cut silently.
    [[nodiscard]] virtual WriteResult writeAll(const QByteArray& data, int timeoutMs) = 0;
    virtual void flushBuffers() = 0;
    // Waits up to timeoutMs for bytes and returns what is there.
    [[nodiscard]] virtual ReadResult waitAndRead(int timeoutMs) = 0;
    virtual void interrupt() = 0;
    virtual void close() = 0;
};

struct OpenResult {
    std::unique_ptr<SerialPort> port;  // null on failure
    PortError error;
};

// Lists and opens ports with the boards' line settings: 115200 baud, 8N1, RTS and DTR on, no
// flow control.
class SerialBackend {
  public:
    virtual ~SerialBackend() = default;
    // Port names as the user picks them: the system's serial ports, then the boards published
    // by a running simulator.
    [[nodiscard]] virtual QStringList listPorts() = 0;
    [[nodiscard]] virtual OpenResult open(const QString& name) = 0;
};

// The real backend: libserialport for serial devices, a termios port for pseudo-terminals
// (which libserialport cannot open), symbolic links resolved first.
[[nodiscard]] std::unique_ptr<SerialBackend> makeSystemSerialBackend();

// Where a running simulator publishes one link per simulated board.
[[nodiscard]] QString simulatorPublishDirectory();

// A key that is equal for two port names exactly when they reach the same device, so that a board
// is never opened twice under two names (a /dev/serial/by-id link and its /dev/ttyUSB0, or a
// simulator link and its pseudo-terminal): "char:<major>:<minor>" for a character device, with
// links resolved, the canonical path for anything else, empty when the name reaches nothing.
[[nodiscard]] QString portIdentity(const QString& name);

// The message of a port that another program (or another connection of ours) holds.
[[nodiscard]] QString portInUseMessage(const QString& name);

}  // namespace pravik
