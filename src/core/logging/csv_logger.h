#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "inventory/locations.h"
#include "platform/clock.h"

namespace pravik {

class Board;
class Preferences;
class Prompter;

// One column of a generation-3 sensor in the log.
struct Gen3LogColumn {
    QString port;
    Location location;
    SensorType sensor;
    QString boardName;
};

// Text rules of the log file, as pure functions.
namespace csv {
// A value written with the user's decimal separator: "12.50" -> "12,50" when it is ",".
[[nodiscard]] QString formatNumber(const QString& text, const QString& decimalSeparator);
// A cell as written: unchanged unless it holds the delimiter, a double quote or a line break,
// then wrapped in double quotes with inner quotes doubled.
[[nodiscard]] QString cell(const QString& text, const QString& delimiter);
[[nodiscard]] QString joinCells(const QStringList& cells, const QString& delimiter);
// "Cirrex Base" for "", "SC1 Ch2" for "SC12".
[[nodiscard]] QString gen3ChannelLabel(const Location& location);
}  // namespace csv

// Writes the latest value of every active sensor of every connected board into a CSV file, one
// row per period. Owned by the registry, not by a page, so a run goes on while other pages are
// shown and any sensors page can stop it. It owns its run state (path, period, running) and reads
// the boards and the preferences.
class CsvLogger : public QObject {
    Q_OBJECT
  public:
    static constexpr char kFileName[] = "log_data.csv";
    // The open boards in listing order, asked again for every row.
    using BoardList = std::function<QList<const Board*>()>;

    CsvLogger(BoardList boards, Preferences& preferences, QObject* parent = nullptr);
    ~CsvLogger() override;

    // Asks before an existing file is replaced; without one an existing file is kept.
    void setPrompter(Prompter* prompter) { _prompter = prompter; }

    // "Start Logging": sets the logging flag, then asks before overwriting, writes the preamble
    // and header and starts the periodic rows. pathText and rateText are the page's fields. A
    // run still winding down after "Stop" is ended first, so two runs never write at once.
    QCoro::Task<> start(QString pathText, QString rateText);
    // "Stop": clears the flag; the run ends (file closed) at its next tick.
    void stop();

    // The path the page shows and a run starts with.
    [[nodiscard]] const QString& filePath() const { return _filePath; }
    void setFilePath(const QString& path);
    // The period in seconds the page shows and a session keeps (at least 1).
    [[nodiscard]] int sampleRate() const { return _sampleRate; }
    void setSampleRate(int rate);
    // Logging was started and not stopped (the run may still be opening its file).
    [[nodiscard]] bool isLogging() const { return _logging; }

    // When there is no path yet: the last run's file, else log_data.csv in the documents folder.
    void initializeDefaultFilePath();
    // The path for a folder the user picked.
    [[nodiscard]] static QString pathInFolder(const QString& folder);

    [[nodiscard]] bool isWriting() const;  // a run holds its file open
    [[nodiscard]] int lineNumber() const { return _lineNumber; }
    [[nodiscard]] QString currentFile() const;

    [[nodiscard]] QStringList headerCells() const;
    [[nodiscard]] QStringList unitCells() const;
    [[nodiscard]] std::vector<Gen3LogColumn> activeGen3Columns() const;
    // One data row's cells at this moment (before joining).
    [[nodiscard]] QStringList rowCells() const;

  signals:
    // The path, the rate or the running flag changed.
    void changed();
    // Something for the user's eyes (the message bar).
    void message(const QString& text);

  private:
    struct Run;
    struct Columns {
        QStringList header;
        QStringList units;
    };
    [[nodiscard]] Columns columns() const;
    // Generation-2 boards that identified, in listing order.
    [[nodiscard]] QList<const Board*> gen2Boards() const;
    void setLogging(bool on);
    struct OpenResult {
        QString error;    // the file could not be opened or written
        QString refusal;  // what is at the path is not a regular file
    };
    // Opens the run's file (emptied when overwrite) if it is a regular file and writes the
    // preamble and header when it is new or emptied; both texts are empty on success.
    [[nodiscard]] OpenResult createOrAppendCsvFile(Run& run, bool overwrite, bool isNew) const;
    // Logging does not start, and the message bar says why.
    void refuse(const QString& text);
    void scheduleNextTick();
    void tick();
    void endRun();
    void logSensorData();
    // A row could not be written: the run ends rather than dropping rows while it looks alive.
    void failRun(const QString& error);

    BoardList _boards;
    Preferences& _preferences;
    Prompter* _prompter = nullptr;
    QString _filePath;
    int _sampleRate = 1;
    bool _logging = false;
    std::unique_ptr<Run> _run;
    int _lineNumber = 1;
    // Counts start() calls, so a start that waited on a question and was overtaken gives way.
    std::uint64_t _starts = 0;
};

}  // namespace pravik
