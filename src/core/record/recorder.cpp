/*
 * Buffers readings, series and events on the caller's thread and writes them to an SQLite file on
 * a worker thread. Recorder collects entries in a pending batch; a short timer or a full buffer
 * passes the batch to RecorderWorker's queue. The worker empties that queue in rounds, gathers
 * readings into one block per series and commits them in shared transactions. Batches carry rising
 * numbers, so flush() can wait until the one it handed over is committed. The two sides share only
 * what the worker's mutex guards; results come back as calls posted to the Recorder's thread. A
 * second thread checks the previous recording and deletes old ones.
 */
#include "record/recorder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/log_categories.h"
#include "platform/post_to_thread.h"
#include "record/block_codec.h"
#include "record/recording_schema.h"
#include "record/sqlite_db.h"

Q_LOGGING_CATEGORY(lcRecord, "pravik.record", QtInfoMsg)

namespace pravik::record {

namespace {

using Steady = std::chrono::steady_clock;

// A block holds at most this many readings: about 5 KB packed, two or three database pages.
constexpr std::size_t kBlockReadings = 1024;
// The open transaction is committed this often, the block still filling written with it.
constexpr std::chrono::milliseconds kCommitInterval{500};
// Entries made within this time of the first go over as one batch, unless the buffer reaches
// kHandOverReadings sooner.
constexpr std::chrono::milliseconds kHandOverDelay{100};
constexpr std::chrono::hours kRetentionInterval{1};
// Readings waiting for the worker, about 100 MB: a disk so slow that this many wait loses
// readings rather than the program's memory.
constexpr std::size_t kMaxQueuedReadings = std::size_t{4} << 20;

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// File names and ages are the file system's business: the system's time, not the program clock.
TimePoint wallNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

}  // namespace

// The name carries the UTC time in whole seconds, with hyphens where a time has colons, as Windows
// allows no colon in a file name: 14:03:07.9 gives "T14-03-07Z".
QString newRecordingPath(const QString& folder, TimePoint now) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(),
        Qt::UTC);
    const QString stem = QString::fromLatin1(kFilePrefix) +
                         utc.toString(QStringLiteral("yyyy-MM-ddTHH-mm-ss")) + QLatin1Char('Z');
    const QDir dir(folder);
    QString path = dir.filePath(stem + QString::fromLatin1(kFileSuffix));
    // Two starts within one second would get the same name, so the second gets "-2", the third
    // "-3". A name counts as taken even if only a write-ahead log bears it, so no new file begins
    // beside another recording's log.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo::exists(walPath(path)); ++n) {
        path = dir.filePath(stem + QLatin1Char('-') + QString::number(n) +
                            QString::fromLatin1(kFileSuffix));
    }
    return path;
}

// The mark goes in before the suffix, so the result still ends like a recording; checkPrevious()
// later knows the file by this mark and passes over it. A path without the suffix is kept whole as
// the stem and gains one.
QString damagedPath(const QString& path) {
    const QString suffix = QString::fromLatin1(kFileSuffix);
    const QString stem = path.endsWith(suffix) ? path.chopped(suffix.size()) : path;
    QString target = stem + QString::fromLatin1(kDamagedMark) + suffix;
    for (int n = 2; QFileInfo::exists(target); ++n) {
        target = stem + QString::fromLatin1(kDamagedMark) + QLatin1Char('-') + QString::number(n) +
                 suffix;
    }
    return target;
}

namespace {

// Renames a damaged recording and its write-ahead log out of the way, drops the log's index
// (SQLite builds it again from the log) and warns; returns the new name.
QString setAsideRecording(const QString& path) {
    const QString target = damagedPath(path);
    QFile::rename(path, target);
    // SQLite finds a log by the database's name. The log may hold commits not yet folded into the
    // file, so it has to follow the file to its new name.
    QFile::rename(walPath(path), walPath(target));
    QFile::remove(shmPath(path));
    qCWarning(lcRecord).noquote() << QStringLiteral("The recording %1 is damaged; set aside as %2.")
                                         .arg(path, fileName(target));
    return target;
}

}  // namespace

// ---- The worker -------------------------------------------------------------------------------

class RecorderWorker {
  public:
    RecorderWorker(Recorder* owner, RecorderOptions options, QString path)
        : _owner(owner), _options(std::move(options)), _path(std::move(path)) {
        // Started in the constructor's body, when all members are initialised, because run() uses
        // them at once.
        _thread = std::thread([this] { run(); });
    }

