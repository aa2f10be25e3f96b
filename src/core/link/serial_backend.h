#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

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

// What one wait on a port saw. A hang-up or a port error shows as readable (or writable, when
// only writing was asked for): the next read or write reports it with its code.
struct PortEvents {
    bool readable = false;
    bool writable = false;
    bool woken = false;   // interrupt() was called
    bool failed = false;  // the wait itself failed; error says why
    PortError error;
};

// Result of a write that takes what the port accepts now and never waits.
struct WriteSomeResult {
    qsizetype written = 0;  // may be 0: the port has no room at the moment
    bool ok = true;
    PortError error;  // set when !ok
};

// One open serial port. The port's reader thread waits, reads and writes (wait(), readAvailable(),
// writeSome()); interrupt() may be called from any thread to end a pending wait at once.
// writeAll() is the older blocking write for callers without a reader; a port is written either
// through it or through its reader's queue, never both.
class SerialPort {
  public:
    virtual ~SerialPort() = default;

    [[nodiscard]] virtual bool isOpen() const = 0;
    // Puts the whole of data on the wire within the timeout, or reports why it could not: a
    // command is never cut silently.
    [[nodiscard]] virtual WriteResult writeAll(const QByteArray& data, int timeoutMs) = 0;
    virtual void flushBuffers() = 0;
    // Waits up to timeoutMs for bytes and returns what is there; an interrupt() ends it as stopped.
    [[nodiscard]] virtual ReadResult waitAndRead(int timeoutMs) = 0;
    // Waits up to timeoutMs until the port is readable (if forRead), writable (if forWrite) or
    // interrupt() is called. With neither asked for it waits for interrupt() alone.
    [[nodiscard]] virtual PortEvents wait(int timeoutMs, bool forRead, bool forWrite) = 0;
    // Reads what is there without waiting, in a bounded chunk: data, nothing (timeout) or error.
    [[nodiscard]] virtual ReadResult readAvailable() = 0;
    // Writes as much of data as the port takes now without waiting.
    [[nodiscard]] virtual WriteSomeResult writeSome(const char* data, qsizetype size) = 0;
    virtual void interrupt() = 0;
    virtual void close() = 0;
};

struct OpenResult {
    std::unique_ptr<SerialPort> port;  // null on failure
    PortError error;
};

// What the system tells of a port beyond its name, for a user choosing among several.
struct PortListing {
    // In the order the connect menu offers them: the ones a board is likely on first.
    enum class Kind { usb, simulated, other, builtIn };
    QString name = QString();
    Kind kind = Kind::other;
    QString product = QString();       // a USB device's product text, "" when it tells none
    QString manufacturer = QString();  // likewise
    QString serialNumber = QString();  // likewise
};

// "Tessaro 3, serial 0042AB" for a USB device, "simulated board" for the simulator's,
// "built-in serial port" for one of the computer's own; "" when nothing more is known.
[[nodiscard]] QString portDescription(const PortListing& port);
// USB devices first (a board is one), then the simulator's boards, then the rest, and the
// computer's own serial ports last (a board is rarely on one); the system's order within each.
[[nodiscard]] std::vector<PortListing> boardsFirst(std::vector<PortListing> ports);

// Lists and opens ports with the boards' line settings: 115200 baud, 8N1, RTS and DTR on, no
// flow control.
class SerialBackend {
  public:
    virtual ~SerialBackend() = default;
    // Port names as the user picks them: the system's serial ports, then the boards published
    // by a running simulator.
    [[nodiscard]] virtual QStringList listPorts() = 0;
    // The same ports with what the system knows of each; a backend that knows nothing more
    // gives their names alone.
    [[nodiscard]] virtual std::vector<PortListing> describePorts() {
        std::vector<PortListing> ports;
        for (const QString& name : listPorts()) {
            ports.push_back({.name = name});
        }
        return ports;
    }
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
