#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace pravik::record {

struct RetentionLimits {
    static constexpr int kDefaultDays = 30;
    static constexpr std::int64_t kDefaultBytes = std::int64_t{5} << 30;
    int days = kDefaultDays;
    std::int64_t bytes = kDefaultBytes;
};

struct RecordingFile {
    QString path;
    std::int64_t bytes = 0;  // with its companions
    QDateTime modified;
};

// The recordings to delete, oldest first: those last written more than days ago, then the
// oldest until the rest fit in bytes. The one at current is never among them, and counts
// against bytes like the others.
[[nodiscard]] QStringList retentionVictims(std::vector<RecordingFile> files, const QDateTime& now,
                                           RetentionLimits limits, const QString& current);

// The recorder's files in folder (damaged ones set aside included), with their sizes.
[[nodiscard]] std::vector<RecordingFile> recordingFiles(const QString& folder);

// Deletes the victims with their companions, a debug line each; returns the paths deleted.
QStringList applyRetention(const QString& folder, RetentionLimits limits, const QString& current,
                           const QDateTime& now = QDateTime::currentDateTimeUtc());

}  // namespace pravik::record
