#include "link/serial_backend.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "link/fd_serial_port.h"
#include "link/libserialport_port.h"
#include "link/termios_port.h"
#include "platform/log_categories.h"

namespace pravik {

namespace {

// Unix98 pseudo-terminal slaves use char-device majors 136 to 143.
constexpr unsigned kFirstPtySlaveMajor = 136;
constexpr unsigned kLastPtySlaveMajor = 143;

enum class DeviceKind { missing, notADevice, pseudoTerminal, serial };

DeviceKind deviceKind(const QString& resolvedPath) {
    struct stat info {};
    if (::stat(QFile::encodeName(resolvedPath).constData(), &info) != 0) {
        return DeviceKind::missing;
    }
    if (!S_ISCHR(info.st_mode)) {
        return DeviceKind::notADevice;
    }
    const unsigned deviceMajor = major(info.st_rdev);
    if (resolvedPath.startsWith(QStringLiteral("/dev/pts/")) ||
        (deviceMajor >= kFirstPtySlaveMajor && deviceMajor <= kLastPtySlaveMajor)) {
        return DeviceKind::pseudoTerminal;
    }
    return DeviceKind::serial;
}

OpenResult failedOpen(PortError error) {
    OpenResult result;
    result.error = std::move(error);
    return result;
}

enum class Liveness { alive, gone, unknown };

// A simulator holds an exclusive lock on "<link>.lock" for as long as it serves the link, and
// takes that lock before it creates the link. A link whose lock nobody holds was left by a
// simulator that died: its pseudo-terminal number may by now belong to someone's shell, so it is
// never offered. Such a link is removed while its lock is held here, so that a simulator starting
// meanwhile cannot have just published under the same name.
Liveness simulatorLinkLiveness(const QString& linkPath) {
    const QByteArray lockPath = QFile::encodeName(linkPath + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        return Liveness::unknown;
    }
    Liveness liveness = Liveness::unknown;
    if (::flock(fd, LOCK_SH | LOCK_NB) == 0) {
        liveness = Liveness::gone;
        if (::unlink(QFile::encodeName(linkPath).constData()) == 0) {
            qCDebug(lcLink) << "removed" << linkPath << "of a simulator that is gone";
        }
    } else if (errno == EWOULDBLOCK) {
        liveness = Liveness::alive;
    }
    ::close(fd);
    return liveness;
}

QStringList publishedSimulatorBoards() {
    QStringList boards;
    const QDir folder(simulatorPublishDirectory());
    const QFileInfoList entries =
        folder.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() && entry.exists() && !entry.isDir() &&
            simulatorLinkLiveness(entry.absoluteFilePath()) == Liveness::alive) {
            boards.append(entry.absoluteFilePath());
        }
    }
    return boards;
}

// Whether this process runs with the group: a user added to a group gets it only at the next login.
bool processHasGroup(gid_t group) {
    if (::getegid() == group) {
        return true;
    }
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(count, 0)));
    const int got = ::getgroups(count, groups.data());
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, group) != groups.begin() + got;
}

// Whether the user database lists the user in the group, whether or not this login has it yet.
bool userListedInGroup(gid_t group) {
    const passwd* user = ::getpwuid(::geteuid());
    if (user == nullptr) {
        return false;
    }
    int count = 32;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
        groups.resize(static_cast<std::size_t>(count));
        if (::getgrouplist(user->pw_name, user->pw_gid, groups.data(), &count) < 0) {
            return false;
        }
    }
    return std::find(groups.begin(), groups.begin() + count, group) != groups.begin() + count;
}

// "Permission denied" alone leaves a lab user guessing. A serial device on Linux belongs to a
// group (dialout on Debian) whose members may use it, and a new user is not in it: say which
// group, how to join it, and that joining takes effect at the next login.
QString permissionDeniedMessage(const QString& name, const QString& resolved) {
    const QString start = QStringLiteral("Cannot open %1: permission denied.").arg(name);
    struct stat info {};
    if (::stat(QFile::encodeName(resolved).constData(), &info) != 0) {
        return start + QStringLiteral(" Ask the computer's administrator for access.");
    }
    const group* entry = ::getgrgid(info.st_gid);
    const QString groupName =
        entry != nullptr ? QString::fromLocal8Bit(entry->gr_name) : QString::number(info.st_gid);
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    if (groupMayUse && info.st_gid != 0 && !processHasGroup(info.st_gid)) {
        if (userListedInGroup(info.st_gid)) {
            return start + QStringLiteral(
                               " Your user was added to the group \"%1\" that may use this port "
                               "after this login began: log out and in again.")
                               .arg(groupName);
        }
        return start + QStringLiteral(
                           " Your user is not in the group \"%1\" that may use this port. "
                           "Join it with \"sudo usermod -aG %1 $USER\", then log out and in "
                           "again.")
                           .arg(groupName);
    }
    // Joining the group would not help: its members may not use the port either, or this login
    // has the group already.
    return start + QStringLiteral(
                       " The port (group \"%1\", permissions %2) gives your user no access; "
                       "ask the computer's administrator.")
                       .arg(groupName)
                       .arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
}

