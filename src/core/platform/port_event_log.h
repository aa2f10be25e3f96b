#pragma once

#include <QFile>
#include <QString>

namespace pravik {

inline constexpr char kPortEventLogFileName[] = "port_events.log";

// The port event log: "port_events.log" in the storage folder, one event per line. It is what a
// user sends when a board misbehaves, so every line is flushed as it is written; and since ports
// come and go many times an hour, the folder is created and the file opened once, not per line.
// Only when the file was removed meanwhile (or the folder with it) is it opened again.
// Used on one thread.
class PortEventLog {
  public:
    // folder: where the log lives; empty for the storage folder.
    explicit PortEventLog(QString folder = {});

    // Appends the line and a line end and flushes them; false when the line could not be written.
    bool append(const QString& line);

    [[nodiscard]] QString filePath() const;

  private:
    [[nodiscard]] bool stillInPlace() const;
    bool open();

    QString _folder;
    QFile _file;
};

}  // namespace pravik
