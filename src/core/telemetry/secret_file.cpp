/*
 * Keeps one short secret in one file, with a line break added on writing and taken off on reading.
 * Reading separates three outcomes: no file gives an empty string, a usable file its text, and an
 * unusable one no value and a reason. Writing puts the new content beside the target and renames
 * it into place, so until the rename succeeds the old secret stays as it was.
 */
#include "telemetry/secret_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/small_file.h"
#include "platform/storage.h"

namespace pravik::telemetry {

namespace {

constexpr qint64 kMaxSecretBytes = 4096;

}  // namespace

QString passwordPath(const QString& folder) {
    return QDir(folder.isEmpty() ? storageDirectory() : folder)
        .filePath(QString::fromLatin1(kPasswordFileName));
}

std::optional<QString> readSecret(const QString& path, QString* why) {
    const QFileInfo info(path);
    // exists() follows links, so a link to nothing counts as absent; the second test sends it on
    // to makeOwnerOnly instead of reading it as "no password".
    if (!info.exists() && !info.isSymLink()) {
        return QString();
    }
    if (!makeOwnerOnly(path, QStringLiteral("the password file"),
                       QStringLiteral("remove it and enter the password again"), why)) {
        return std::nullopt;
    }
    const SmallFileRead read =
        readSmallRegularFile(path, kMaxSecretBytes, QStringLiteral("a password file"));
    if (!read.bytes) {
        *why = read.error;
        return std::nullopt;
    }
    QByteArray bytes = *read.bytes;
    // One line break goes, the one writeSecret added: a secret "ab\n" is stored as "ab\n\n" and
    // comes back whole.
    if (bytes.endsWith('\n')) {
        bytes.chop(1);
    }
    return QString::fromUtf8(bytes);
}

bool writeSecret(const QString& path, const QString& secret, QString* why) {
    const QFileInfo info(path);
    if (info.isSymLink() || (info.exists() && !info.isFile())) {
        *why = QStringLiteral("%1 is not a regular file: remove it and enter the password again")
                   .arg(path);
        return false;
    }
    if (secret.isEmpty()) {
        if (info.exists() && !QFile::remove(path)) {
            *why = QStringLiteral("cannot remove %1").arg(path);
            return false;
        }
        return true;
    }
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder)) {
        *why = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    // Written beside and renamed over, so a reader never sees half of it; created owner-only,
    // never made so afterwards.
    const QString fresh = path + QStringLiteral(".new");
    // NewOnly below fails on an existing file, so a leftover from an interrupted write has to go
    // first.
    QFile::remove(fresh);
    QFile out(fresh);
    const QByteArray bytes = secret.toUtf8() + '\n';
    // Counts UTF-8 bytes with the line break, so the text may take 4095. It is the limit
    // readSecret passes too, and checking before the open leaves no file behind.
    if (bytes.size() > kMaxSecretBytes) {
        *why = QStringLiteral("the password is too long");
        return false;
    }
    // The flush brings out a write error, such as a full disk, while the old file is still in
    // place.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        out.write(bytes) != bytes.size() || !out.flush()) {
        *why = QStringLiteral("cannot write %1: %2").arg(fresh, out.errorString());
        out.close();
        QFile::remove(fresh);
        return false;
    }
    out.close();
    // rename replaces an existing target in one step, where QFile::rename would refuse.
    if (std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) !=
        0) {
        *why = QStringLiteral("cannot replace %1").arg(path);
        QFile::remove(fresh);
        return false;
    }
    return true;
}

}  // namespace pravik::telemetry
