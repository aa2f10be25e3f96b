/*
 * Writes a run's events to a file of its own, one compact JSON object a line, and keeps the file's
 * size bounded. After open has created the file, each line passes through write, which shortens
 * long texts, counts a repeat of the previous line instead of storing it, and drops ordinary lines
 * once the limit has been met. The pending repeat count, the previous line, the byte total and the
 * full flag carry over from one call to the next. All output ends in append, which closes the file
 * on the first failure and so turns later calls into no-ops.
 */
#include "protocol/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>

#include <utility>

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
    // Only a name clash is worth another try: with run-20261216-173000.jsonl taken, the next name
    // is run-20261216-173000-2.jsonl.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? stem : QStringLiteral("%1-%2").arg(stem).arg(n);
        _path = QDir(dir).filePath(name + QStringLiteral(".jsonl"));
        _file.setFileName(_path);
        // NewOnly: two runs started in the same second never share a file.
        if (_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            return {};
        }
        // If the file does not exist after a failed open, the cause is something else, such as
        // missing rights, and another number would not help. The cap of 1000 names ends the loop
        // in a folder where each one is taken.
        if (!QFile::exists(_path) || n >= 1000) {
            return QStringLiteral("Cannot write %1: %2")
                .arg(QDir::toNativeSeparators(_path), _file.errorString());
        }
    }
}

namespace {

// Walks objects and arrays down to their strings; keys, numbers and booleans stay as they are. A
// text of 2500 characters keeps its first 2000 and the note gives 2500 as the full length.
QJsonValue shortened(const QJsonValue& value) {
    if (value.isString()) {
        const QString text = value.toString();
        if (text.size() <= RunLog::kMaxTextLength) {
            return value;
        }
        return text.left(RunLog::kMaxTextLength) +
               QStringLiteral("… (shortened from %1 characters)").arg(text.size());
    }
    if (value.isObject()) {
        QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            *it = shortened(*it);
        }
        return object;
    }
    if (value.isArray()) {
        QJsonArray array = value.toArray();
        for (auto it = array.begin(); it != array.end(); ++it) {
            *it = shortened(*it);
        }
        return array;
    }
    return value;
}

}  // namespace

void RunLog::write(const QJsonObject& line) {
    if (!_file.isOpen()) {
        return;
    }
    const bool summary = line.contains(QLatin1String("summary"));
    const QByteArray bytes =
        QJsonDocument(shortened(line).toObject()).toJson(QJsonDocument::Compact) + '\n';
    // The comparison uses the shortened bytes, so two long texts of equal length that differ only
    // past the cut count as the same line. The count waits in _repeats until a different line or a
    // summary arrives.
    if (bytes == _previous && !summary) {
        ++_repeats;
        return;
    }
    // The count goes out before the new line, so that it stands directly after the line it refers
    // to.
    writeRepeats();
    _previous = bytes;
    if (_full && !summary) {
        return;
    }
    // The size is tested before writing, so the line that would cross the limit is replaced by the
    // notice. The flag is set once, and therefore the notice appears once.
    if (!summary && _written + bytes.size() > kMaxBytes) {
        _full = true;
        append(QJsonDocument(QJsonObject{{"event", "log full"},
                                         {"why", QStringLiteral("this run wrote %1 MiB; only its "
                                                                "summary follows")
                                                     .arg(kMaxBytes >> 20)}})
                   .toJson(QJsonDocument::Compact) +
               '\n');
        return;
    }
    append(bytes);
}

void RunLog::writeRepeats() {
    if (_repeats == 0) {
        return;
    }
    // The count is cleared even when the log is full and nothing is written. It holds the extra
    // copies only: five equal lines in a row give the line itself and then "times" 4.
    const qint64 repeats = std::exchange(_repeats, 0);
    if (!_full) {
        append(QJsonDocument(QJsonObject{{"event", "repeated"}, {"times", repeats}})
                   .toJson(QJsonDocument::Compact) +
               '\n');
    }
}

bool RunLog::append(const QByteArray& bytes) {
    if (!_file.isOpen()) {
        return false;
    }
    // A short write counts as a failure too. _written grows only after both write and flush have
    // succeeded.
    if (_file.write(bytes) != bytes.size() || !_file.flush()) {
        qCWarning(lcModel) << "run log" << QDir::toNativeSeparators(_path)
                           << "cannot be written:" << _file.errorString();
        _file.close();
        return false;
    }
    _written += bytes.size();
    return true;
}

}  // namespace pravik::protocol