    // Joining waits for the last round, which writes the queue and closes the file. The
    // housekeeping thread is started by run(), so whether it exists is only certain once _thread
    // has ended.
    ~RecorderWorker() {
        {
            const std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _thread.join();
        if (_housekeeping.joinable()) {
            _housekeeping.join();
        }
    }

    // Returns the batch's number, for waitCommitted; 0 when the worker is so far behind that
    // the batch's readings are dropped (its series and events are kept).
    std::uint64_t put(Recorder::Batch batch) {
        std::uint64_t number = 0;
        {
            const std::lock_guard lock(_mutex);
            // The limit is 4,194,304 readings: with 4,190,000 waiting, a batch of 16,384 would
            // make 4,206,384, so its readings are dropped.
            const bool behind = _queuedReadings + batch.readings.size() > kMaxQueuedReadings;
            if (behind) {
                batch.readings.clear();
            }
            _queuedReadings += batch.readings.size();
            _queue.push_back(std::move(batch));
            // Counted for a batch without its readings too, as its series and events still go
            // through the queue; only the returned number becomes 0.
            number = ++_handedOver;
            if (behind) {
                number = 0;
            }
        }
        _wake.notify_all();
        return number;
    }

    // Setting _commitNow makes the worker commit in its next round instead of at the next half
    // second. Batches are taken in the order of their numbers, so _committed at 7 covers 1 to 7.
    // The lock is given up while waiting, which lets the worker reach the queue.
    bool waitCommitted(std::uint64_t number, std::chrono::milliseconds timeout) {
        std::unique_lock lock(_mutex);
        _commitNow = true;
        _wake.notify_all();
        return _done.wait_for(lock, timeout, [&] { return _committed >= number || _finished; }) &&
               _committed >= number;
    }

    // Only notes the new limits; the pass itself runs on the worker thread, so the caller does not
    // wait for files to be deleted.
    void setRetention(RetentionLimits limits) {
        {
            const std::lock_guard lock(_mutex);
            _options.retention = limits;
            _retentionDue = true;
        }
        _wake.notify_all();
    }

  private:
    // The readings of one series not yet written as a finished block, in time order. dirty means
    // that samples were added since the block was last written to open_blocks.
    struct OpenBlock {
        std::vector<Sample> samples;
        bool dirty = false;
    };

    void run() {
        if (!begin(_path)) {
            finish();
            return;
        }
        // Checking the previous recording reads it whole, seconds for a large one: beside the
        // writing, so this run's first readings are committed on time.
        _housekeeping = std::thread([this, current = _path] {
            // Works on its own copy of the path, since begin() may change _path on the worker
            // thread while this check still runs.
            checkPrevious(current);
            retention(current);
        });
        Steady::time_point nextCommit = Steady::now() + kCommitInterval;
        Steady::time_point nextRetention = Steady::now() + kRetentionInterval;
        while (true) {
            std::deque<Recorder::Batch> batches;
            bool stopping = false;
            bool commitNow = false;
            bool retentionDue = false;
            {
                std::unique_lock lock(_mutex);
                // Wakes at nextCommit even when nothing arrives, so readings already applied do
                // not stay uncommitted.
                _wake.wait_until(lock, nextCommit, [&] {
                    return !_queue.empty() || _stopping || _commitNow || _retentionDue;
                });
                // Taking the whole queue in one swap keeps the lock short: the writing below runs
                // without it, and put() never waits for the disk.
                batches.swap(_queue);
                _queuedReadings = 0;
                // Read under the same lock as the queue, so all that was put before the destructor
                // asked to stop is part of this last round.
                stopping = _stopping;
                commitNow = std::exchange(_commitNow, false);
                retentionDue = std::exchange(_retentionDue, false);
                _taken = _handedOver;
            }
            for (Recorder::Batch& batch : batches) {
                // After a failure batches are still taken and let go, so the queue does not fill
                // up and waiting callers are released.
                if (!_failed) {
                    apply(batch);
                }
            }
            const Steady::time_point now = Steady::now();
            if (!_failed && (stopping || commitNow || now >= nextCommit)) {
                commit(stopping);
                // Counted from before the commit: one that takes 200 ms leaves 300 ms until the
                // next is due.
                nextCommit = now + kCommitInterval;
            }
            if (retentionDue || now >= nextRetention) {
                retention(_path);
                nextRetention = now + kRetentionInterval;
            }
            {
                // An open transaction means the batches taken are applied but not yet durable. If
                // batches 5 and 6 were applied without a commit, _committed stays at 4; the round
                // that commits raises it to 6.
                const std::lock_guard lock(_mutex);
                // What failed is not coming: waiting for it would only wait out the timeout.
                if (!_inTransaction || _failed) {
                    _committed = _taken;
                }
            }
            _done.notify_all();
            if (stopping) {
                break;
            }
        }
        // After a failure the database is closed already.
        if (_db.isOpen()) {
            // Folds the log into the file, so a closed recording is one file.
            sqlite3_wal_checkpoint_v2(_db.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                      nullptr);
            closeDatabase();
        }
        finish();
    }

    // The statements go before the database they were prepared on, and an open transaction with
    // it.
    void closeDatabase() {
        _statements = {};
        _db.close();
        _inTransaction = false;
    }

    // Releases whoever waits in waitCommitted() and lets later waits return at once, as no further
    // round will come.
    void finish() {
        {
            const std::lock_guard lock(_mutex);
            _finished = true;
            _committed = _handedOver;
        }
        _done.notify_all();
    }

    // Opens a new file at path with the tables and statements; reports and stops on failure.
    bool begin(const QString& path) {
        // Serves the first file and the one that replaces a damaged file, so it must also restore
        // what the worker holds in memory.
        _path = path;
        if (!QDir().mkpath(_options.folder)) {
            fail(QStringLiteral("Recording stopped: the folder %1 cannot be made.")
                     .arg(QDir::toNativeSeparators(_options.folder)));
            return false;
        }
        // Each step runs only if the one before succeeded, so rc ends up as the first failure.
        int rc = _db.open(path, Database::Mode::readWrite);
        if (rc == SQLITE_OK) {
            rc = _db.exec("PRAGMA journal_mode=WAL");
        }
        if (rc == SQLITE_OK) {
            // In WAL mode NORMAL keeps every commit through a crash of the program; a power cut may
            // take the last ones, never the file.
            rc = _db.exec("PRAGMA synchronous=NORMAL");
        }
        if (rc == SQLITE_OK && _options.maxPageCount > 0) {
            // A pragma takes no parameters; the number is ours, not text from outside.
            rc = _db.exec(
                ("PRAGMA max_page_count=" + std::to_string(_options.maxPageCount)).c_str());
        }
        if (rc == SQLITE_OK) {
            rc = _db.exec(kSchema);
        }
        if (rc == SQLITE_OK) {
            // Comes after the schema, because SQLite can only prepare a statement whose tables
            // exist.
            rc = prepare();
        }
        if (rc == SQLITE_OK) {
            rc = writeMeta();
        }
        if (rc != SQLITE_OK) {
            failOn(rc);
            return false;
        }
        // Series numbers and their blocks carry over into a file begun after a damaged one.
        for (const auto& [id, description] : _series) {
            // The Recorder goes on using the numbers it gave out, so the new file needs the same
            // ones. For the first file the list is empty.
            if (const int written = insertSeries(id, description); written != SQLITE_OK) {
                failOn(written);
                return false;
            }
        }
        for (OpenBlock& block : _blocks) {
            // The new file has no open blocks yet, so even a block that was clean for the old file
            // must be written by the next commit.
            block.dirty = !block.samples.empty();
        }
        return true;
    }

    int prepare() {
        _statements.insertSeries =
            Statement(_db,
                      "INSERT INTO series(id, board, port, name, location, sensor, label, unit) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
        _statements.insertBlock =
            Statement(_db,
                      "INSERT INTO blocks(series, start_us, end_us, count, min, max, data) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        _statements.writeOpenBlock = Statement(
            _db,
            "INSERT OR REPLACE INTO open_blocks(series, start_us, end_us, count, min, max, data) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        _statements.deleteOpenBlock = Statement(_db, "DELETE FROM open_blocks WHERE series = ?1");
        _statements.insertEvent = Statement(
            _db,
            "INSERT INTO events(time_us, kind, board, source, text) VALUES (?1, ?2, ?3, ?4, ?5)");
        _statements.meta =
            Statement(_db, "INSERT OR REPLACE INTO meta(key, value) VALUES (?1, ?2)");
        // The first statement that could not be prepared decides the result, so later code may
        // bind and step them all without checking.
        for (const Statement* statement :
             {&_statements.insertSeries, &_statements.insertBlock, &_statements.writeOpenBlock,
              &_statements.deleteOpenBlock, &_statements.insertEvent, &_statements.meta}) {
            if (!statement->valid()) {
                return statement->prepareResult();
            }
        }
        return SQLITE_OK;
    }

    // The "format" row is also what checkPrevious() looks for in a recording. No transaction is
    // open yet, so each row is committed by itself.
    int writeMeta() {
        const QString started = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
        for (const auto& [key, value] :
             {std::pair{QStringLiteral("format"), QString::number(kFormatVersion)},
              std::pair{QStringLiteral("started"), started}}) {
            _statements.meta.bind(1, key);
            _statements.meta.bind(2, value);
            const int rc = _statements.meta.step();
            _statements.meta.reset();
            if (rc != SQLITE_DONE) {
                return rc;
            }
        }
        return SQLITE_OK;
    }

    // Turns SQLITE_DONE, the success of a step without rows, into SQLITE_OK for the callers. The
    // statement is reset either way, since SQLite refuses new values on one that has been stepped
    // and not reset.
    int insertSeries(int id, const SeriesDescription& d) {
        Statement& s = _statements.insertSeries;
        s.bind(1, static_cast<std::int64_t>(id));
        s.bind(2, d.board);
        s.bind(3, d.port);
        s.bind(4, d.name);
        s.bind(5, d.location);
        s.bind(6, d.sensor);
        s.bind(7, d.label);
        s.bind(8, d.unit);
        const int rc = s.step();
        s.reset();
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // One transaction spans as many batches as arrive between two commits, which spares the disk a
    // commit per batch. On false, failOn() has already dealt with the error and the caller only
    // has to return.
    bool ensureTransaction() {
        if (_inTransaction) {
            return true;
        }
        const int rc = _db.exec("BEGIN");
        if (rc != SQLITE_OK) {
            failOn(rc);
            return false;
        }
        _inTransaction = true;
        return true;
    }

    // Series go first: they make room in _blocks, and a reading of the same batch may already
    // belong to one of them.
    void apply(Recorder::Batch& batch) {
        if (!ensureTransaction()) {
            return;
        }
        for (Recorder::SeriesEntry& entry : batch.series) {
            if (const int rc = insertSeries(entry.id, entry.description); rc != SQLITE_OK) {
                failOn(rc);
                return;
            }
            // Remembered only once it is in the file; begin() writes this list again into a
            // replacement file.
            _series.emplace_back(entry.id, std::move(entry.description));
            // Series numbers are indices into _blocks: number 5 with three blocks present grows
            // the vector to six.
            if (static_cast<std::size_t>(entry.id) >= _blocks.size()) {
                _blocks.resize(static_cast<std::size_t>(entry.id) + 1);
            }
        }
        for (const Event& event : batch.events) {
            Statement& s = _statements.insertEvent;
            s.bind(1, toMicros(event.time));
            s.bind(2, event.kind);
            s.bind(3, event.board);
            s.bind(4, event.source);
            s.bind(5, event.text);
            const int rc = s.step();
            s.reset();
            if (rc != SQLITE_DONE) {
                failOn(rc);
                return;
            }
        }
        for (const Recorder::Reading& reading : batch.readings) {
            // A reading whose number has no block belongs to no series known here and is passed
            // over.
            if (reading.series >= _blocks.size()) {
                continue;
            }
            OpenBlock& block = _blocks[reading.series];
            // A reading from before the block's last (the clock was set back) begins a new one,
            // so each block's readings stay in time order.
            if (!block.samples.empty() && reading.time < block.samples.back().time) {
                // With a last reading at 10:00:05, one at 10:00:02 closes the block and starts the
                // next; one at exactly 10:00:05 stays in it.
                if (!closeBlock(reading.series, block)) {
                    return;
                }
            }
            block.samples.push_back({reading.time, reading.value});
            block.dirty = true;
            // The 1024th reading closes the block at once, so between calls a block holds at most
            // 1023.
            if (block.samples.size() >= kBlockReadings && !closeBlock(reading.series, block)) {
                return;
            }
        }
    }

    // samples must not be empty, as the first, last, lowest and highest are read directly.
    // insertBlock and writeOpenBlock share this order of parameters. The front and back are the
    // earliest and latest times only because apply() keeps each block in time order.
    static void bindBlock(Statement& s, std::uint32_t series, const std::vector<Sample>& samples) {
        const auto [low, high] =
            std::minmax_element(samples.begin(), samples.end(),
                                [](const Sample& a, const Sample& b) { return a.value < b.value; });
        s.bind(1, static_cast<std::int64_t>(series));
        s.bind(2, samples.front().time);
        s.bind(3, samples.back().time);
        s.bind(4, static_cast<std::int64_t>(samples.size()));
        s.bind(5, low->value);
        s.bind(6, high->value);
        s.bindBlob(7, encodeBlock(samples));
    }

    // Moves a block from open to finished. Callers have a transaction open, so the new row and the
    // removal of the open one take effect together; otherwise a crash in between could leave the
    // same readings in both tables.
    bool closeBlock(std::uint32_t series, OpenBlock& block) {
        Statement& insert = _statements.insertBlock;
        bindBlock(insert, series, block.samples);
        int rc = insert.step();
        insert.reset();
        if (rc == SQLITE_DONE) {
            Statement& remove = _statements.deleteOpenBlock;
            // A block that filled up between two commits has no open row; deleting nothing still
            // ends in SQLITE_DONE.
            remove.bind(1, static_cast<std::int64_t>(series));
            rc = remove.step();
            remove.reset();
        }
        if (rc != SQLITE_DONE) {
            failOn(rc);
            return false;
        }
        // Emptied only after both statements succeeded: on damage the readings stay in memory and
        // carry over into the next file.
        block.samples.clear();
        block.dirty = false;
        return true;
    }

    // Writes the blocks still filling (closing them when the recording ends) and commits.
    void commit(bool closing) {
        if (!ensureTransaction()) {
            return;
        }
        for (std::size_t id = 0; id < _blocks.size(); ++id) {
            OpenBlock& block = _blocks[id];
            if (block.samples.empty()) {
                continue;
            }
            // At the end of a recording every remaining block is finished, however short, and its
            // open row goes.
            if (closing) {
                if (!closeBlock(static_cast<std::uint32_t>(id), block)) {
                    return;
                }
                continue;
            }
            // Nothing was added since the last commit, so the row in open_blocks is still right.
            if (!block.dirty) {
                continue;
            }
            Statement& s = _statements.writeOpenBlock;
            bindBlock(s, static_cast<std::uint32_t>(id), block.samples);
            const int rc = s.step();
            s.reset();
            if (rc != SQLITE_DONE) {
                failOn(rc);
                return;
            }
            // Cleared ahead of COMMIT. Should that fail and a new file be begun, begin() marks the
            // block dirty again.
            block.dirty = false;
        }
        const int rc = _db.exec("COMMIT");
        if (rc != SQLITE_OK) {
            failOn(rc);
            return;
        }
        _inTransaction = false;
    }

    // A failed write: a damaged file is set aside and a new one begun; anything else (a full
    // disk first) stops the recording.
    void failOn(int rc) {
        // Read before closeDatabase(), because the connection's error text goes with it.
        const QString why = _db.isOpen() ? _db.error() : QString::fromUtf8(sqlite3_errstr(rc));
        // begin() below can itself end up here. With _replacing set, a second damage stops the
        // recording instead of starting one replacement after another.
        if (isDamage(rc) && !_replacing) {
            _replacing = true;
            // Closed first: nothing of this run may go on writing into the file set aside.
            closeDatabase();
            const QString damaged = setAsideRecording(_path);
            const QString next = newRecordingPath(_options.folder, wallNow());
            post([owner = _owner, damaged, next] {
                emit owner->message(
                    QStringLiteral("The recording was damaged and is set aside as %1; recording "
                                   "goes on in %2.")
                        .arg(fileName(damaged), fileName(next)));
            });
            if (begin(next)) {
                _replacing = false;
                _newPath = next;
                // The Recorder's path is changed on its own thread, as path() reads it there
                // without a lock.
                post([owner = _owner, next] { owner->workerMoved(next); });
                return;
            }
            // begin() has already set _failed and reported the reason, so nothing is added here.
            _replacing = false;
            return;
        }
        _failed = true;
        closeDatabase();
        fail(isDiskFull(rc)
                 ? QStringLiteral("Recording stopped: the disk is full (%1). Control, logging and "
                                  "alarms go on.")
                       .arg(QDir::toNativeSeparators(_path))
                 : QStringLiteral("Recording stopped: %1 (%2).")
                       .arg(why, QDir::toNativeSeparators(_path)));
    }

    // _failed makes run() skip all later writing; the Recorder learns of it through the posted
    // call, after which it accepts no more entries.
    void fail(const QString& why) {
        _failed = true;
        qCWarning(lcRecord).noquote() << why;
        post([owner = _owner, why] { owner->workerStopped(why); });
    }

    // The previous run's recording may have ended with the program killed or the power gone;
    // opening it folds its log in, and a check finds a damaged one before anyone reads it.
    void checkPrevious(const QString& current) {
        std::vector<RecordingFile> files = recordingFiles(_options.folder);
        // Leaves out the file being written and those set aside earlier; of the rest only the most
        // recently modified is checked.
        std::erase_if(files, [&](const RecordingFile& f) {
            return f.path == QFileInfo(current).absoluteFilePath() ||
                   f.path.contains(QString::fromLatin1(kDamagedMark));
        });
        if (files.empty()) {
            return;
        }
        const auto newest = std::max_element(
            files.begin(), files.end(),
            [](const RecordingFile& a, const RecordingFile& b) { return a.modified < b.modified; });
        const QString path = newest->path;
        bool sound = false;
        {
            // The inner scope ends the connection's life before the file may be renamed below.
            Database previous;
            if (previous.open(path, Database::Mode::readWrite) == SQLITE_OK) {
                Statement check(previous, "PRAGMA quick_check");
                // quick_check answers with a single row "ok" when it finds nothing wrong, and
                // otherwise with rows that describe the problems.
                sound = check.step() == SQLITE_ROW && check.text(0) == QLatin1String("ok");
                if (sound) {
                    // An intact database is not enough: it must have the row writeMeta() puts in,
                    // so a file whose run ended before that is set aside too.
                    Statement format(previous, "SELECT value FROM meta WHERE key = 'format'");
                    sound = format.step() == SQLITE_ROW;
                }
            }
        }
        if (sound) {
            return;
        }
        const QString target = setAsideRecording(path);
        post([owner = _owner, path, target] {
            emit owner->message(
                QStringLiteral("The recording %1 is damaged and is set aside as %2.")
                    .arg(fileName(path), fileName(target)));
        });
    }

    void retention(const QString& current) {
        RetentionLimits limits;
        {
            // The limits are copied and _mutex is released before any file is touched. The passes
            // have a mutex of their own, so a slow one does not hold up put().
            const std::lock_guard lock(_mutex);
            limits = _options.retention;
        }
        // The start's pass and a later one must not both delete the same files.
        const std::lock_guard passes(_retentionMutex);
        applyRetention(_options.folder, limits, QFileInfo(current).absoluteFilePath());
    }

    template <typename Call>
    void post(Call call) {
        postToThreadOf(_owner, std::move(call));
    }

    // Kept in one struct so that closeDatabase() can drop them all with a single assignment.
    struct Statements {
        Statement insertSeries;
        Statement insertBlock;
        Statement writeOpenBlock;
        Statement deleteOpenBlock;
        Statement insertEvent;
        Statement meta;
    };

    Recorder* _owner;
    // retention may change while the worker runs and is read and written under _mutex; the other
    // options stay as they were given.
    RecorderOptions _options;
    QString _path;
    QString _newPath;
    // The database and the members down to _replacing are used by the worker thread alone and need
    // no lock.
    Database _db;
    Statements _statements;
    std::vector<std::pair<int, SeriesDescription>> _series;
    std::vector<OpenBlock> _blocks;
    bool _inTransaction = false;
    bool _failed = false;
    bool _replacing = false;

    // Guards the queue, the numbers and the flags below, and _options.retention.
    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _done;
    std::deque<Recorder::Batch> _queue;
    // While the worker runs, _committed <= _taken <= _handedOver: batches committed, taken from
    // the queue, and put into it.
    std::uint64_t _handedOver = 0;
    std::size_t _queuedReadings = 0;
    std::uint64_t _taken = 0;
    std::uint64_t _committed = 0;
    bool _stopping = false;
    bool _commitNow = false;
    bool _retentionDue = false;
    bool _finished = false;
    std::mutex _retentionMutex;
    std::thread _thread;
    std::thread _housekeeping;
};

// ---- The GUI side -----------------------------------------------------------------------------

Recorder::Recorder(RecorderOptions options, QObject* parent)
    : QObject(parent), _options(std::move(options)) {}

// The worker holds a plain pointer to this object, so it has to be joined before the members go.
Recorder::~Recorder() {
    stop();
}

void Recorder::start() {
    if (_recording) {
        return;
    }
    // A recording that stopped by itself leaves its worker in place; it is joined here before a
    // new one begins.
    _worker.reset();
    _path = newRecordingPath(_options.folder, wallNow());
    _nextSeries = 0;
    // Numbers begin at 0 again, so entries made under the old numbers must not reach the new file.
    _pending = {};
    _recording = true;
    _worker = std::make_unique<RecorderWorker>(this, _options, _path);
    debugLine(lcRecord(), QStringLiteral("Recording into %1.").arg(_path));
    emit recordingChanged(true);
}

void Recorder::stop() {
    if (!_worker) {
        return;
    }
    // Has to come before the reset: the worker's last round writes only what is in its queue by
    // then.
    handOver();
    _worker.reset();
    if (_dropped > 0) {
        qCWarning(lcRecord).noquote()
            << QStringLiteral("%1 readings were not recorded: the disk did not keep up.")
                   .arg(_dropped);
        _dropped = 0;
    }
    // False when the worker had already stopped by itself; recordingChanged(false) went out then
    // and is not repeated.
    const bool was = _recording;
    _recording = false;
    _path.clear();
    if (was) {
        emit recordingChanged(false);
    }
}

void Recorder::setRetention(RetentionLimits limits) {
    _options.retention = limits;
    if (_worker) {
        _worker->setRetention(limits);
    }
}

int Recorder::addSeries(const SeriesDescription& description) {
    if (!_recording) {
        return -1;
    }
    const int id = _nextSeries++;
    // Travels in the same batch as the readings that follow, and apply() takes series first, so
    // the number can be used at once.
    _pending.series.push_back({id, description});
    if (!_handOverScheduled) {
        scheduleHandOver();
    }
    return id;
}

void Recorder::addEvent(Event event) {
    if (!_recording) {
        return;
    }
    _pending.events.push_back(std::move(event));
    if (!_handOverScheduled) {
        scheduleHandOver();
    }
}

// Blocks the calling thread for up to the timeout. Without a worker there is nothing to wait for.
bool Recorder::flush(std::chrono::milliseconds timeout) {
    if (!_worker) {
        return false;
    }
    handOver();
    return _worker->waitCommitted(_lastHandedOver, timeout) && _recording;
}

void Recorder::scheduleHandOver() {
    // Keeps one timer for all entries until the next hand-over.
    _handOverScheduled = true;
    QTimer::singleShot(kHandOverDelay, this, [this] { handOver(); });
}

void Recorder::handOver() {
    // A full buffer may hand over before the timer fires. The timer still comes, and then passes
    // on whatever has gathered since, or returns on an empty batch.
    _handOverScheduled = false;
    if (!_worker || _pending.empty()) {
        return;
    }
    const std::size_t readings = _pending.readings.size();
    // The exchange moves the batch out and leaves an empty one, so new entries can be added right
    // away.
    const std::uint64_t number = _worker->put(std::exchange(_pending, {}));
    if (number == 0) {
        // Only the first loss is announced; later ones are just added up, and stop() logs the sum.
        // Two dropped batches of 16,384 readings give one message and a count of 32,768.
        if (_dropped == 0) {
            const QString text = QStringLiteral(
                "The recording falls behind: the disk does not keep up, some readings are not "
                "recorded.");
            qCWarning(lcRecord).noquote() << text;
            emit message(text);
        }
        _dropped += readings;
        return;
    }
    _lastHandedOver = number;
}

// Posted by the worker, so it can arrive after stop() has already ended the recording; then there
// is nothing left to report. The worker stays until the next start() or stop() joins it.
void Recorder::workerStopped(const QString& why) {
    if (!_recording) {
        return;
    }
    _recording = false;
    _pending = {};
    emit notice(why);
    emit recordingChanged(false);
}

void Recorder::workerMoved(const QString& path) {
    _path = path;
}

}  // namespace pravik::record
