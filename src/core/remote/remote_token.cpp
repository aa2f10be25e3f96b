/*
 * Makes the token that remote clients have to present, keeps it in an owner-only file and checks
 * candidates against it. load() adopts a well-formed file and otherwise either fails or turns to
 * renew(), which replaces the file first and _value last, so a failed renewal leaves the token in
 * use unchanged. Until one of them has succeeded, _value is empty and matches() refuses every
 * candidate.
 */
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

// Has to accept just what newTokenText() makes: 64 hexadecimal digits in lower case. An upper-case
// "A" is refused.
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

}  // namespace

// Eight words of 4 bytes from the system's generator are 32 bytes, written as 64 digits.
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

// A missing or malformed file is replaced by a new token, but one that cannot be restricted or
// read is an error and stays in place. error must not be null.
bool RemoteToken::load(QString* error) {
    const QString file = path();
    const QFileInfo info(file);
    // A link is looked at as itself, dangling or not: it is refused below, never replaced.
    if (!info.exists() && !info.isSymLink()) {
        return renew(error);
    }
    if (!makeOwnerOnly(file, QStringLiteral("the token file"),
                       QStringLiteral("remove it and a new token is made"), error)) {
        return false;
    }
    const SmallFileRead read = readSmallRegularFile(file, 4096, QStringLiteral("a token file"));
    if (!read.bytes) {
        *error = read.error;
        return false;
    }
    // Drops the newline that renew() writes, which would make the text 65 bytes long.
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
    // A file left by an interrupted run would make the NewOnly open below fail.
    QFile::remove(fresh);
    QFile out(fresh);
    const QString value = newTokenText();
    // The expected count is 65 bytes, the token and its newline. Flushing here brings out a write
    // error before the old file is replaced.
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, kOwnerOnly) ||
        out.write(value.toLatin1() + '\n') != value.size() + 1 || !out.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(fresh, out.errorString());
        out.close();
        QFile::remove(fresh);
        return false;
    }
    out.close();
    // Replaces an existing file in one step, which QFile::rename refuses to do.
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
    // Without this, an empty candidate would match a token that was never loaded.
    if (_value.isEmpty()) {
        return false;
    }
    // Digests first: equal lengths, so the loop below runs the same whatever was sent.
    const QByteArray a = QCryptographicHash::hash(candidate.toUtf8(), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(_value.toUtf8(), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // Any differing bit stays set to the end: 0x41 against 0x40 leaves 0x01, and later equal
        // bytes do not clear it.
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace pravik::remote
