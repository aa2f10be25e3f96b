/*
 * Answers queries on a recording kept in an SQLite file. open() has to succeed first: it checks
 * the format row and prepares the two block statements that read() uses again on each call, while
 * the other queries prepare their own. read() fetches the blocks that overlap the range, decodes
 * them one at a time and hands the readings inside the range to a Decimator, which thins them out
 * if there are too many. read() and events() return none on failure and leave the reason in
 * _error; series() and timeSpan() leave _error as it was.
 */
#include "record/recording_reader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <sqlite3.h>

#include <algorithm>
#include <limits>

#include "record/recording_schema.h"

namespace pravik::record {

namespace {

// Gathers a range's readings: as they are until there are more than asked for, then the
// lowest and highest of each stretch. Holds at most maxPoints readings at any time.
class Decimator {
  public:
    // Both ends belong to the range, hence the added 1: from 0 to 999 the span is 1000, so time
    // 999 still falls short of 1.0. A range of a single instant gets a span of 1 rather than a
    // division by zero.
    Decimator(std::int64_t from, std::int64_t to, std::size_t maxPoints)
        : _from(from), _span(static_cast<double>(to - from) + 1.0), _maxPoints(maxPoints) {}

    // Non-empty _buckets marks the switch from keeping to thinning, which happens once. The
    // reading that exceeds maxPoints triggers it, and all those kept so far are replayed into the
    // buckets so that none is lost.
    void add(const Sample& sample) {
        if (_buckets.empty()) {
            _raw.push_back(sample);
            if (_maxPoints == 0 || _raw.size() <= _maxPoints) {
                return;
            }
            // A bucket yields up to two points, so half as many buckets keep the result within
            // maxPoints: with 5, the sixth reading makes 2 buckets and at most 4 points. The lower
            // bound of 1 is for maxPoints 1, where the division gives 0.
            _buckets.resize(std::max<std::size_t>(_maxPoints / 2, 1));
            for (const Sample& kept : _raw) {
                toBucket(kept);
            }
            _raw.clear();
            _raw.shrink_to_fit();
            return;
        }
        toBucket(sample);
    }

    // Callable only on an expiring object, because the kept readings are moved out.
    SeriesPoints result() && {
        if (_buckets.empty()) {
            return {std::move(_raw), false};
        }
        SeriesPoints out;
        out.decimated = true;
        out.points.reserve(_buckets.size() * 2);
        for (const Bucket& bucket : _buckets) {
            if (bucket.count == 0) {
                continue;
            }
            // The single bucket could give two points where one was asked for, so only its highest
            // is kept.
            if (_maxPoints == 1) {
                out.points.push_back(bucket.high);
                continue;
            }
            // The earlier of the two goes first to keep the points in time order; at equal times
            // it is the low one. The address comparison below then picks the other.
            const Sample& first = bucket.low.time <= bucket.high.time ? bucket.low : bucket.high;
            const Sample& second = &first == &bucket.low ? bucket.high : bucket.low;
            out.points.push_back(first);
            // In a bucket with one reading, or with equal values throughout, low and high are the
            // same reading, which must appear once.
            if (!(second == first)) {
                out.points.push_back(second);
            }
        }
        return out;
    }

  private:
    struct Bucket {
        Sample low;
        Sample high;
        std::size_t count = 0;
    };

    // Maps the time to its stretch: for 0 to 999 with 4 buckets, time 250 gives 0.25 * 4 = 1, the
    // second bucket. The last index is a cap for rounding: on a span too large for a double to
    // hold the added 1, the end time gives exactly 1.0 and would land one past the end.
    void toBucket(const Sample& sample) {
        const double at = static_cast<double>(sample.time - _from) / _span;
        const auto index = std::min(
            static_cast<std::size_t>(std::max(at, 0.0) * static_cast<double>(_buckets.size())),
            _buckets.size() - 1);
        Bucket& bucket = _buckets[index];
        if (bucket.count++ == 0) {
            bucket.low = bucket.high = sample;
            return;
        }
        // Strict comparisons, here and below, keep the earliest added of equal extremes.
        if (sample.value < bucket.low.value) {
            bucket.low = sample;
        }
        if (sample.value > bucket.high.value) {
            bucket.high = sample;
        }
    }

