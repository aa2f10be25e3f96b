#pragma once

#include <QFile>
#include <QJsonObject>
#include <QString>

#include "platform/clock.h"

namespace pravik::protocol {

// One run's log: a JSON Lines file, one object a line, flushed as each is written so a run
// that ends with the machine still says how far it got.
class RunLog {
  public:
    static constexpr char kFolderName[] = "protocol runs";

    // Opens a new file in folder (empty: kFolderName in the storage folder) named for the run's
    // start, "run-20261216-173000.jsonl", with "-2", "-3" … when that name is taken. The error
    // text is empty on success.
    QString open(const QString& folder, TimePoint start);
    [[nodiscard]] const QString& path() const { return _path; }
    [[nodiscard]] bool isOpen() const { return _file.isOpen(); }
    // A failed write closes the file: the run goes on without its log rather than stopping.
    void write(const QJsonObject& line);

  private:
    QFile _file;
    QString _path;
};

}  // namespace pravik::protocol
