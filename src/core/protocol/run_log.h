#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include "platform/clock.h"

namespace pravik::protocol {

// One run's log: a JSON Lines file, one object a line, flushed as each is written so a run
// that ends with the machine still says how far it got. A small protocol file can repeat a long
// note many thousand times, so what one run writes is bounded: a text past kMaxTextLength is
// shortened, a line identical to the one before is counted instead of written again, and past
// kMaxBytes only the summary line is written. The log says so where it happens.
class RunLog {
  public:
    static constexpr char kFolderName[] = "protocol runs";
    static constexpr qsizetype kMaxTextLength = 2000;
    static constexpr qint64 kMaxBytes = qint64{64} << 20;

    // Opens a new file in folder (empty: kFolderName in the storage folder) named for the run's
    // start, "run-20261216-173000.jsonl", with "-2", "-3" … when that name is taken. The error
    // text is empty on success.
    QString open(const QString& folder, TimePoint start);
    [[nodiscard]] const QString& path() const { return _path; }
    [[nodiscard]] bool isOpen() const { return _file.isOpen(); }
    // A failed write closes the file: the run goes on without its log rather than stopping.
    // A line with "summary" is written whatever the bound.
    void write(const QJsonObject& line);

  private:
    bool append(const QByteArray& bytes);
    void writeRepeats();

    QFile _file;
    QString _path;
    qint64 _written = 0;
    QByteArray _previous;
    qint64 _repeats = 0;
    bool _full = false;
};

}  // namespace pravik::protocol