    std::int64_t _from;
    double _span;
    std::size_t _maxPoints;
    std::vector<Sample> _raw;
    std::vector<Bucket> _buckets;
};

}  // namespace

bool RecordingReader::open(const QString& path) {
    // The statements of a recording opened before are finalized first, as SQLite keeps a closed
    // connection alive until its last statement is gone.
    _blocks = {};
    _openBlock = {};
    _error.clear();
    if (_db.open(path, Database::Mode::readOnly) != SQLITE_OK) {
        // The message has to be copied before close(); after it, error() only says "not open". The
        // failure paths below keep the same order, and closing makes isOpen() false for the other
        // methods.
        _error = _db.error();
        _db.close();
        return false;
    }
    Statement format(_db, "SELECT value FROM meta WHERE key = 'format'");
    const int rc = format.step();
    if (rc != SQLITE_ROW) {
        // SQLite may open a foreign file without complaint, so it is found out here: either the
        // meta table cannot be queried or it has no format row. Other errors while stepping keep
        // SQLite's own text.
        _error = rc == SQLITE_DONE || !format.valid()
                     ? QStringLiteral("%1 is no recording.").arg(path)
                     : _db.error();
        _db.close();
        return false;
    }
    if (format.text(0).toInt() > kFormatVersion) {
        _error = QStringLiteral("%1 was written by a newer version of the program.").arg(path);
        _db.close();
        return false;
    }
    // Selects by overlap, not containment: a block from 100 to 200 is found for the range 150 to
    // 160, since 200 >= 150 and 100 <= 160.
    _blocks = Statement(_db,
                        "SELECT start_us, count, data FROM blocks WHERE series = ?1 AND "
                        "end_us >= ?2 AND start_us <= ?3 ORDER BY end_us");
    _openBlock = Statement(_db,
                           "SELECT start_us, count, data FROM open_blocks WHERE series = ?1 AND "
                           "end_us >= ?2 AND start_us <= ?3");
    if (!_blocks.valid() || !_openBlock.valid()) {
        _error = _db.error();
        _db.close();
        return false;
    }
    return true;
}

std::vector<RecordedSeries> RecordingReader::series() {
    std::vector<RecordedSeries> out;
    if (!isOpen()) {
        return out;
    }
    Statement s(_db,
                "SELECT id, board, port, name, location, sensor, label, unit FROM series "
                "ORDER BY id");
    while (s.step() == SQLITE_ROW) {
        out.push_back(
            {static_cast<int>(s.int64(0)),
             {s.text(1), s.text(2), s.text(3), s.text(4), s.text(5), s.text(6), s.text(7)}});
    }
    return out;
}

std::optional<SeriesPoints> RecordingReader::read(int series, TimePoint from, TimePoint to,
                                                  std::size_t maxPoints) {
    if (!isOpen()) {
        _error = QStringLiteral("No recording is open.");
        return std::nullopt;
    }
    const std::int64_t first = toMicros(from);
    const std::int64_t last = toMicros(to);
    Decimator decimator(first, last, maxPoints);
    // A reversed range is no error; it gives an empty result that is not marked as decimated.
    if (last < first) {
        return std::move(decimator).result();
    }
    // One read transaction, so the closed blocks and the one still filling agree.
    _db.exec("BEGIN");
    std::vector<Sample> block;
    bool sound = true;
    // The closed blocks come before the one still filling, because readings that are not thinned
    // leave the Decimator in the order they were added.
    for (Statement* statement : {&_blocks, &_openBlock}) {
        statement->bind(1, static_cast<std::int64_t>(series));
        statement->bind(2, first);
        statement->bind(3, last);
        int rc = SQLITE_ROW;
        while ((rc = statement->step()) == SQLITE_ROW) {
            block.clear();
            const std::int64_t count = statement->int64(1);
            // The count comes from the file; a negative one must be caught before the cast, which
            // would turn it into a huge size.
            if (count < 0 || !decodeBlock(statement->blob(2), statement->int64(0),
                                          static_cast<std::size_t>(count), block)) {
                sound = false;
                break;
            }
            for (const Sample& sample : block) {
                // Blocks at the edges of the range also hold readings outside it.
                if (sample.time >= first && sample.time <= last) {
                    decimator.add(sample);
                }
            }
        }
        // After a damaged block rc is still SQLITE_ROW, so sound is tested first to keep that case
        // for its own message below. The error text is taken before reset() and COMMIT, which can
        // replace it.
        if (sound && rc != SQLITE_DONE) {
            _error = _db.error();
            statement->reset();
            _db.exec("COMMIT");
            return std::nullopt;
        }
        // Resetting before the COMMIT matters: a statement still in the middle of its rows would
        // keep the read snapshot open.
        statement->reset();
        if (!sound) {
            break;
        }
    }
    _db.exec("COMMIT");
    if (!sound) {
        _error = QStringLiteral("A block of series %1 is damaged.").arg(series);
        return std::nullopt;
    }
    return std::move(decimator).result();
}

std::optional<std::vector<RecordedEvent>> RecordingReader::events(TimePoint from, TimePoint to,
                                                                  const QStringList& kinds,
                                                                  std::size_t limit) {
    if (!isOpen()) {
        _error = QStringLiteral("No recording is open.");
        return std::nullopt;
    }
    // The kinds are matched in a temporary list of their own rather than written into the
    // statement, so a kind is only ever a bound value.
    Statement s(_db,
                "SELECT id, time_us, kind, board, source, text FROM events WHERE time_us >= ?1 "
                "AND time_us <= ?2 AND (?3 = 0 OR kind IN (SELECT value FROM json_each(?4))) "
                "ORDER BY time_us, id LIMIT ?5");
    if (!s.valid()) {
        _error = _db.error();
        return std::nullopt;
    }
    // The kinds alarm and note become ["alarm","note"] with ?3 = 2. With no kinds ?3 is 0, which
    // makes the condition true for every row.
    const QString list = QString::fromUtf8(
        QJsonDocument(QJsonArray::fromStringList(kinds)).toJson(QJsonDocument::Compact));
    s.bind(1, toMicros(from));
    s.bind(2, toMicros(to));
    s.bind(3, static_cast<std::int64_t>(kinds.size()));
    s.bind(4, list);
    // A limit above the int64 range would turn negative in the cast, and SQLite takes a negative
    // LIMIT as no limit.
    s.bind(5, static_cast<std::int64_t>(
                  std::min<std::size_t>(limit, std::numeric_limits<std::int64_t>::max())));
    std::vector<RecordedEvent> out;
    int rc = SQLITE_ROW;
    while ((rc = s.step()) == SQLITE_ROW) {
        out.push_back(
            {s.int64(0), fromMicros(s.int64(1)), s.text(2), s.text(3), s.text(4), s.text(5)});
    }
    if (rc != SQLITE_DONE) {
        _error = _db.error();
        return std::nullopt;
    }
    return out;
}

std::optional<std::pair<TimePoint, TimePoint>> RecordingReader::timeSpan() {
    if (!isOpen()) {
        return std::nullopt;
    }
    Statement s(_db,
                "SELECT min(start_us), max(end_us) FROM (SELECT start_us, end_us FROM blocks "
                "UNION ALL SELECT start_us, end_us FROM open_blocks)");
    // An aggregate query gives one row even over empty tables, with nulls in it, so the null test
    // is what detects a recording without readings.
    if (s.step() != SQLITE_ROW || s.isNull(0)) {
        return std::nullopt;
    }
    return std::pair{fromMicros(s.int64(0)), fromMicros(s.int64(1))};
}

}  // namespace pravik::record
