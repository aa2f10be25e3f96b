#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <future>

#include "link/serial_backend.h"
#include "support/pty_board.h"

namespace pravik {
namespace {

using testing::PtyBoard;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const QByteArray& value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name)) {
        qputenv(name, value);
    }
    ~ScopedEnv() {
        if (_had) {
            qputenv(_name, _old);
        } else {
            qunsetenv(_name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* _name;
    bool _had;
    QByteArray _old;
};

// Reads through the port until `count` bytes came, the way the reader thread would.
QByteArray readFromPort(SerialPort& port, qsizetype count) {
    QByteArray got;
    for (int attempt = 0; attempt < 100 && got.size() < count; ++attempt) {
        const ReadResult result = port.waitAndRead(100);
        if (result.status == ReadResult::Status::error) {
            break;
        }
        got += result.bytes;
    }
    return got;
}

// Simulator boards arrive as links and users may pick /dev/serial/by-id links; both must reach
// the pseudo-terminal with raw line settings in both directions.
TEST(SerialBackend, OpensPseudoTerminalByPathAndThroughLink) {
    for (const bool throughLink : {false, true}) {
        SCOPED_TRACE(throughLink ? "through link" : "by path");
        PtyBoard board;
        ASSERT_TRUE(board.ok());
        QTemporaryDir links;
        QString name = board.path();
        if (throughLink) {
            name = links.filePath(QStringLiteral("ttyBoard"));
            ASSERT_TRUE(QFile::link(board.path(), name));
        }

        OpenResult opened = makeSystemSerialBackend()->open(name);
        ASSERT_NE(opened.port, nullptr) << opened.error.message.toStdString();
        SerialPort& port = *opened.port;
        EXPECT_TRUE(port.isOpen());
        port.flushBuffers();

        // The empty command of the identification sequence is a bare line end.
        const QByteArray commands[] = {"P1V250\r\n", "\r\n", "V\r\n"};
        for (const QByteArray& command : commands) {
            const WriteResult written = port.writeAll(command, 1000);
            EXPECT_TRUE(written.ok) << written.error.message.toStdString();
            EXPECT_EQ(board.receive(command.size()), command);
        }

        // No echo, no CR/LF translation: the bytes arrive exactly as the board sent them.
        const QByteArray reply = "System ready\r\nV=3.1\n\x11\x13";
        ASSERT_TRUE(board.send(reply));
        EXPECT_EQ(readFromPort(port, reply.size()), reply);

        port.close();
        port.close();
        EXPECT_FALSE(port.isOpen());
        EXPECT_FALSE(port.writeAll("V\r\n", 100).ok);
    }
}

TEST(SerialBackend, FailedOpenExplainsWhy) {
    QTemporaryDir dir;
    const QString dangling = dir.filePath(QStringLiteral("ttySIM0"));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("gone")), dangling));
    const QString names[] = {QStringLiteral("/dev/ttyDoesNotExist9"), dangling,
                             dir.filePath(QStringLiteral("plain-file"))};
    QFile plain(names[2]);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();

    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const OpenResult result = makeSystemSerialBackend()->open(name);
        EXPECT_EQ(result.port, nullptr);
        EXPECT_NE(result.error.code, 0);
        EXPECT_FALSE(result.error.message.isEmpty());
    }
}

// A write that cannot go out whole (nobody drains the board side) must say so, never report
// success for a cut command.
TEST(SerialBackend, WriteThatCannotFinishReportsHowFarItGot) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    OpenResult opened = makeSystemSerialBackend()->open(board.path());
    ASSERT_NE(opened.port, nullptr);

    const QByteArray flood(4 * 1024 * 1024, 'x');
    const WriteResult written = opened.port->writeAll(flood, 50);
    EXPECT_FALSE(written.ok);
    EXPECT_NE(written.error.code, 0);
    EXPECT_TRUE(written.error.message.startsWith(QStringLiteral("wrote only")))
        << written.error.message.toStdString();
}

