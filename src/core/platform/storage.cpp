#include "platform/storage.h"

#include <QDir>
#include <QStandardPaths>

namespace pravik {

QString storageDirectory() {
#ifdef Q_OS_WIN
    const QString appData = qEnvironmentVariable("APPDATA");
    return appData + QStringLiteral("\\") + QLatin1String(kOrganizationName) +
           QStringLiteral("\\") + QLatin1String(kApplicationName);
#else
    // Named explicitly rather than through the application object, so the core library gives
    // the same answer in tools and tests that never set the application names.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base).filePath(QLatin1String(kOrganizationName) + QStringLiteral("/") +
                               QLatin1String(kApplicationName));
#endif
}

bool isRelativeFilePath(const QString& path) {
    return path.startsWith(QLatin1Char(':')) || QDir::isRelativePath(path);
}

QString storagePath(const QString& fileName) {
    return QDir::cleanPath(
        isRelativeFilePath(fileName) ? storageDirectory() + QLatin1Char('/') + fileName : fileName);
}

QString ensureStorageDirectory() {
    const QString dir = storageDirectory();
    if (QDir().mkpath(dir)) {
        return {};
    }
    return QStringLiteral("cannot create folder %1").arg(QDir::toNativeSeparators(dir));
}

}  // namespace pravik