class SystemSerialBackend final : public SerialBackend {
  public:
    QStringList listPorts() override {
        QStringList names = listLibserialportPorts();
        names.append(publishedSimulatorBoards());
        names.removeDuplicates();
        return names;
    }

    std::vector<PortListing> describePorts() override {
        std::vector<PortListing> ports = describeLibserialportPorts();
        for (const QString& board : publishedSimulatorBoards()) {
            if (std::none_of(ports.begin(), ports.end(),
                             [&](const PortListing& p) { return p.name == board; })) {
                ports.push_back({.name = board, .kind = PortListing::Kind::simulated});
            }
        }
        return ports;
    }

    OpenResult open(const QString& name) override {
        // by-id and simulator links resolve to the device the library and termios must see.
        const QString resolved = QFileInfo(name).canonicalFilePath();
        if (resolved != name && !resolved.isEmpty()) {
            qCDebug(lcLink) << name << "resolves to" << resolved;
        }
        OpenResult result;
        switch (resolved.isEmpty() ? DeviceKind::missing : deviceKind(resolved)) {
            case DeviceKind::missing:
                result = failedOpen(systemError(ENOENT, QStringLiteral("cannot open ") + name));
                break;
            case DeviceKind::notADevice:
                result = failedOpen(systemError(ENOTTY, QStringLiteral("cannot open ") + name));
                break;
            case DeviceKind::pseudoTerminal:
                result = TermiosPort::open(resolved);
                break;
            case DeviceKind::serial:
                result = LibserialportPort::open(resolved);
                break;
        }
        // Named as the user picked it, not as it resolved.
        if (!result.port && result.error.code == EBUSY) {
            result.error.message = portInUseMessage(name);
        }
        if (!result.port && (result.error.code == EACCES || result.error.code == EPERM)) {
            result.error.message = permissionDeniedMessage(name, resolved);
        }
        if (!result.port) {
            qCDebug(lcLink) << "opening" << name << "failed:" << result.error.code
                            << result.error.message;
        }
        return result;
    }
};

}  // namespace

QString portDescription(const PortListing& port) {
    switch (port.kind) {
        case PortListing::Kind::simulated:
            return QStringLiteral("simulated board");
        case PortListing::Kind::builtIn:
            return QStringLiteral("built-in serial port");
        case PortListing::Kind::usb: {
            QString what = !port.product.isEmpty()        ? port.product
                           : !port.manufacturer.isEmpty() ? port.manufacturer
                                                          : QStringLiteral("USB device");
            if (!port.serialNumber.isEmpty()) {
                what += QStringLiteral(", serial ") + port.serialNumber;
            }
            return what;
        }
        case PortListing::Kind::other:
            break;
    }
    return {};
}

std::vector<PortListing> boardsFirst(std::vector<PortListing> ports) {
    std::stable_sort(ports.begin(), ports.end(), [](const PortListing& a, const PortListing& b) {
        return static_cast<int>(a.kind) < static_cast<int>(b.kind);
    });
    return ports;
}

std::unique_ptr<SerialBackend> makeSystemSerialBackend() {
    return std::make_unique<SystemSerialBackend>();
}

QString simulatorPublishDirectory() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) {
        return QDir(runtime).filePath(QStringLiteral("tessaro-sim"));
    }
    return QStringLiteral("/tmp/tessaro-sim-%1").arg(::getuid());
}

QString portIdentity(const QString& name) {
    const QString resolved = QFileInfo(name).canonicalFilePath();
    if (resolved.isEmpty()) {
        return {};
    }
    struct stat info {};
    if (::stat(QFile::encodeName(resolved).constData(), &info) != 0) {
        return {};
    }
    if (S_ISCHR(info.st_mode)) {
        return QStringLiteral("char:%1:%2").arg(major(info.st_rdev)).arg(minor(info.st_rdev));
    }
    return resolved;
}

QString portInUseMessage(const QString& name) {
    return QStringLiteral("Port %1 is in use by another program").arg(name);
}

}  // namespace pravik
