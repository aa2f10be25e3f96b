#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include <cstdint>

#include "alarm/alarm.h"

namespace pravik::alarm {

inline constexpr char kAlarmLogFileName[] = "alarms.jsonl";

// "alarms.jsonl" in the storage folder: every alarm and every acknowledgement, one JSON object a
// line (docs/alarms.md), flushed as written, so what happened to the boards can be read after the
// fact however the program ended. Created readable by its owner alone, like the user's other
// records. The folder is created and the file opened on the first line and kept open; a file
// removed meanwhile is opened afresh.
class AlarmLog {
  public:
    // Text from a board (its name, ID) and a port name are cut to this many characters.
    static constexpr qsizetype kMaxTextLength = 200;

    // folder: where the log lives; empty for the storage folder.
    explicit AlarmLog(QString folder = {});

    bool writeAlarm(const Alarm& alarm);
    // A further crossing taken into a waiting alarm: the alarm's line with the crossing's own
    // time, value and action taken, and the count so far.
    bool writeRepeated(const Alarm& alarm);
    bool writeAcknowledged(std::uint64_t id, TimePoint at);

    [[nodiscard]] QString filePath() const;

    // The line an alarm becomes, without its line end.
    [[nodiscard]] static QJsonObject alarmLine(const Alarm& alarm);

  private:
    bool append(const QJsonObject& line);
    bool open();
    [[nodiscard]] bool stillInPlace() const;

    QString _folder;
    QFile _file;
};

}  // namespace pravik::alarm
