/*
 * Writes one run's log as JSON Lines. open() settles the folder and claims a file name that is not
 * in use yet, and write() then appends one compact object a line through the same QFile. While
 * that file is closed, before open() succeeds or after a failed write, write() does nothing.
 */
#include "protocol/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>

#include "platform/log_categories.h"
#include "platform/storage.h"

namespace pravik::protocol {

QString RunLog::open(const QString& folder, TimePoint start) {
    const QString dir = folder.isEmpty() ? storagePath(QLatin1String(kFolderName)) : folder;
    if (!QDir().mkpath(dir)) {
        return QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(dir));
    }
    const QString stem =
        QStringLiteral("run-") + QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(start))
                                     .toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(n);
        _path = QDir(dir).filePath(name + QStringLiteral(".jsonl"));
        _file.setFileName(_path);
        // NewOnly: two runs started in the same second never share a file.
        if (_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return {};
        }
        // A name that is taken only means trying the next number, up to 1000. A failure with no
        // such file there, as in a folder without write permission, would repeat for each name, so
        // it ends the search.
        if (!QFile::exists(_path) || n >= 1000) {
            return QStringLiteral("Cannot write %1: %2")
                .arg(QDir::toNativeSeparators(_path), _file.errorString());
        }
    }
}

void RunLog::write(const QJsonObject& line) {
    if (!_file.isOpen()) {
        return;
    }
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    if (_file.write(bytes) != bytes.size() || !_file.flush()) {
        qCWarning(lcModel) << "run log" << QDir::toNativeSeparators(_path)
                           << "cannot be written:" << _file.errorString();
        _file.close();
    }
}

}  // namespace pravik::protocol
