#include "logging/csv_logger.h"

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "board/board.h"
#include "board/board_series.h"
#include "inventory/series_info.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"
#include "platform/prompter.h"
#include "util/text.h"

namespace pravik {

namespace {

QString shownPath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QString systemError(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Why what sits at path cannot take the log, or nothing when it is a regular file. A FIFO would
// hold the window in open() until a reader came, a device swallows or refuses the rows, and a
// folder is not something to overwrite.
QString notARegularFile(const QString& path, mode_t mode) {
    if (S_ISREG(mode)) {
        return {};
    }
    if (S_ISDIR(mode)) {
        return QStringLiteral("The log path is a folder, not a file: %1").arg(shownPath(path));
    }
    const QString what = S_ISFIFO(mode)                   ? QStringLiteral("a FIFO")
                         : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                         : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
                                                          : QStringLiteral("something else");
    return QStringLiteral("The log path is %1, not a regular file: %2").arg(what, shownPath(path));
}

// The name a board's columns carry: its custom name, else its port.
QString boardName(const Board& board) {
    const DeviceInfo* info = board.info();
    return info != nullptr && !info->customName.isEmpty() ? info->customName : board.port();
}

// A short write leaves no error on the file; it still means the line is not all there.
QString writeError(const QFile& file, qint64 written, qint64 wanted) {
    if (written >= 0 && file.error() == QFileDevice::NoError) {
        return QStringLiteral("only %1 of %2 bytes were written").arg(written).arg(wanted);
    }
    return file.errorString();
}

}  // namespace

namespace csv {

QString formatNumber(const QString& text, const QString& decimalSeparator) {
    bool isNumber = false;
    (void)text.toDouble(&isNumber);
    if (!isNumber || decimalSeparator != QLatin1String(",")) {
        return text;
    }
    QString out = text;
    out.replace(QLatin1Char('.'), QLatin1Char(','));
    return out;
}

QString cell(const QString& text, const QString& delimiter) {
    const bool needsQuotes = (!delimiter.isEmpty() && text.contains(delimiter)) ||
                             text.contains(QLatin1Char('"')) || text.contains(QLatin1Char('\r')) ||
                             text.contains(QLatin1Char('\n'));
    if (!needsQuotes) {
        return text;
    }
    QString inner = text;
    inner.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString joinCells(const QStringList& cells, const QString& delimiter) {
    QStringList written;
    written.reserve(cells.size());
    for (const QString& text : cells) {
        written << cell(text, delimiter);
    }
    return written.join(delimiter);
}

}  // namespace csv

bool LogBoardIdentity::matches(const Board& board) const {
    if (deviceId.isEmpty()) {
        return board.port() == port;
    }
    const DeviceInfo* info = board.info();
    return info != nullptr && info->deviceId == deviceId;
}

struct CsvLogger::Run {
    QString path;
    QFile file;
    // The file that was opened, so a file put in its place under the same name is told apart.
    dev_t device = 0;
    ino_t inode = 0;
    // The clock the run was started on, so its timer is cancelled where it was set.
    Clock* clock = nullptr;
    SteadyTime start{};
    Millis period{1000};
    // Index of the next row's due time, start + ticks * period; also that row's number.
    std::int64_t ticks = 0;
    Clock::CallId timer = 0;
    // What the file looks like, fixed at the start: a change in Settings or of the sensors
    // during the run must not move a value under another column or change how it is written.
    std::vector<LogColumn> columns;
    QString delimiter;
    QString decimalSeparator;
    // Series active since the start that are not columns, already announced to the user.
    std::vector<std::pair<LogBoardIdentity, SeriesKey>> announced;
};

CsvLogger::CsvLogger(BoardList boards, Preferences& preferences, QObject* parent)
    : QObject(parent), _boards(std::move(boards)), _preferences(preferences) {}

void CsvLogger::setFilePath(const QString& path) {
    debugLine(lcLogging(), QStringLiteral("Setting file path to: %1").arg(path));
    _filePath = path;
    emit changed();
}

void CsvLogger::setSampleRate(int rate) {
    _sampleRate = rate;
    emit changed();
}

void CsvLogger::setLogging(bool on) {
    _logging = on;
    emit changed();
}

CsvLogger::~CsvLogger() {
    // Quietly: the registry that listens is being taken apart.
    endRun(false);
}

QCoro::Task<> CsvLogger::start(QString pathText, QString rateText, bool askUser) {
    const std::uint64_t attempt = ++_starts;
    Prompter* const prompter = askUser ? _prompter : nullptr;
    _startError.clear();
    setLogging(true);
    // A run still waiting for the tick that notices "Stop" would otherwise go on writing beside
    // this one, possibly into the same file.
    endRun();

    const QString& path = pathText;
    if (path.isEmpty()) {
        _startError = QStringLiteral("no file was given");
        setLogging(false);
        co_return;
    }
    _lineNumber = 1;
    // Without a notification: the page shows the value at its next redraw anyway.
    const int rate = sampleRateOf(rateText);
    _sampleRate = rate;
    const std::optional<bool> exists = checkTarget(path);
    if (!exists) {
        co_return;
    }
    if (*exists) {
        QPointer<CsvLogger> self(this);
        auto question = confirmOverwrite(prompter);
        const bool confirmed = co_await question;
        // While the question was open the model may have gone, another start may have taken
        // over, or logging may have been stopped; none of them wants this run any more.
        if (!self || attempt != _starts || !_logging) {
            co_return;
        }
        if (!confirmed) {
            _startError =
                QStringLiteral("%1 exists and was not to be overwritten").arg(quoted(path));
            setLogging(false);
            co_return;
        }
    }

    auto run = std::make_unique<Run>();
    run->path = path;
    for (LiveColumn& live : liveColumns()) {
        run->columns.push_back(std::move(live.column));
    }
    run->delimiter = _preferences.csvDelimiter();
    run->decimalSeparator = _preferences.decimalSeparator();
    const OpenResult opened = createOrAppendCsvFile(*run, *exists, !*exists);
    if (!opened.refusal.isEmpty()) {
        refuse(opened.refusal);
        co_return;
    }
    if (const QString& error = opened.error; !error.isEmpty()) {
        debugLine(lcLogging(),
                  QStringLiteral("Failed to open log file for writing: %1").arg(error));
        _startError =
            QStringLiteral("%1 cannot be opened for writing: %2").arg(quoted(path), error);
        setLogging(false);
        auto notice = tellFileInUse(prompter);
        co_await notice;
        co_return;
    }
    beginRun(std::move(run), rate);
}

int CsvLogger::sampleRateOf(const QString& rateText) {
    bool isNumber = false;
    const int rate = rateText.trimmed().toInt(&isNumber);
    return isNumber && rate > 0 ? rate : 1;
}

std::optional<bool> CsvLogger::checkTarget(const QString& path) {
    // Judged before anything opens it, by what a link leads to; a FIFO is never opened at all.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (const QString refusal = notARegularFile(path, info.st_mode); !refusal.isEmpty()) {
            refuse(refusal);
            return std::nullopt;
        }
        return true;
    }
    if (const QString refusal = missingFolder(path); !refusal.isEmpty()) {
        refuse(refusal);
        return std::nullopt;
    }
    return false;
}

QCoro::Task<bool> CsvLogger::confirmOverwrite(Prompter* prompter) {
    if (prompter == nullptr) {
        co_return false;
    }
    auto question = prompter->confirm(PromptRequest{
        QStringLiteral("File Already Exists"),
        QStringLiteral("A file with this name already exists. Do you want to overwrite it?"),
        QStringLiteral("Overwrite"), QStringLiteral("Cancel"),
        // Red, and never the default: Enter and Escape keep the file.
        true});
    co_return co_await question;
}

QCoro::Task<> CsvLogger::tellFileInUse(Prompter* prompter) {
    if (prompter == nullptr) {
        co_return;
    }
    auto notice = prompter->showNotice(NoticeRequest{
        QStringLiteral("File In Use"),
        QStringLiteral("The log file couldn't be opened for writing. It may be open in "
                       "another program (e.g. Excel) or write-protected. Please close it "
                       "and try again."),
        QStringLiteral("OK")});
    co_await notice;
}

void CsvLogger::beginRun(std::unique_ptr<Run> run, int rate) {
    run->clock = &Clock::instance();
    run->start = run->clock->steadyNow();
    run->period = std::chrono::seconds(rate);
    // A path a run could write to is the one to offer after a restart.
    if (_remembersPath) {
        _preferences.setLastLogPath(run->path);
    }
    _run = std::move(run);
    scheduleNextTick();
    emit changed();
}

QString CsvLogger::missingFolder(const QString& path) {
    const QFileInfo folder(QFileInfo(path).absolutePath());
    if (folder.isDir()) {
        return {};
    }
    const QString shown = QDir::toNativeSeparators(folder.filePath());
    if (folder.exists()) {
        return QStringLiteral("The log's folder is a file, not a folder: %1").arg(shown);
    }
    // The program's own default lies in the documents folder, which a fresh account may lack.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents) == QDir(folder.filePath()) &&
        QDir().mkpath(documents)) {
        debugLine(lcLogging(),
                  QStringLiteral("Made the documents folder for the log: %1").arg(documents));
        return {};
    }
    return QStringLiteral("The log's folder does not exist: %1").arg(shown);
}