TEST(SerialBackend, InterruptEndsAWaitFromAnotherThread) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    OpenResult opened = makeSystemSerialBackend()->open(board.path());
    ASSERT_NE(opened.port, nullptr);
    SerialPort& port = *opened.port;

    // Whether the interrupt lands before or during the wait, the wait ends as stopped rather
    // than running out its minute.
    auto waiting = std::async(std::launch::async, [&port] { return port.waitAndRead(60'000); });
    port.interrupt();
    EXPECT_EQ(waiting.get().status, ReadResult::Status::stopped);

    // The interrupt is used up: the port stays usable for a later reader.
    ASSERT_TRUE(board.send("ok\n"));
    EXPECT_EQ(readFromPort(port, 3), QByteArray("ok\n"));
}

TEST(SerialBackend, HangupOfTheBoardSideIsAnError) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    OpenResult opened = makeSystemSerialBackend()->open(board.path());
    ASSERT_NE(opened.port, nullptr);

    board.hangUp();
    const ReadResult result = opened.port->waitAndRead(10'000);
    EXPECT_EQ(result.status, ReadResult::Status::error);
    EXPECT_NE(result.error.code, 0);
    EXPECT_FALSE(result.error.message.isEmpty());
    EXPECT_FALSE(opened.port->writeAll("V\r\n", 100).ok);
}

TEST(SerialBackend, ListsLiveSimulatorBoardsAfterSystemPorts) {
    QTemporaryDir runtime;
    const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString published = simulatorPublishDirectory();
    EXPECT_EQ(published, QDir(runtime.path()).filePath(QStringLiteral("tessaro-sim")));
    ASSERT_TRUE(QDir().mkpath(published));

    PtyBoard first;
    PtyBoard second;
    ASSERT_TRUE(first.ok() && second.ok());
    const QDir dir(published);
    // Created out of order to show the listing sorts; the dangling link and the plain file are
    // leftovers that must not be offered.
    ASSERT_TRUE(QFile::link(second.path(), dir.filePath(QStringLiteral("ttySIM1"))));
    ASSERT_TRUE(QFile::link(first.path(), dir.filePath(QStringLiteral("ttySIM0"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/nonexistent"),
                            dir.filePath(QStringLiteral("ttySIM2"))));
    QFile stray(dir.filePath(QStringLiteral("notes")));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const QStringList ports = makeSystemSerialBackend()->listPorts();
    const QStringList expectedTail = {dir.filePath(QStringLiteral("ttySIM0")),
                                      dir.filePath(QStringLiteral("ttySIM1"))};
    ASSERT_GE(ports.size(), expectedTail.size());
    EXPECT_EQ(ports.mid(ports.size() - expectedTail.size()), expectedTail);
    EXPECT_FALSE(ports.contains(dir.filePath(QStringLiteral("ttySIM2"))));
    EXPECT_EQ(QStringList(ports).removeDuplicates(), 0);
}

// Two names of one device (a by-id link and the device itself) must be recognisable as one board.
TEST(SerialBackend, PortIdentityIsTheDeviceBehindTheName) {
    PtyBoard board;
    PtyBoard other;
    ASSERT_TRUE(board.ok() && other.ok());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("usb-Tessaro_1234-if00"));
    const QString chained = dir.filePath(QStringLiteral("ttyChained"));
    ASSERT_TRUE(QFile::link(board.path(), link));
    ASSERT_TRUE(QFile::link(link, chained));

    const QString identity = portIdentity(board.path());
    EXPECT_TRUE(identity.startsWith(QStringLiteral("char:"))) << identity.toStdString();
    EXPECT_EQ(portIdentity(link), identity);
    EXPECT_EQ(portIdentity(chained), identity);
    EXPECT_NE(portIdentity(other.path()), identity);
    EXPECT_TRUE(portIdentity(dir.filePath(QStringLiteral("missing"))).isEmpty());
}

// One device, one connection: a second open under another name, by this program or by another
// one that locks the same way, is refused with a message naming the port; closing frees it.
TEST(SerialBackend, OpenPortIsHeldExclusivelyUntilClosed) {
    PtyBoard board;
    ASSERT_TRUE(board.ok());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("ttyBoard"));
    ASSERT_TRUE(QFile::link(board.path(), link));
    const auto backend = makeSystemSerialBackend();
    auto outsideLockFree = [&] {
        return QProcess::execute(QStringLiteral("flock"),
                                 {QStringLiteral("-n"), board.path(), QStringLiteral("true")}) == 0;
    };
    // The terminal's own exclusive flag, read through a privileged-enough open of our own.
    auto exclusiveFlag = [&] {
        const int fd = ::open(QFile::encodeName(board.path()).constData(),
                              O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        int flag = -1;
        if (fd >= 0) {
            ::ioctl(fd, TIOCGEXCL, &flag);
            ::close(fd);
        }
        return flag;
    };

    OpenResult first = backend->open(board.path());
    ASSERT_NE(first.port, nullptr) << first.error.message.toStdString();
    const OpenResult second = backend->open(link);
    EXPECT_EQ(second.port, nullptr);
    EXPECT_EQ(second.error.code, EBUSY);
    EXPECT_EQ(second.error.message,
              QStringLiteral("Port %1 is in use by another program").arg(link));
    EXPECT_FALSE(outsideLockFree());
    if (::geteuid() != 0) {
        EXPECT_EQ(exclusiveFlag(), -1) << "an unprivileged open must be refused";
    } else {
        EXPECT_EQ(exclusiveFlag(), 1);
    }

    first.port->close();
    EXPECT_TRUE(outsideLockFree());
    EXPECT_EQ(exclusiveFlag(), 0);
    const OpenResult again = backend->open(link);
    EXPECT_NE(again.port, nullptr) << again.error.message.toStdString();
}

TEST(SerialBackend, PublishDirectoryFallsBackWithoutRuntimeDir) {
    const ScopedEnv env("XDG_RUNTIME_DIR", QByteArray());
    EXPECT_EQ(simulatorPublishDirectory(), QStringLiteral("/tmp/tessaro-sim-%1").arg(::getuid()));
}

}  // namespace
}  // namespace pravik
