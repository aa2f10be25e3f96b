/*
 * Keeps a folder of recordings within an age and a size limit. applyRetention() lists the files
 * with recordingFiles(), lets retentionVictims() choose, and deletes each chosen file with its
 * companions. The choosing touches no file, and the returned list holds only recordings whose main
 * file was really removed.
 */
#include "record/retention.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "platform/log_categories.h"
#include "record/recorder.h"
#include "record/recording_schema.h"

namespace pravik::record {

// With a limit of 10 bytes and files of 4, 4 and 4, the total of 12 costs the oldest its place; 8
// then fits and the rest stay. As the current recording is counted but skipped, the total can
// remain above the limit after all others are chosen.
QStringList retentionVictims(std::vector<RecordingFile> files, const QDateTime& now,
                             RetentionLimits limits, const QString& current) {
    std::stable_sort(
        files.begin(), files.end(),
        [](const RecordingFile& a, const RecordingFile& b) { return a.modified < b.modified; });
    std::int64_t total = 0;
    for (const RecordingFile& file : files) {
        total += file.bytes;
    }
    const QDateTime oldest = now.addDays(-limits.days);
    QStringList victims;
    for (const RecordingFile& file : files) {
        if (file.path == current) {
            continue;
        }
        // Files chosen for their age lower the total too. Being the oldest they come first, so the
        // size limit only takes what is still needed after them.
        if (file.modified < oldest || total > limits.bytes) {
            victims.push_back(file.path);
            total -= file.bytes;
        }
    }
    return victims;
}

std::vector<RecordingFile> recordingFiles(const QString& folder) {
    std::vector<RecordingFile> files;
    const QDir dir(folder);
    const QFileInfoList entries = dir.entryInfoList(
        {QString::fromLatin1(kFilePrefix) + QLatin1Char('*') + QString::fromLatin1(kFileSuffix)},
        QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const QFileInfo& entry : entries) {
        RecordingFile file{entry.absoluteFilePath(), entry.size(), entry.lastModified()};
        for (const QString& companion : {walPath(file.path), shmPath(file.path)}) {
            const QFileInfo extra(companion);
            if (extra.exists()) {
                file.bytes += extra.size();
                // In WAL mode new data reaches the -wal file first, so the main file's own time
                // can lag behind the last write.
                file.modified = std::max(file.modified, extra.lastModified());
            }
        }
        files.push_back(std::move(file));
    }
    return files;
}

QStringList applyRetention(const QString& folder, RetentionLimits limits, const QString& current,
                           const QDateTime& now) {
    const std::vector<RecordingFile> files = recordingFiles(folder);
    const QDateTime oldest = now.addDays(-limits.days);
    QStringList deleted;
    for (const QString& path : retentionVictims(files, now, limits, current)) {
        const auto file = std::find_if(files.begin(), files.end(),
                                       [&](const RecordingFile& f) { return f.path == path; });
        // Uses the same cut-off as the choice; a file that breaks both limits is logged as too
        // old.
        const QString why = file != files.end() && file->modified < oldest
                                ? QStringLiteral("older than %1 days").arg(limits.days)
                                : QStringLiteral("the recordings exceed %1 MB")
                                      .arg(static_cast<double>(limits.bytes) / 1e6, 0, 'f', 0);
        // The main file goes first. If that fails, its companions must stay, since the -wal file
        // may hold committed data the main file lacks.
        if (!QFile::remove(path)) {
            qCWarning(lcRecord).noquote()
                << QStringLiteral("Could not delete the recording %1.").arg(path);
            continue;
        }
        QFile::remove(walPath(path));
        QFile::remove(shmPath(path));
        debugLine(
            lcRecord(),
            QStringLiteral("Deleted the recording %1: %2.").arg(QFileInfo(path).fileName(), why));
        deleted.push_back(path);
    }
    return deleted;
}

}  // namespace pravik::record
