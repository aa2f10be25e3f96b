#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// Opens the port in a child process that the port's permissions refuse: root is refused
// nothing, so as root the child first becomes nobody, without supplementary groups. Gives back
// the error's code and message, or a code of -1 when the child could not report.
PortError openAsUnprivilegedChild(const QString& path) {
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return {-1, QStringLiteral("no pipe")};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        constexpr uid_t kNobody = 65534;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
            ::_exit(2);
        }
        const OpenResult result = makeSystemSerialBackend()->open(path);
        const QByteArray report = QByteArray::number(result.port ? 0 : result.error.code) + '\n' +
                                  result.error.message.toUtf8();
        const bool sent = ::write(ends[1], report.constData(),
                                  static_cast<std::size_t>(report.size())) == report.size();
        ::_exit(sent ? 0 : 3);
    }
    ::close(ends[1]);
    QByteArray report;
    char buffer[512];
    pollfd readable{ends[0], POLLIN, 0};
    // Bounded: a child that hangs fails the test instead of stalling the suite.
    while (child > 0 && ::poll(&readable, 1, 10'000) == 1) {
        const ssize_t got = ::read(ends[0], buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        report.append(buffer, got);
    }
    ::close(ends[0]);
    int status = 0;
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
    }
    const qsizetype lineEnd = report.indexOf('\n');
    if (lineEnd < 0) {
        return {-1, QStringLiteral("the child reported nothing (status %1)").arg(status)};
    }
    return {report.left(lineEnd).toInt(), QString::fromUtf8(report.mid(lineEnd + 1))};
}

