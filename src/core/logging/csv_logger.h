#pragma once

#include <QFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "inventory/locations.h"
#include "platform/clock.h"
#include "store/reading_store.h"

namespace pravik {

class Board;
class Preferences;
class Prompter;

// The board a log column belongs to for its whole run: the board's ID when it reported one, so
// the same board fills its columns again after a reconnect on any port; else the port it was on.
struct LogBoardIdentity {
    QString deviceId;  // empty: known by its port
    QString port;

    [[nodiscard]] bool matches(const Board& board) const;
};

// One column of a run: whose series it is and what its header and unit cells say.
struct LogColumn {
    LogBoardIdentity board;
    SeriesKey series;
    QString header;
    QString unit;
};

// Text rules of the log file, as pure functions.
namespace csv {
// A value written with the user's decimal separator: "12.50" -> "12,50" when it is ",".
[[nodiscard]] QString formatNumber(const QString& text, const QString& decimalSeparator);
// A cell as written: unchanged unless it holds the delimiter, a double quote or a line break,
// then wrapped in double quotes with inner quotes doubled.
[[nodiscard]] QString cell(const QString& text, const QString& delimiter);
[[nodiscard]] QString joinCells(const QStringList& cells, const QString& delimiter);
}  // namespace csv

// Writes the latest value of every active sensor of every connected board into a CSV file, one
// row per period. Owned by the registry, not by a page, so a run goes on while other pages are
// shown and any sensors page can stop it. It owns its run state (path, period, running) and reads
// the boards and the preferences.
//
// A run fixes at its start what its file looks like: the columns (one per series active then,
// each tied to its board's identity), the delimiter and the decimal separator. Every row has a
// cell in every column; a series that is not there at the moment (unticked, its board closed)
// writes "N/A", and a series that appears during the run is announced for the next one rather
// than added.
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
    // Whether a run's path becomes the one offered after a restart (the user's logger only).
    void setRemembersPath(bool on) { _remembersPath = on; }

    // "Start Logging": sets the logging flag, then asks before overwriting, writes the preamble
    // and header and starts the periodic rows. pathText and rateText are the page's fields. A
    // run still winding down after "Stop" is ended first, so two runs never write at once.
    // A start for a caller no person stands behind (a remote client) passes askUser false: no
    // question or notice is put on screen, and why it failed is in startError().
    QCoro::Task<> start(QString pathText, QString rateText, bool askUser = true);
    // Why the latest start did not start, as a sentence; empty after one that did.
    [[nodiscard]] const QString& startError() const { return _startError; }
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
    // The number the next row would carry at the earliest.
    [[nodiscard]] std::int64_t lineNumber() const { return _lineNumber; }
    [[nodiscard]] QString currentFile() const;

    // Tells the user, once per series, of series that became active during the run and are not
    // among its columns. The registry calls it when boards or their settings change.
    void noticeNewSeries();

  signals:
    // The path, the rate, the running flag or whether a run holds its file changed.
    void changed();
    // Something for the user's eyes (the message bar).
    void message(const QString& text);

  private:
    struct Run;
    struct LiveColumn {
        const Board* board;
        LogColumn column;
    };
    // The columns the boards would give a run starting now, in the file's order.
    [[nodiscard]] std::vector<LiveColumn> liveColumns() const;
    // One data row's cells: the number, then each of the run's columns.
    [[nodiscard]] QStringList rowCells(const Run& run, std::int64_t number) const;
    void setLogging(bool on);
    struct OpenResult {
        QString error;    // the file could not be opened or written
        QString refusal;  // what is at the path is not a regular file
    };
    // Opens the run's file (emptied when overwrite) if it is a regular file and writes the
    // preamble and header when it is new or emptied; both texts are empty on success.
    [[nodiscard]] OpenResult createOrAppendCsvFile(Run& run, bool overwrite, bool isNew) const;
    // Why a new file cannot be made at path because of its folder (missing, or a file), or nothing;
    // the documents folder, where the default path lies, is made when missing.
    [[nodiscard]] static QString missingFolder(const QString& path);
    // Logging does not start, and the message bar says why.
    void refuse(const QString& text);
    // The page's rate field as whole seconds; anything else is 1.
    [[nodiscard]] static int sampleRateOf(const QString& rateText);
    // Whether a regular file is at path already; nothing (and refused) when what is there, or
    // the folder a new file would go to, cannot take a log.
    std::optional<bool> checkTarget(const QString& path);
    // Touch nothing of the logger, which may be gone when they finish.
    static QCoro::Task<bool> confirmOverwrite(Prompter* prompter);
    static QCoro::Task<> tellFileInUse(Prompter* prompter);
    // The opened run writes a row every rate seconds from now on.
    void beginRun(std::unique_ptr<Run> run, int rate);
    void scheduleNextTick();
    void tick();
    // Closes the run's file; with announce, tells the listeners that no run writes any more.
    void endRun(bool announce = true);
    void logSensorData(std::int64_t number);
    // A row could not be written: the run ends rather than dropping rows while it looks alive.
    void failRun(const QString& error);

    BoardList _boards;
    bool _remembersPath = true;
    Preferences& _preferences;
    Prompter* _prompter = nullptr;
    QString _startError;
    QString _filePath;
    int _sampleRate = 1;
    bool _logging = false;
    std::unique_ptr<Run> _run;
    std::int64_t _lineNumber = 1;
    // Counts start() calls, so a start that waited on a question and was overtaken gives way.
    std::uint64_t _starts = 0;
};

}  // namespace pravik