void CsvLogger::refuse(const QString& text) {
    debugLine(lcLogging(), text);
    _startError = text;
    setLogging(false);
    emit message(text);
}

void CsvLogger::stop() {
    setLogging(false);
}

void CsvLogger::initializeDefaultFilePath() {
    if (!_filePath.isEmpty()) {
        return;
    }
    if (!_preferences.lastLogPath().isEmpty()) {
        setFilePath(_preferences.lastLogPath());
        return;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (documents.isEmpty()) {
        debugLine(lcLogging(),
                  QStringLiteral("Error initializing default file path: the documents folder "
                                 "is unknown"));
        return;
    }
    setFilePath(pathInFolder(documents));
}

QString CsvLogger::pathInFolder(const QString& folder) {
    return QDir::toNativeSeparators(QDir(folder).filePath(QLatin1String(kFileName)));
}

bool CsvLogger::isWriting() const {
    return _run != nullptr;
}

QString CsvLogger::currentFile() const {
    return _run ? _run->path : QString();
}

std::vector<CsvLogger::LiveColumn> CsvLogger::liveColumns() const {
    const QList<const Board*> boards = _boards();
    // An ID two open boards share cannot tell them apart; they are known by their ports.
    QHash<QString, int> idCount;
    for (const Board* board : boards) {
        if (board->info() != nullptr && board->info()->deviceId) {
            ++idCount[*board->info()->deviceId];
        }
    }
    auto identityOf = [&](const Board& board) {
        const DeviceInfo* info = board.info();
        const bool byId = info != nullptr && info->deviceId && !info->deviceId->isEmpty() &&
                          idCount.value(*info->deviceId) == 1;
        return LogBoardIdentity{byId ? *info->deviceId : QString(), board.port()};
    };

    struct Draft {
        const Board* board;
        SeriesKey series;
    };
    std::vector<Draft> drafts;
    // Generation-2 boards first, then generation 3, as files always had.
    std::vector<const Board*> ordered(boards.begin(), boards.end());
    std::stable_partition(ordered.begin(), ordered.end(),
                          [](const Board* board) { return !board->isGen3(); });
    for (const Board* board : ordered) {
        for (SeriesKey& series : seriesOn(*board)) {
            drafts.push_back({board, std::move(series)});
        }
    }

    auto headerOf = [](const Board& board, const SeriesKey& series, bool qualified) {
        const QString qualifier = qualified ? QStringLiteral("(%1)").arg(board.port()) : QString();
        return seriesInfo(series).csvHeader(boardName(board), qualifier);
    };
    // Boards that share a name, or whose columns would read like another board's, carry their
    // port in every column, so a file says which board each value came from; all other headers
    // stay as they always were.
    QHash<QString, QSet<const Board*>> boardsByName;
    QHash<QString, QSet<const Board*>> boardsByHeader;
    for (const Draft& draft : drafts) {
        boardsByName[boardName(*draft.board)].insert(draft.board);
        boardsByHeader[headerOf(*draft.board, draft.series, false)].insert(draft.board);
    }
    QSet<const Board*> qualified;
    for (const auto* groups : {&boardsByName, &boardsByHeader}) {
        for (const QSet<const Board*>& owners : *groups) {
            if (owners.size() > 1) {
                qualified.unite(owners);
            }
        }
    }

    std::vector<LiveColumn> out;
    out.reserve(drafts.size());
    for (const Draft& draft : drafts) {
        out.push_back({draft.board,
                       {identityOf(*draft.board), draft.series,
                        headerOf(*draft.board, draft.series, qualified.contains(draft.board)),
                        seriesInfo(draft.series).unit}});
    }
    return out;
}

QStringList CsvLogger::rowCells(const Run& run, std::int64_t number) const {
    const QList<const Board*> boards = _boards();
    QStringList cells{QString::number(number)};
    for (const LogColumn& column : run.columns) {
        const Board* board = nullptr;
        for (const Board* candidate : boards) {
            if (column.board.matches(*candidate) && seriesOn(*candidate, column.series)) {
                board = candidate;
                break;
            }
        }
        // A missing board or an unticked sensor reads like a sensor that has not measured yet,
        // never like its last value from before.
        const std::optional<double> latest =
            board != nullptr ? latestValue(*board, column.series) : std::nullopt;
        cells << csv::formatNumber(seriesInfo(column.series).cellValue(latest),
                                   run.decimalSeparator);
    }
    if (run.columns.empty()) {
        // The header's "No sensors available" column.
        cells << QString();
    }
    return cells;
}

void CsvLogger::noticeNewSeries() {
    if (!_run) {
        return;
    }
    Run& run = *_run;
    QStringList names;
    for (const LiveColumn& live : liveColumns()) {
        const LogColumn& column = live.column;
        // By the board's identity, so a board back on another port is not taken for a new one.
        const auto sameSeries = [&](const LogBoardIdentity& identity, const SeriesKey& series) {
            return series == column.series && identity.matches(*live.board);
        };
        const bool known =
            std::any_of(run.columns.begin(), run.columns.end(),
                        [&](const LogColumn& c) { return sameSeries(c.board, c.series); }) ||
            std::any_of(run.announced.begin(), run.announced.end(),
                        [&](const auto& told) { return sameSeries(told.first, told.second); });
        if (!known) {
            run.announced.emplace_back(column.board, column.series);
            names << column.header;
        }
    }
    if (!names.isEmpty()) {
        emit message(QStringLiteral("%1 will be logged from the next run: a running log keeps "
                                    "the columns it started with.")
                         .arg(names.join(QStringLiteral(", "))));
    }
}

CsvLogger::OpenResult CsvLogger::createOrAppendCsvFile(Run& run, bool overwrite, bool isNew) const {
    auto fail = [](const QString& error) {
        debugLine(lcLogging(), QStringLiteral("Error writing to file: %1").arg(error));
        return OpenResult{error, {}};
    };
    // O_NONBLOCK: a FIFO put in place since the look fails at once instead of waiting for a
    // reader. Not truncated before it is known to be a regular file.
    const int fd = ::open(
        QFile::encodeName(run.path).constData(),
        O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (overwrite ? 0 : O_APPEND), 0666);
    if (fd < 0) {
        return fail(systemError(errno));
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemError(error));
    }
    if (const QString refusal = notARegularFile(run.path, info.st_mode); !refusal.isEmpty()) {
        ::close(fd);
        return {{}, refusal};
    }
    if (overwrite && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        return fail(systemError(error));
    }
    run.device = info.st_dev;
    run.inode = info.st_ino;
    // Unbuffered: each row reaches the file as it is written, and a failing write says so at
    // once instead of at some later flush.
    QFile& file = run.file;
    if (!file.open(fd, QIODevice::WriteOnly | QIODevice::Unbuffered | QIODevice::Append,
                   QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(file.errorString());
    }
    if (!overwrite && !isNew) {
        return {};
    }
    const QString& delimiter = run.delimiter;
    QStringList header{QStringLiteral("Line Number")};
    QStringList units{QStringLiteral("#")};
    for (const LogColumn& column : run.columns) {
        header << column.header;
        units << column.unit;
    }
    if (run.columns.empty()) {
        header << QStringLiteral("No sensors available");
        units << QString();
    }
    const QDateTime started =
        QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(Clock::instance().now()), Qt::LocalTime);
    const QString text =
        csv::joinCells({QStringLiteral("Logging Start Time:"),
                        started.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                       delimiter) +
        QLatin1Char('\n') +
        csv::joinCells({QStringLiteral("Sample Rate:"), QString::number(_sampleRate),
                        QStringLiteral("samples/second")},
                       delimiter) +
        QStringLiteral("\n\n") + csv::joinCells(header, delimiter) + QLatin1Char('\n') +
        csv::joinCells(units, delimiter) + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    const qint64 written = file.write(bytes);
    if (written != bytes.size()) {
        const QString error = writeError(file, written, bytes.size());
        file.close();
        return fail(error);
    }
    return {};
}

void CsvLogger::scheduleNextTick() {
    Run& run = *_run;
    const SteadyTime now = run.clock->steadyNow();
    // Due times count from the start, so the time a row takes never adds up into drift. A tick
    // that came late (a suspended machine) skips the rows it missed rather than writing them in
    // a burst; one that came a little early still waits for the following due time. run.ticks
    // holds the number of the row just written.
    const std::int64_t passed = (now - run.start) / run.period;
    run.ticks = std::max(run.ticks + 1, passed + 1);
    const SteadyTime due = run.start + run.ticks * run.period;
    run.timer =
        run.clock->callAfter(std::chrono::ceil<Millis>(due - now), this, [this] { tick(); });
}

void CsvLogger::tick() {
    if (!_run) {
        return;
    }
    Run& run = *_run;
    run.timer = 0;
    if (!_logging) {
        endRun();
        return;
    }
    // A row is numbered by the whole periods since the start, so number times period is its
    // time even after ticks that never came; a timer that fired a little early still writes
    // the row it was set for, so no number is written twice.
    const std::int64_t passed = (run.clock->steadyNow() - run.start) / run.period;
    run.ticks = std::max(run.ticks, passed);
    logSensorData(run.ticks);
    if (_run) {
        scheduleNextTick();
    }
}

void CsvLogger::endRun(bool announce) {
    if (!_run) {
        return;
    }
    if (_run->timer != 0) {
        _run->clock->cancel(_run->timer);
    }
    _run->file.close();
    _run.reset();
    if (announce) {
        emit changed();
    }
}

void CsvLogger::logSensorData(std::int64_t number) {
    Run& run = *_run;
    // Writes to a file deleted while open succeed and land nowhere; one put in its place under
    // the same name would never see them. Either way the rows would be lost in silence.
    struct stat info {};
    if (::stat(QFile::encodeName(run.path).constData(), &info) != 0) {
        const int error = errno;
        failRun(error == ENOENT ? QStringLiteral("the file no longer exists") : systemError(error));
        return;
    }
    if (info.st_dev != run.device || info.st_ino != run.inode) {
        failRun(QStringLiteral("another file has taken its place"));
        return;
    }
    const QByteArray line =
        (csv::joinCells(rowCells(run, number), run.delimiter) + QLatin1Char('\n')).toUtf8();
    const qint64 written = run.file.write(line);
    if (written != line.size()) {
        failRun(writeError(run.file, written, line.size()));
        return;
    }
    _lineNumber = number + 1;
}

void CsvLogger::failRun(const QString& error) {
    const QString path = _run->path;
    debugLine(lcLogging(), QStringLiteral("Error during logging: %1").arg(error));
    endRun();
    setLogging(false);
    emit message(
        QStringLiteral("Logging stopped: could not write to %1: %2").arg(shownPath(path), error));
}

}  // namespace pravik