// A user the port refuses is told what to do on this system: with a group that may use the port,
// which group it is and how to join it; without one, that joining a group would not help.
TEST(SerialBackend, RefusedPermissionSaysWhatToDo) {
    const struct {
        mode_t mode;
        bool groupMayUse;
    } cases[] = {{0000, false}, {0060, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QString::number(c.mode, 8).toStdString());
        PtyBoard board;
        ASSERT_TRUE(board.ok());
        const QByteArray path = QFile::encodeName(board.path());
        // As on a lab computer, the port's group is one the refused user is not in. Only root
        // may hand the terminal to another group; anyone else keeps the one it came with.
        const group* dialout = ::getgrnam("dialout");
        if (::geteuid() == 0 && dialout != nullptr) {
            ASSERT_EQ(::chown(path.constData(), static_cast<uid_t>(-1), dialout->gr_gid), 0);
        }
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        struct stat info {};
        ASSERT_EQ(::stat(path.constData(), &info), 0);
        const group* entry = ::getgrgid(info.st_gid);
        ASSERT_NE(entry, nullptr);
        const QString groupName = QString::fromLocal8Bit(entry->gr_name);
        if (c.groupMayUse) {
            gid_t groups[256];
            const int count = std::max(::getgroups(256, groups), 0);
            const bool ours = ::geteuid() != 0 &&
                              (std::find(groups, groups + count, info.st_gid) != groups + count ||
                               ::getegid() == info.st_gid);
            if (info.st_gid == 0 || ours) {
                GTEST_SKIP() << "the pseudo-terminal's group " << groupName.toStdString()
                             << " is root's or this user's own, and cannot be changed without "
                                "root: no group to join";
            }
        }

        const PortError error = openAsUnprivilegedChild(board.path());
        EXPECT_EQ(error.code, EACCES) << error.message.toStdString();
        EXPECT_TRUE(error.message.startsWith(
            QStringLiteral("Cannot open %1: permission denied.").arg(board.path())))
            << error.message.toStdString();
        const QString join = QStringLiteral("sudo usermod -aG %1 $USER").arg(groupName);
        if (c.groupMayUse) {
            EXPECT_TRUE(
                error.message.contains(QStringLiteral("not in the group \"%1\"").arg(groupName)))
                << error.message.toStdString();
            EXPECT_TRUE(error.message.contains(join)) << error.message.toStdString();
            EXPECT_TRUE(error.message.contains(QStringLiteral("log out and in again")));
        } else {
            EXPECT_FALSE(error.message.contains(QStringLiteral("usermod")))
                << error.message.toStdString();
            EXPECT_TRUE(error.message.contains(QStringLiteral("permissions 0000")))
                << error.message.toStdString();
        }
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

// Holds a link's lock the way a running simulator does.
class HeldLock {
  public:
    explicit HeldLock(const QString& linkPath)
        : _fd(::open(QFile::encodeName(linkPath + ".lock").constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        _held = _fd >= 0 && ::flock(_fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    [[nodiscard]] bool held() const { return _held; }
    void release() {
        if (_fd >= 0) {
            ::close(_fd);
            _fd = -1;
        }
    }

  private:
    int _fd = -1;
    bool _held = false;
};

TEST(SerialBackend, ListsLiveSimulatorBoardsAfterSystemPorts) {
    QTemporaryDir runtime;
    const ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    const QString published = simulatorPublishDirectory();
    EXPECT_EQ(published, QDir(runtime.path()).filePath(QStringLiteral("tessaro-sim")));
    ASSERT_TRUE(QDir().mkpath(published));

    PtyBoard first;
    PtyBoard second;
    PtyBoard reused;
    ASSERT_TRUE(first.ok() && second.ok() && reused.ok());
    const QDir dir(published);
    auto link = [&](const char* name) { return dir.filePath(QLatin1String(name)); };
    // Created out of order to show the listing sorts. Left over and not to be offered: a dangling
    // link, a plain file, and links whose simulator is gone although their pseudo-terminal
    // exists again (its number reused by another program), with or without the lock file.
    const HeldLock lock1(link("ttySIM1"));
    const HeldLock lock0(link("ttySIM0"));
    const HeldLock lock2(link("ttySIM2"));
    HeldLock lock3(link("ttySIM3"));
    ASSERT_TRUE(lock0.held() && lock1.held() && lock2.held() && lock3.held());
    lock3.release();
    ASSERT_TRUE(QFile::link(second.path(), link("ttySIM1")));
    ASSERT_TRUE(QFile::link(first.path(), link("ttySIM0")));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/pts/nonexistent"), link("ttySIM2")));
    ASSERT_TRUE(QFile::link(reused.path(), link("ttySIM3")));
    ASSERT_TRUE(QFile::link(reused.path(), link("ttySIM4")));
    QFile stray(link("notes"));
    ASSERT_TRUE(stray.open(QIODevice::WriteOnly));
    stray.close();

    const QStringList ports = makeSystemSerialBackend()->listPorts();
    const QStringList expectedTail = {link("ttySIM0"), link("ttySIM1")};
    ASSERT_GE(ports.size(), expectedTail.size());
    EXPECT_EQ(ports.mid(ports.size() - expectedTail.size()), expectedTail);
    for (const char* gone : {"ttySIM2", "ttySIM3", "ttySIM4", "notes", "ttySIM0.lock"}) {
        EXPECT_FALSE(ports.contains(link(gone))) << gone;
    }
    EXPECT_EQ(QStringList(ports).removeDuplicates(), 0);
    // Described, the same ports: the simulator's marked as such, in the menu's order among the
    // system's.
    const std::vector<PortListing> described = makeSystemSerialBackend()->describePorts();
    QStringList describedNames;
    for (const PortListing& port : described) {
        describedNames << port.name;
        if (port.name.startsWith(published)) {
            EXPECT_EQ(port.kind, PortListing::Kind::simulated) << port.name.toStdString();
        }
    }
    EXPECT_EQ(QSet<QString>(describedNames.begin(), describedNames.end()),
              QSet<QString>(ports.begin(), ports.end()));
    // The link of the simulator that is gone is cleared away; live links stay.
    EXPECT_FALSE(QFileInfo(link("ttySIM3")).isSymLink());
    EXPECT_TRUE(QFileInfo(link("ttySIM0")).isSymLink());
}

// What the connect menu says of a port and where it puts it: the kinds of port a board is on
// first, the computer's own serial ports last, the system's order kept within a kind.
TEST(PortListingTest, SaysWhatEachPortIsAndPutsBoardsFirst) {
    using Kind = PortListing::Kind;
    const std::vector<PortListing> ports = {
        {.name = "/dev/ttyS0", .kind = Kind::builtIn},
        {.name = "/dev/ttyS1", .kind = Kind::builtIn},
        {.name = "/run/sim/ttySIM0", .kind = Kind::simulated},
        {.name = "/dev/ttyACM0",
         .kind = Kind::usb,
         .product = "Tessaro 3",
         .manufacturer = "Corvane",
         .serialNumber = "0042AB"},
        {.name = "/dev/ttyUSB0", .kind = Kind::usb, .manufacturer = "FTDI"},
        {.name = "/dev/ttyUSB1", .kind = Kind::usb},
        {.name = "/dev/rfcomm0", .kind = Kind::other},
    };
    QStringList order;
    QStringList descriptions;
    for (const PortListing& port : boardsFirst(ports)) {
        order << port.name;
        descriptions << portDescription(port);
    }
    EXPECT_EQ(order, (QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1",
                                  "/run/sim/ttySIM0", "/dev/rfcomm0", "/dev/ttyS0", "/dev/ttyS1"}));
    EXPECT_EQ(descriptions,
              (QStringList{"Tessaro 3, serial 0042AB", "FTDI", "USB device", "simulated board", "",
                           "built-in serial port", "built-in serial port"}));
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
