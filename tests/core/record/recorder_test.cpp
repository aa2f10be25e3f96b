/*
 * Runs the recorder, the block codec, the reader, the CSV export and the retention rules against
 * real files in temporary folders. The usual path is addSeries, append, flush, then a
 * RecordingReader that opens the recorder's file by its path and is compared with what was sent.
 * The flush has to come before the reader, which sees only what is in the file. Times are mostly
 * made up, in microseconds, so that ranges and file contents can be worked out exactly; notices
 * and messages arrive through the event loop and are waited for. The last test kills a child
 * process and reads the file it left.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <signal.h>

#include <cmath>
#include <random>

#include "record/block_codec.h"
#include "record/export_csv.h"
#include "record/recorder.h"
#include "record/recording_reader.h"
#include "record/recording_schema.h"
#include "record/retention.h"
#include "support/csv_reader.h"
#include "support/log_capture.h"
#include "support/pty_board.h"

namespace pravik::record {
namespace recorder_test {
namespace {

using namespace std::chrono_literals;

TimePoint at(std::int64_t micros) {
    return fromMicros(micros);
}

// Only the location and the sensor vary; the sensor fills two neighbouring fields, and the unit is
// mbar even for a flow, which a later test relies on.
SeriesDescription describe(const QString& location, const QString& sensor) {
    return {QStringLiteral("ID-7"),
            QStringLiteral("/dev/ttyACM0"),
            QStringLiteral("Rig"),
            location,
            sensor,
            sensor,
            QStringLiteral("mbar")};
}

// A recorder writing into a temporary folder of its own.
class RecorderTest : public ::testing::Test {
  protected:
    // The subfolder does not exist yet. A test that puts files into it before the recorder starts
    // has to create it first.
    RecorderOptions options() const {
        return RecorderOptions(folder.filePath(QStringLiteral("recordings")));
    }

    // The last argument, 0, asks for the readings without decimation. A failed read is reported
    // with EXPECT, since ASSERT cannot be used in a function that returns a value, and gives an
    // empty vector.
    std::vector<Sample> readAll(RecordingReader& reader, int series) {
        auto points = reader.read(series, at(0), at(std::numeric_limits<std::int64_t>::max()), 0);
        EXPECT_TRUE(points) << reader.error().toStdString();
        return points ? points->points : std::vector<Sample>{};
    }

    // A member of the fixture, so it outlives the recorders and readers local to a test body: they
    // close their files before the folder is deleted.
    QTemporaryDir folder;
};

TEST(RecordBlockCodec, ReadingsComeBackExactlyAndCompact) {
    struct Case {
        const char* what;
        std::vector<Sample> samples;
        // The first byte of the block: the number of decimals that gives back all its values
        // exactly, or kRawDoubles. One form serves the whole block, so 0.5 beside a zero makes it
        // 1, and 1/3 makes raw doubles of the 2.5 next to it as well.
        std::uint8_t form;
    };
    const std::vector<Case> cases{
        {"three decimals", {{1000, 12.345}, {1100, 12.346}, {1250, -3.001}}, 3},
        {"whole numbers, time going back", {{5000, 4}, {4000, 7}, {9000, -2}}, 0},
        {"a negative zero is zero", {{0, -0.0}, {1, 0.5}}, 1},
        {"values beyond nine decimals stay doubles", {{0, 1.0 / 3.0}, {10, 2.5}}, kRawDoubles},
        {"huge values stay doubles", {{0, 1e300}}, kRawDoubles},
        {"one reading", {{77, 0.001}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t> bytes = encodeBlock(c.samples);
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes[0], c.form);
        std::vector<Sample> back;
        // The first time and the number of readings are handed to the decoder by the caller, so
        // both must be kept beside the bytes.
        ASSERT_TRUE(decodeBlock(bytes, c.samples.front().time, c.samples.size(), back));
        ASSERT_EQ(back.size(), c.samples.size());
        for (std::size_t i = 0; i < back.size(); ++i) {
            EXPECT_EQ(back[i].time, c.samples[i].time);
            // Compared without tolerance, as the codec must not lose a digit. Negative zero equals
            // zero here, so the loss of its sign passes.
            EXPECT_EQ(back[i].value, c.samples[i].value);
        }
    }
    // A 10 Hz series with three decimals and some noise packs into a few bytes a reading.
    std::vector<Sample> series;
    // A fixed seed gives the same sequence on each run, so the size checked below does not vary.
    std::mt19937 random(1);
    std::int64_t time = 1'700'000'000'000'000;
    double value = 20;
    for (int i = 0; i < 1024; ++i) {
        // Steps of 100 000 to 101 999 microseconds: near 10 Hz, but uneven, so the time
        // differences cost something too.
        time += 100'000 + static_cast<int>(random() % 2000);
        // A step of -0.100 to +0.099, for example 20 to 20.03 when the remainder is 130. Rounding
        // each time keeps the value the double nearest to a three-decimal number; without it, the
        // errors of the additions would pile up and the short form would no longer fit.
        value =
            std::round((value + (static_cast<double>(random() % 200) - 100) / 1000) * 1000) / 1000;
        series.push_back({time, value});
    }
    // The limit is 6144 bytes for 1024 readings; a 64-bit time and a double each would take 16384.
    EXPECT_LT(encodeBlock(series).size(), series.size() * 6);
}

TEST_F(RecorderTest, ARangeExportsAsCsvWithEveryReadingOrDecimated) {
    Recorder recorder(options());
    recorder.start();
    // The comma in the board's name makes the export quote the heading; unquoted, it would split
    // into two columns.
    const int pressure = recorder.addSeries({QStringLiteral("ID-7"), QStringLiteral("/dev/a"),
                                             QStringLiteral("Rig, left"), QStringLiteral("SC11"),
                                             QStringLiteral("Pressure"), QStringLiteral("Pressure"),
                                             QStringLiteral("mbar")});
    // No ID, no location and no unit: the heading leaves out the brackets for ID and unit, and the
    // empty location reads "Base".
    const int co2 = recorder.addSeries({{},
                                        QStringLiteral("/dev/b"),
                                        QStringLiteral("Old"),
                                        {},
                                        QStringLiteral("CO2"),
                                        QStringLiteral("CO2"),
                                        {}});
    const std::int64_t start = 1'800'000'000'000'000;  // 2027-01-15T08:00:00Z
    recorder.append(pressure, at(start), 12.345);
    recorder.append(co2, at(start), 400);
    recorder.append(pressure, at(start + 250'001), -0.5);
    recorder.append(co2, at(start + 900'000'000), 401);  // past the first stretch of the export
    recorder.append(pressure, at(start + 2'000'000'000), 1);  // after the range
    ASSERT_TRUE(recorder.flush());
    RecordingReader reader;
    ASSERT_TRUE(reader.open(recorder.path()));
    const QString path = folder.filePath(QStringLiteral("range.csv"));
    // exportCsv returns the error text, so an empty string is success. The 0 in the request asks
    // for all readings in the range.
    ASSERT_EQ(exportCsv(reader, {{pressure, co2}, at(start), at(start + 1'000'000'000), 0}, path),
              QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> rows = testing::readCsv(file.readAll(), QLatin1Char(','));
    // The header and three rows: the two readings at the start share one time and so one row, and
    // the reading at 2000 s lies beyond the range, which ends at 1000 s.
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0],
              (QStringList{"time", "elapsed s", "Rig, left (ID-7) · SC11 · Pressure [mbar]",
                           "Old · Base · CO2"}));
    EXPECT_EQ(rows[1], (QStringList{"2027-01-15T08:00:00.000000Z", "0.000000", "12.345", "400"}));
    // The CO2 series has no reading at this time, so its field stays empty; the value before it is
    // not carried on.
    EXPECT_EQ(rows[2], (QStringList{"2027-01-15T08:00:00.250001Z", "0.250001", "-0.5", ""}));
    EXPECT_EQ(rows[3], (QStringList{"2027-01-15T08:15:00.000000Z", "900.000000", "", "401"}));

    // Decimated: no more rows than asked for per series, the header as before.
    ASSERT_EQ(exportCsv(reader, {{pressure}, at(start), at(start + 1'000'000'000), 1}, path),
              QString());
    // An open QFile cannot be opened again, and the handle from before the export need not show
    // what is now at the path.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(testing::readCsv(file.readAll(), QLatin1Char(',')).size(), 2);
    // Cancelled after its first stretch: the file there before stays as it was.
    file.seek(0);
    // Holds the decimated file, which the cancelled export below must leave byte for byte.
    const QByteArray kept = file.readAll();
    std::vector<double> heard;
    EXPECT_EQ(exportCsv(reader, {{pressure, co2}, at(start), at(start + 1'000'000'000), 0}, path,
                        [&heard](double done) {
                            // Returning false cancels. That the list ends with one entry shows
                            // that the export stopped at once and did not ask again.
                            heard.push_back(done);
                            return false;
                        }),
              QString::fromLatin1(kExportCancelled));
    ASSERT_EQ(heard.size(), 1u);
    // The first stretch ends 600 s into the range of 1000 s, hence 0.6. The CO2 reading at 900 s
    // therefore lies in a later stretch.
    EXPECT_NEAR(heard[0], 0.6, 1e-6);
    file.close();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), kept);
    // A file that cannot be written says so and leaves nothing behind.
    const QString nowhere = folder.filePath(QStringLiteral("missing/range.csv"));
    // The export does not create the missing folder; it reports the failure through its return
    // value.
    EXPECT_FALSE(exportCsv(reader, {{pressure}, at(start), at(start + 1), 0}, nowhere).isEmpty());
    EXPECT_FALSE(QFile::exists(nowhere));
}

TEST(RecordBlockCodec, DamagedBytesAreRefused) {
    const std::vector<Sample> samples{{0, 1.5}, {100, 2.5}, {250, 3.5}};
    const std::vector<std::uint8_t> bytes = encodeBlock(samples);
    std::vector<Sample> out;
    // One byte short: the last reading cannot be completed.
    const std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
    EXPECT_FALSE(decodeBlock(cut, 0, 3, out));
    EXPECT_FALSE(decodeBlock(bytes, 0, 4, out)) << "fewer readings than the row says";
    EXPECT_FALSE(decodeBlock(bytes, 0, 2, out)) << "bytes left over";
    std::vector<std::uint8_t> unknownForm = bytes;
    unknownForm[0] = 42;
    EXPECT_FALSE(decodeBlock(unknownForm, 0, 3, out));
    // The same vector went through all four refusals, so a decoder that left readings behind
    // before failing would show here.
    EXPECT_TRUE(out.empty());
}

TEST_F(RecorderTest, EveryReadingAndEventIsReadBackWhileRecordingAndAfter) {
    Recorder recorder(options());
    recorder.start();
    ASSERT_TRUE(recorder.isRecording());
    const int pressure = recorder.addSeries(describe(QString(), QStringLiteral("Pressure")));
    const int flow = recorder.addSeries(describe(QStringLiteral("SC1"), QStringLiteral("Flow")));
    // More than a block's worth, so closed blocks and the one still filling are both read.
    std::vector<Sample> sentPressure;
    std::vector<Sample> sentFlow;
    for (int i = 0; i < 2500; ++i) {
        // Pressure runs from 1.0 s to 3.499 s in steps of 1 ms and flow half a millisecond behind
        // it, so the two series never share a time and a mix-up would be noticed.
        const Sample p{1'000'000 + i * 1000, i * 0.25};
        const Sample f{1'000'500 + i * 1000, -i * 0.001};
        recorder.append(pressure, at(p.time), p.value);
        recorder.append(flow, at(f.time), f.value);
        sentPressure.push_back(p);
        sentFlow.push_back(f);
    }
    // The quotes and the semicolon must come back as they are, so the text may not become part of
    // an SQL statement.
    recorder.addEvent({at(1'500'000), event::kNote, {}, {}, QStringLiteral("valve 'A'; DROP")});
    recorder.addEvent({at(2'000'000), event::kCommand, QStringLiteral("ID-7"),
                       QStringLiteral("page"), QStringLiteral("SC11PV120")});
    recorder.addEvent({at(9'000'000), event::kNote, {}, {}, QStringLiteral("late")});
    ASSERT_TRUE(recorder.flush());
    const QString path = recorder.path();

    // Held by pointer so that it can be closed before the recorder stops, further down.
    auto reader = std::make_unique<RecordingReader>();
    ASSERT_TRUE(reader->open(path)) << reader->error().toStdString();
    const std::vector<RecordedSeries> series = reader->series();
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[1].description.location, QStringLiteral("SC1"));
    EXPECT_EQ(series[1].description.unit, QStringLiteral("mbar"));
    // The numbers addSeries returned also name the series in the reader.
    EXPECT_EQ(readAll(*reader, pressure), sentPressure);
    EXPECT_EQ(readAll(*reader, flow), sentFlow);

    // Both ends of a range are in it.
    auto middle = reader->read(pressure, at(1'010'000), at(1'012'000), 0);
    ASSERT_TRUE(middle);
    // 1 010 000 is the time of reading 10 (1 000 000 + 10 * 1000) and 1 012 000 that of reading
    // 12.
    EXPECT_EQ(middle->points,
              (std::vector<Sample>{sentPressure[10], sentPressure[11], sentPressure[12]}));

    // Two filters at once: the command at 2 s falls out by its kind, the late note at 9 s by its
    // time.
    auto notes = reader->events(at(0), at(5'000'000), {QString::fromLatin1(event::kNote)}, 100);
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->size(), 1u);
    EXPECT_EQ(notes->front().text, QStringLiteral("valve 'A'; DROP"));
    // An empty list of kinds means no filter by kind. Events come in order of time, so the command
    // is at index 1.
    auto all = reader->events(at(0), at(10'000'000), {}, 100);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    EXPECT_EQ((*all)[1].source, QStringLiteral("page"));
    EXPECT_EQ((*all)[1].board, QStringLiteral("ID-7"));
    auto limited = reader->events(at(0), at(10'000'000), {}, 2);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 2u);
    // A kind is compared as a plain value: this one matches no event, and the query still
    // succeeds.
    auto strange = reader->events(at(0), at(10'000'000), {QStringLiteral("\") OR 1=1 --")}, 10);
    ASSERT_TRUE(strange);
    EXPECT_TRUE(strange->empty());

    // SQLite removes the write-ahead file when the last connection closes. A reader still open
    // here would keep it in place, and the check after the stop would fail.
    reader.reset();
    // A stopped recording is one file with every reading in closed blocks.
    recorder.stop();
    EXPECT_FALSE(QFile::exists(walPath(path)));
    RecordingReader closed;
    ASSERT_TRUE(closed.open(path));
    EXPECT_EQ(readAll(closed, flow), sentFlow);
    // The span covers all series: it begins with the first pressure reading and ends with the last
    // flow reading, at 3 499 500. The note at 9 s does not stretch it.
    const auto span = closed.timeSpan();
    ASSERT_TRUE(span);
    EXPECT_EQ(toMicros(span->first), 1'000'000);
    EXPECT_EQ(toMicros(span->second), sentFlow.back().time);
}

TEST_F(RecorderTest, DecimatedRangesKeepEveryPeakAndStayWithinTheAsk) {
    Recorder recorder(options());
    recorder.start();
    const int series = recorder.addSeries(describe(QString(), QStringLiteral("Pressure")));
    // 20 000 readings 10 ms apart, from 0 to 199.99 s, with values from 0 to 9.99. The two
    // outliers below lie outside these values, so the minimum and the maximum are each a single
    // known reading.
    std::mt19937 random(7);
    std::vector<Sample> sent;
    for (int i = 0; i < 20'000; ++i) {
        double value = static_cast<double>(random() % 1000) / 100;
        if (i == 12'345) {
            value = 99;  // a spike of one reading
        }
        if (i == 4'321) {
            value = -50;
        }
        sent.push_back({i * 10'000LL, value});
        recorder.append(series, at(sent.back().time), value);
    }
    ASSERT_TRUE(recorder.flush());
    RecordingReader reader;
    ASSERT_TRUE(reader.open(recorder.path()));

    struct Case {
        std::int64_t from;
        std::int64_t to;
        std::size_t maxPoints;
    };
    // All four ranges hold both outliers, at 43.21 s and 123.45 s. The limits include an odd
    // number, which does not divide into pairs of low and high, and 1, which has no room for a
    // pair.
    for (const Case& c : {Case{0, 199'990'000, 2000}, Case{0, 199'990'000, 101},
                          Case{40'000'000, 130'000'000, 500}, Case{0, 199'990'000, 1}}) {
        SCOPED_TRACE(c.maxPoints);
        auto points = reader.read(series, at(c.from), at(c.to), c.maxPoints);
        ASSERT_TRUE(points);
        EXPECT_TRUE(points->decimated);
        EXPECT_LE(points->points.size(), c.maxPoints);
        // Returning too little would also be wrong: at least half of the limit must be used. For a
        // limit of 1 the half is 0 and this checks nothing.
        EXPECT_GE(points->points.size(), c.maxPoints / 2);
        std::vector<Sample> inRange;
        for (const Sample& s : sent) {
            if (s.time >= c.from && s.time <= c.to) {
                inRange.push_back(s);
            }
        }
        // Each point is a reading that was sent, in time order, and the range's extremes are
        // among them.
        for (std::size_t i = 0; i < points->points.size(); ++i) {
            const Sample& p = points->points[i];
            EXPECT_NE(std::find(inRange.begin(), inRange.end(), p), inRange.end());
            if (i > 0) {
                // Strictly later, so a reading that is both the low and the high of its stretch
                // may not appear twice.
                EXPECT_LT(points->points[i - 1].time, p.time);
            }
        }
        // A single point cannot be both extremes.
        if (c.maxPoints >= 2) {
            const auto [low, high] = std::minmax_element(
                inRange.begin(), inRange.end(),
                [](const Sample& a, const Sample& b) { return a.value < b.value; });
            EXPECT_NE(std::find(points->points.begin(), points->points.end(), *low),
                      points->points.end());
            EXPECT_NE(std::find(points->points.begin(), points->points.end(), *high),
                      points->points.end());
        }
    }
    // Fewer readings than asked for: the readings themselves.
    auto few = reader.read(series, at(0), at(990'000), 2000);
    ASSERT_TRUE(few);
    EXPECT_FALSE(few->decimated);
    // The end is included, so 0 to 990 000 in steps of 10 000 makes 100 readings.
    EXPECT_EQ(few->points, std::vector<Sample>(sent.begin(), sent.begin() + 100));
    // Starts long after the last reading at 199.99 s. An empty range, like the unknown series
    // below, is an empty result and not an error.
    auto none = reader.read(series, at(500'000'000), at(600'000'000), 2000);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->points.empty());
    auto unknown = reader.read(series + 5, at(0), at(990'000), 2000);
    ASSERT_TRUE(unknown);
    EXPECT_TRUE(unknown->points.empty());
}

TEST_F(RecorderTest, AFullDiskStopsTheRecordingWithANotice) {
    RecorderOptions small = options();
    // Caps the database at 40 pages, so it runs full after a short while whatever room the real
    // disk has.
    small.maxPageCount = 40;
    Recorder recorder(small);
    // The spies are connected before the start so that no signal is missed.
    QSignalSpy notices(&recorder, &Recorder::notice);
    QSignalSpy changes(&recorder, &Recorder::recordingChanged);
    recorder.start();
    const int series = recorder.addSeries(describe(QString(), QStringLiteral("Pressure")));
    recorder.append(series, at(0), 0.5);
    // Commits the first reading while there is still room; it is the one that must survive at the
    // end.
    ASSERT_TRUE(recorder.flush());
    std::mt19937 random(3);
    for (int i = 1; i < 200'000 && recorder.isRecording(); ++i) {
        // Random 32-bit numbers leave the codec little to shorten, so the file fills quickly.
        recorder.append(series, at(i * 1000LL), static_cast<double>(random()));
        if (i % 10'000 == 0) {
            // This loop would otherwise keep the event loop from running, and signals queued for
            // this thread would wait until it ends.
            QCoreApplication::processEvents();
        }
    }
    ASSERT_TRUE(testing::waitUntil([&] { return !notices.isEmpty(); }));
    EXPECT_TRUE(notices.front().front().toString().startsWith(
        QStringLiteral("Recording stopped: the disk is full")))
        << notices.front().front().toString().toStdString();
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_EQ(changes.back().front().toBool(), false);
    // Appending goes on costing nothing, and the file keeps what was committed.
    recorder.append(series, at(1), 1);
    const QString path =
        QDir(small.folder).entryList({QStringLiteral("recording-*.sqlite")}).value(0);
    recorder.stop();
    RecordingReader reader;
    ASSERT_TRUE(reader.open(QDir(small.folder).filePath(path))) << reader.error().toStdString();
    EXPECT_EQ(reader.series().size(), 1u);
    // Reads time 0 only, because how many of the random readings were committed before the file
    // was full is not fixed.
    auto kept = reader.read(series, at(0), at(0), 0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->points, (std::vector<Sample>{{0, 0.5}}));
}

TEST_F(RecorderTest, ADamagedRecordingIsSetAsideAndANewOneBegun) {
    const QString recordings = options().folder;
    ASSERT_TRUE(QDir().mkpath(recordings));
    const QString broken =
        QDir(recordings).filePath(QStringLiteral("recording-2026-12-01T10-00-00Z.sqlite"));
    {
        QFile file(broken);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Long enough for a database, but without the header SQLite looks for.
        file.write(QByteArray(8192, 'x'));
    }
    RecordingReader unreadable;
    EXPECT_FALSE(unreadable.open(broken));
    EXPECT_FALSE(unreadable.error().isEmpty());

    Recorder recorder(options());
    QSignalSpy messages(&recorder, &Recorder::message);
    recorder.start();
    ASSERT_TRUE(testing::waitUntil([&] { return !messages.isEmpty(); }));
    // The new name keeps the old one and puts "damaged" before the suffix, so the file can still
    // be recognised.
    EXPECT_EQ(messages.front().front().toString(),
              QStringLiteral("The recording recording-2026-12-01T10-00-00Z.sqlite is damaged and "
                             "is set aside as recording-2026-12-01T10-00-00Z.damaged.sqlite."));
    EXPECT_FALSE(QFile::exists(broken));
    EXPECT_TRUE(QFile::exists(
        QDir(recordings)
            .filePath(QStringLiteral("recording-2026-12-01T10-00-00Z.damaged.sqlite"))));
    const int series = recorder.addSeries(describe(QString(), QStringLiteral("Pressure")));
    recorder.append(series, at(5), 1.25);
    ASSERT_TRUE(recorder.flush());
    RecordingReader reader;
    ASSERT_TRUE(reader.open(recorder.path()));
    EXPECT_EQ(readAll(reader, series), (std::vector<Sample>{{5, 1.25}}));
}

TEST(RecordRetention, TheOldestGoFirstAndTheOneInUseNever) {
    // A fixed time, so the ages do not depend on the day the test runs.
    const QDateTime now =
        QDateTime::fromString(QStringLiteral("2027-01-31T12:00:00Z"), Qt::ISODate);
    const auto file = [&](const char* name, int daysAgo, std::int64_t megabytes) {
        return RecordingFile{QString::fromLatin1(name), megabytes << 20, now.addDays(-daysAgo)};
    };
    struct Case {
        const char* what;
        RetentionLimits limits;
        QString current;
        QStringList victims;
    };
    // Out of order on purpose, so the function has to sort by age itself. Together they take 700
    // MB.
    const std::vector<RecordingFile> files{file("d", 1, 300), file("a", 40, 100),
                                           file("c", 10, 200), file("b", 31, 100)};
    // With a limit of 450 MB, dropping a, b and c in turn leaves 600, 500 and then 300, where it
    // stops. In "both", a and b go by age, and the 500 left is still above 400, so c goes as well.
    const std::vector<Case> cases{
        {"by age", {30, std::int64_t{1} << 40}, "d", {"a", "b"}},
        {"by size, oldest first", {365, std::int64_t{450} << 20}, "d", {"a", "b", "c"}},
        {"both", {30, std::int64_t{400} << 20}, "d", {"a", "b", "c"}},
        {"the one in use stays although it is old", {30, std::int64_t{1} << 40}, "a", {"b"}},
        {"the one in use stays although it alone is too big", {365, 1}, "d", {"a", "b", "c"}},
        {"within the limits", {365, std::int64_t{1} << 40}, "d", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(retentionVictims(files, now, c.limits, c.current), c.victims);
    }
}

TEST(RecordRetention, DeletesFilesWithTheirCompanionsAndSaysSo) {
    QTemporaryDir folder;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto make = [&](const QString& name, int daysAgo) {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1000, 'r'));
        // The bytes must be written before the time is set; a write left until the file closes
        // would set the modification time back to now.
        file.flush();
        file.setFileTime(now.addDays(-daysAgo), QFileDevice::FileModificationTime);
        return file.fileName();
    };
    const QString old = make(QStringLiteral("recording-old.sqlite"), 40);
    const QString oldWal = make(QStringLiteral("recording-old.sqlite-wal"), 40);
    // Older than the file that is deleted, so only its being in use saves it.
    const QString current = make(QStringLiteral("recording-current.sqlite"), 50);
    const QString recent = make(QStringLiteral("recording-recent.sqlite"), 2);
    const QString other = make(QStringLiteral("notes.txt"), 400);
    testing::LogCapture log;
    // 1 << 30 bytes is far more than these small files take, so age alone decides.
    const QStringList deleted = applyRetention(folder.path(), {30, 1 << 30}, current, now);
    // The list names the recording only, although its write-ahead file is deleted with it.
    EXPECT_EQ(deleted, QStringList{old});
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(oldWal));
    EXPECT_TRUE(QFile::exists(current));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(other));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Deleted the recording recording-old.sqlite: older than 30 days.")));
}

TEST(RecordRetention, TheRecorderAppliesItAtStart) {
    QTemporaryDir folder;
    const QString recordings = folder.filePath(QStringLiteral("recordings"));
    ASSERT_TRUE(QDir().mkpath(recordings));
    QFile old(QDir(recordings).filePath(QStringLiteral("recording-2020-01-01T00-00-00Z.sqlite")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("x");
    old.flush();
    old.setFileTime(QDateTime::currentDateTimeUtc().addDays(-31),
                    QFileDevice::FileModificationTime);
    old.close();
    // Old, and damaged too: the check of the previous recording must not keep it alive.
    Recorder recorder{RecorderOptions(recordings)};
    recorder.start();
    // The pattern would also match the file set aside under its "damaged" name, so the wait ends
    // only when it is really deleted, not merely renamed.
    ASSERT_TRUE(testing::waitUntil(
        [&] { return QDir(recordings).entryList({QStringLiteral("*2020-01-01*")}).isEmpty(); }));
}

// The recorder in a child process killed mid-stream: the file opens, holds every reading up to
// at most a second before the end, each once and in order.
TEST(RecordCrash, KilledMidStreamTheFileOpensAndLosesAtMostTheLastSecond) {
    QTemporaryDir folder;
    QProcess helper;
    // Errors of the helper show up in the test's own output, while its standard output stays
    // readable here.
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The helper must be built into the same folder as the test program.
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/record_kill_helper"),
                 {folder.path()});
    ASSERT_TRUE(helper.waitForStarted());
    QString path;
    std::int64_t firstSeen = 0;
    std::int64_t lastSeen = 0;
    QByteArray pending;
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            // Output arrives in pieces that can end in the middle of a line; the rest stays in
            // pending until its newline comes.
            pending += helper.readAllStandardOutput();
            while (pending.contains('\n')) {
                const qsizetype end = pending.indexOf('\n');
                const QByteArray line = pending.left(end);
                const QList<QByteArray> words = line.split(' ');
                pending.remove(0, end + 1);
                if (words.value(0) == "recording") {
                    // "recording " is ten characters. Taking the rest of the line, not the second
                    // word, keeps a path with spaces whole.
                    path = QString::fromLocal8Bit(line.mid(10));
                } else if (words.value(0) == "appended") {
                    lastSeen = words.value(1).toLongLong();
                    firstSeen = firstSeen == 0 ? lastSeen : firstSeen;
                }
            }
            // Long enough for blocks to close and the open ones to be written several times.
            return firstSeen != 0 && lastSeen - firstSeen > 3'000'000;
        },
        20'000));
    ::kill(static_cast<pid_t>(helper.processId()), SIGKILL);
    // Waits until the process is gone, so nothing writes to the file any more. SIGKILL gave it no
    // chance to close the recording, so the reader has to open it as it was left.
    ASSERT_TRUE(helper.waitForFinished());
    ASSERT_FALSE(path.isEmpty());

    RecordingReader reader;
    ASSERT_TRUE(reader.open(path)) << reader.error().toStdString();
    ASSERT_EQ(reader.series().size(), 2u);
    std::int64_t newest = 0;
    for (int series = 0; series < 2; ++series) {
        auto points = reader.read(series, at(0), at(std::numeric_limits<std::int64_t>::max()), 0);
        ASSERT_TRUE(points);
        ASSERT_FALSE(points->points.empty());
        // Series 0 took the even numbers, series 1 the odd ones, in chunks of four.
        for (std::size_t i = 0; i < points->points.size(); ++i) {
            // For i = 3 this gives 4 * 1 + 2 * 1 = 6 in series 0 and 7 in series 1. As the value
            // follows from the position, a reading lost, doubled or swapped anywhere before the
            // end shifts the rest and fails.
            const double expected = static_cast<double>(4 * (i / 2) + 2 * (i % 2) + series);
            ASSERT_EQ(points->points[i].value, expected) << "reading " << i << " of " << series;
        }
        newest = std::max(newest, points->points.back().time);
    }
    // lastSeen is the last report read before the kill. The helper may have appended a little more
    // after it, which can only make newest later.
    EXPECT_GE(newest, lastSeen - 1'000'000) << "lost more than the last second";
}

}  // namespace
}  // namespace recorder_test
}  // namespace pravik::record
