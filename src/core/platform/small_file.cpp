#include "platform/small_file.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace pravik {

namespace {

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

class FdCloser {
  public:
    explicit FdCloser(int fd) : _fd(fd) {}
    ~FdCloser() { ::close(_fd); }
    FdCloser(const FdCloser&) = delete;
    FdCloser& operator=(const FdCloser&) = delete;

  private:
    int _fd;
};

}  // namespace

SmallFileRead readSmallRegularFile(const QString& path, qint64 maxBytes, const QString& kind) {
    // O_NONBLOCK: opening a FIFO for reading waits for a writer otherwise. O_NOCTTY: a terminal
    // in its place must not become ours.
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return {std::nullopt, systemError(errno)};
    }
    const FdCloser closer(fd);
    // Asked of what was opened, not of the name: a link is judged by what it leads to, and
    // nothing can be swapped in between the look and the read.
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return {std::nullopt, systemError(errno)};
    }
    if (!S_ISREG(info.st_mode)) {
        return {std::nullopt,
                QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path))};
    }
    if (info.st_size > maxBytes) {
        return {std::nullopt, QStringLiteral("the file has %1 bytes, more than the %2 %3 may have")
                                  .arg(info.st_size)
                                  .arg(maxBytes)
                                  .arg(kind)};
    }

    // The size is bounded again while reading: the file may grow after the look, and some files
    // (those under /proc) report no size at all.
    QByteArray bytes;
    bytes.resize(static_cast<qsizetype>(info.st_size) + 1);
    qsizetype filled = 0;
    while (true) {
        if (filled == bytes.size()) {
            if (filled > maxBytes) {
                return {std::nullopt,
                        QStringLiteral("the file has more than the %1 bytes %2 may have")
                            .arg(maxBytes)
                            .arg(kind)};
            }
            bytes.resize(static_cast<qsizetype>(
                std::min<qint64>(maxBytes + 1, std::max<qint64>(filled * 2, 4096))));
        }
        const ssize_t got =
            ::read(fd, bytes.data() + filled, static_cast<std::size_t>(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {std::nullopt, systemError(errno)};
        }
        if (got == 0) {
            break;
        }
        filled += got;
    }
    bytes.truncate(filled);
    return {std::move(bytes), {}};
}

bool makeOwnerOnly(const QString& file, const QString& name, const QString& remedy, QString* why) {
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *why = error == ELOOP
                   ? QStringLiteral("%1 is a symbolic link, not %2: %3").arg(file, name, remedy)
                   : QStringLiteral("cannot open %1: %2")
                         .arg(file, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        *why = QStringLiteral("%1 is not a regular file, not %2: %3").arg(file, name, remedy);
        ok = false;
    } else if (!ok) {
        *why = QStringLiteral("cannot read %1").arg(file);
    } else if ((info.st_mode & 0177) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        *why = QStringLiteral("cannot make %1 readable by its owner alone").arg(file);
        ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace pravik
