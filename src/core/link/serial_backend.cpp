#include "link/serial_backend.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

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

class SystemSerialBackend final : public SerialBackend {
  public:
    QStringList listPorts() override {
        QStringList names = listLibserialportPorts();
        names.append(publishedSimulatorBoards());
        names.removeDuplicates();
        return names;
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
        if (!result.port && result.error.code == EBUSY) {
            // Named as the user picked it, not as it resolved.
            result.error.message = portInUseMessage(name);
        }
        if (!result.port) {
            qCDebug(lcLink) << "opening" << name << "failed:" << result.error.code
                            << result.error.message;
        }
        return result;
    }
};

}  // namespace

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
