#include "remote/remote_token.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/small_file.h"
#include "platform/storage.h"

namespace pravik::remote {

namespace {

constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

bool isTokenText(const QByteArray& text) {
    if (text.size() != 64) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// Makes the token file readable by its owner alone before it is read, so the secret is never
// readable by others for longer than it takes to notice. The file is opened without following a
// link and changed through what was opened: a link or a device put in its place is refused, never
// changed itself.
bool repairPermissions(const QString& file, QString* error) {
    const int fd =
        ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        *error = why == ELOOP ? QStringLiteral(
                                    "%1 is a symbolic link, not the token file: remove "
                                    "it and a new token is made")
                                    .arg(file)
                              : QStringLiteral("cannot open %1: %2")
                                    .arg(file, QString::fromLocal8Bit(std::strerror(why)));
        return false;
    }
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    if (ok && !S_ISREG(info.st_mode)) {
        *error = QStringLiteral(
                     "%1 is not a regular file, not the token file: remove it and a new "
                     "token is made")
                     .arg(file);
        ok = false;
    } else if (!ok) {
        *error = QStringLiteral("cannot read %1").arg(file);
    } else if ((info.st_mode & 0177) != 0 && ::fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        *error = QStringLiteral("cannot make %1 readable by its owner alone").arg(file);
        ok = false;
    }
    ::close(fd);
    return ok;
}

}  // namespace

QString newTokenText() {
    std::array<quint32, 8> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    const QByteArray bytes(reinterpret_cast<const char*>(words.data()),
                           static_cast<qsizetype>(sizeof(words)));
    return QString::fromLatin1(bytes.toHex());
}

RemoteToken::RemoteToken(QString folder) : _folder(std::move(folder)) {}

QString RemoteToken::path() const {
    const QString folder = _folder.isEmpty() ? storageDirectory() : _folder;
    return QDir(folder).filePath(QString::fromLatin1(kTokenFileName));
}

bool RemoteToken::load(QString* error) {
    const QString file = path();
    const QFileInfo info(file);
    // A link is looked at as itself, dangling or not: it is refused below, never replaced.
    if (!info.exists() && !info.isSymLink()) {
        return renew(error);
    }
    if (!repairPermissions(file, error)) {
        return false;
    }
    const SmallFileRead read = readSmallRegularFile(file, 4096, QStringLiteral("a token file"));
    if (!read.bytes) {
        *error = read.error;
        return false;
    }
    const QByteArray text = read.bytes->trimmed();
    if (!isTokenText(text)) {
        return renew(error);
    }
    _value = QString::fromLatin1(text);
    return true;
}

bool RemoteToken::renew(QString* error) {
    const QString folder = _folder.isEmpty() ? storageDirectory() : _folder;
    if (_folder.isEmpty()) {
        if (QString failed = ensureStorageDirectory(); !failed.isEmpty()) {
            *error = failed;
            return false;
        }
    } else if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    const QString file = path();
    // Written beside and renamed over, so a reader never sees half a token; created owner-only,
    // never made so afterwards.
    const QString fresh = file + QStringLiteral(".new");
    QFile::remove(fresh);
    QFile out(fresh);
    const QString value = newTokenText();
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) ||
        out.write(value.toLatin1() + '\n') != value.size() + 1 || !out.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(fresh, out.errorString());
        out.close();
        QFile::remove(fresh);
        return false;
    }
    out.close();
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(file).constData()) !=
        0) {
        *error = QStringLiteral("cannot replace %1").arg(file);
        QFile::remove(fresh);
        return false;
    }
    _value = value;
    return true;
}

bool RemoteToken::matches(const QString& candidate) const {
    if (_value.isEmpty()) {
        return false;
    }
    // Digests first: equal lengths, so the loop below runs the same whatever was sent.
    const QByteArray a = QCryptographicHash::hash(candidate.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(_value.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace pravik::remote
