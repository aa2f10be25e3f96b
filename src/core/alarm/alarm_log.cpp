/*
 * Turns alarms, repeats and acknowledgements into compact JSON lines at the end of one file. The
 * write methods build an object and pass it to append, which opens the file when needed, writes,
 * flushes and reports success. A failed open or write leaves the file closed, so the next line
 * tries a fresh open; the line that failed is not kept for later.
 */
#include "alarm/alarm_log.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>

#include "platform/log_categories.h"
#include "platform/storage.h"

namespace pravik::alarm {

namespace {

QString bounded(const QString& text) {
    return text.size() <= AlarmLog::kMaxTextLength ? text : text.left(AlarmLog::kMaxTextLength);
}

// UTC keeps the times of lines comparable across a change of time zone or daylight saving.
QString timeText(TimePoint at) {
    return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(at), Qt::UTC)
        .toString(Qt::ISODateWithMs);
}

}  // namespace

AlarmLog::AlarmLog(QString folder)
    : _folder(folder.isEmpty() ? storageDirectory() : std::move(folder)) {}

QString AlarmLog::filePath() const {
    return QDir(_folder).filePath(QLatin1String(kAlarmLogFileName));
}

QJsonObject AlarmLog::alarmLine(const Alarm& alarm) {
    // QJsonObject sorts its keys, so the order here is not the order in the file.
    QJsonObject line{{"time", timeText(alarm.time)},
                     {"event", "alarm"},
                     {"id", static_cast<qint64>(alarm.id)},
                     {"kind", alarm.kind == AlarmKind::limit ? "limit" : "disconnected"},
                     {"board", bounded(alarm.boardName)},
                     {"board id", bounded(alarm.boardId)},
                     {"port", bounded(alarm.port)},
                     {"action", actionName(alarm.action)},
                     {"taken", alarm.taken}};
    // A disconnection has no series or bound; its line leaves these keys out instead of showing
    // the struct's defaults.
    if (alarm.kind == AlarmKind::limit) {
        line.insert("location", alarm.series.location.text());
        line.insert("sensor", sensorName(alarm.series.sensor));
        line.insert("bound", alarm.bound == Bound::upper ? "upper" : "lower");
        line.insert("limit", alarm.limit);
        line.insert("value", alarm.value);
    }
    return line;
}

bool AlarmLog::writeAlarm(const Alarm& alarm) {
    return append(alarmLine(alarm));
}

bool AlarmLog::writeRepeated(const Alarm& alarm) {
    QJsonObject line = alarmLine(alarm);
    // insert replaces a key that is there already, so event, time and value change while the id
    // still ties the line to its alarm.
    line.insert("event", "repeated");
    line.insert("time", timeText(alarm.latestTime));
    line.insert("value", alarm.latestValue);
    line.insert("crossings", alarm.crossings);
    return append(line);
}

bool AlarmLog::writeAcknowledged(std::uint64_t id, TimePoint at) {
    return append(
        {{"time", timeText(at)}, {"event", "acknowledged"}, {"id", static_cast<qint64>(id)}});
}

bool AlarmLog::stillInPlace() const {
    // An open file that was deleted (alone or with its folder) has no link left.
    struct stat info {};
    // This asks about the open descriptor, not the path: a file that was only renamed still has a
    // link and counts as in place.
    return ::fstat(_file.handle(), &info) == 0 && info.st_nlink > 0;
}

bool AlarmLog::open() {
    _file.close();
    if (!QDir().mkpath(_folder)) {
        qCWarning(lcModel) << "cannot create folder" << QDir::toNativeSeparators(_folder);
        return false;
    }
    _file.setFileName(filePath());
    // Which boards stopped when, and with what names, is the user's business alone.
    if (!_file.open(QIODevice::WriteOnly | QIODevice::Append,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        qCWarning(lcModel) << "cannot open" << QDir::toNativeSeparators(filePath()) << ":"
                           << _file.errorString();
        return false;
    }
    return true;
}

bool AlarmLog::append(const QJsonObject& line) {
    // isOpen comes first because stillInPlace needs a valid handle.
    if ((!_file.isOpen() || !stillInPlace()) && !open()) {
        return false;
    }
    const QByteArray bytes = QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n';
    // write may only fill QFile's buffer, so an error such as a full disk can show up as late as
    // flush.
    if (_file.write(bytes) == bytes.size() && _file.flush()) {
        return true;
    }
    qCWarning(lcModel) << "alarm log" << QDir::toNativeSeparators(filePath())
                       << "cannot be written:" << _file.errorString();
    _file.close();
    return false;
}

}  // namespace pravik::alarm
