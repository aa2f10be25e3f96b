/*
 * Checks how device readings become a CSV log, from the text rules for single cells up to whole
 * runs. A run test puts readings into a model, starts the logger and moves a virtual clock whose
 * ticks write the rows, then compares the file, the messages shown and the open descriptors. Order
 * matters: sensors chosen before the start become the columns, and a stopped run keeps its file
 * open until its next tick or the next start. Small helpers bring about refused writes, scripted
 * answers and an open() that blocks.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "logging/csv_logger.h"
#include "platform/prompter.h"
#include "support/connected_model.h"
#include "support/csv_reader.h"
#include "support/log_capture.h"
#include "support/qt_printers.h"

namespace pravik {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::LogCapture;
using testing::PtyBoard;
using testing::readCsv;

// In the log this sensor is headed LiquidFlowRate with the unit µl/min, and kPressure is headed
// Pressure with mbar. The expected header lines below rest on these names and units.
constexpr Gen2Sensor kFlow = Gen2Sensor::liquidFlow;
constexpr Gen2Sensor kPressure = Gen2Sensor::pressure;
const QString kFileInUseText = QStringLiteral(
    "The log file couldn't be opened for writing. It may be open in another program (e.g. "
    "Excel) or write-protected. Please close it and try again.");

// The separator is swapped only when the whole text is one number: "-0.50" becomes "-0,50", while
// "1.2.3" and "v1.2" keep their dots. Placeholders such as "N/A" and an empty text pass through
// unchanged.
TEST(CsvTextTest, FormatNumberUsesTheDecimalSeparatorOnNumbersOnly) {
    struct Case {
        const char* text;
        const char* separator;
        const char* expected;
    };
    const Case cases[] = {
        {"12.34", ",", "12,34"}, {"-0.50", ",", "-0,50"}, {"12.34", ".", "12.34"},
        {"7", ",", "7"},         {"N/A", ",", "N/A"},     {"NaN", ",", "NaN"},
        {"1.2.3", ",", "1.2.3"}, {"v1.2", ",", "v1.2"},   {"", ",", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::formatNumber(QString::fromUtf8(c.text), QString::fromUtf8(c.separator)),
                  QString::fromUtf8(c.expected))
            << c.text << " with " << c.separator;
    }
}

// A cell is quoted when it holds the delimiter in use, a quote, a line feed or a carriage return,
// and quotes inside it are doubled. The same "12,34" stays bare with ";" but becomes "\"12,34\""
// with ",", so the decision depends on the delimiter and not on the text alone.
TEST(CsvTextTest, CellQuotesOnlyWhatAReaderWouldSplit) {
    struct Case {
        const char* text;
        const char* delimiter;
        const char* expected;
    };
    const Case cases[] = {
        {"Pump A - LiquidFlowRate", ";", "Pump A - LiquidFlowRate"},
        {"12,34", ";", "12,34"},
        {"12,34", ",", "\"12,34\""},
        {"a;b", ";", "\"a;b\""},
        {"a\tb", "\t", "\"a\tb\""},
        {"a\tb", ";", "a\tb"},
        {"Pump \"A\"", ";", "\"Pump \"\"A\"\"\""},
        {"two\nlines", ";", "\"two\nlines\""},
        {"cr\rhere", ";", "\"cr\rhere\""},
        {"", ";", ""},
        {"\xC2\xB5l/min", ";", "\xC2\xB5l/min"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(csv::cell(QString::fromUtf8(c.text), QString::fromUtf8(c.delimiter)),
                  QString::fromUtf8(c.expected))
            << c.text;
    }
    // Cells are quoted before they are joined, so the comma inside "12,34" does not add a fourth
    // column.
    EXPECT_EQ(csv::joinCells({"1", "12,34", "x"}, ","), "1,\"12,34\",x");
    // An empty cell still gets its delimiter. Without it the units line would have fewer cells
    // than the header whenever a sensor has no unit.
    EXPECT_EQ(csv::joinCells({"#", ""}, ";"), "#;");
}

TEST(CsvLoggerPathTest, TheDefaultIsLogDataInTheDocumentsFolderUnlessAPathIsSet) {
    // Declared ahead of the model, so the virtual clock is in place before the model is built and
    // is still there while the model is destroyed.
    ScopedVirtualClock time;
    DeviceModel model;
    model.csvLogger().initializeDefaultFilePath();
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(model.csvLogger().filePath(), documents + "/log_data.csv");

    model.csvLogger().setFilePath("/data/mine.csv");
    // The second call must not replace a path that is already set, otherwise the user's choice
    // would be lost to the default.
    model.csvLogger().initializeDefaultFilePath();
    EXPECT_EQ(model.csvLogger().filePath(), "/data/mine.csv");
    EXPECT_EQ(CsvLogger::pathInFolder("/data/runs"), "/data/runs/log_data.csv");
}

// Stands in for the user. Neither coroutine awaits anything, and a QCoro task starts running when
// it is called, so the answer is ready at once and the caller never has to wait for an event loop.
// Requests are kept in the order they came, so a test can check both their text and that none was
// made.
class ScriptedPrompter final : public Prompter {
  public:
    // Read when the question is asked, so a test can change it between two starts. The default
    // lets an overwrite go ahead.
    bool answer = true;
    QList<PromptRequest> questions;
    QList<NoticeRequest> notices;
    QCoro::Task<bool> confirm(PromptRequest request) override {
        questions.append(request);
        co_return answer;
    }
    QCoro::Task<> showNotice(NoticeRequest notice) override {
        notices.append(notice);
        co_return;
    }
};

// Lowers the largest file this process may write, so a write fails the way it does on a full
// disk: the file system refuses the bytes.
class FileSizeLimit {
  public:
    // Only the soft limit is lowered. The hard limit stays as it was, which is what lets the
    // destructor raise the soft one again without privileges.
    explicit FileSizeLimit(rlim_t bytes) {
        _set = ::getrlimit(RLIMIT_FSIZE, &_previous) == 0;
        rlimit limit = _previous;
        limit.rlim_cur = bytes;
        // The stored result comes first in the condition, so no new limit is applied when the old
        // one could not be read.
        _set = _set && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        // Otherwise the process is killed instead of seeing the write fail.
        _previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    }
    // The limit is lifted before the signal handler is put back. The other way round there would
    // be a moment in which a write beyond the limit kills the process.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &_previous);
        std::signal(SIGXFSZ, _previousHandler);
    }
    // A copy would restore the old limit when it is destroyed, while the first object is still
    // meant to hold it down.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // Has to be asserted before the write under test: without the limit the write would succeed
    // and the test would be checking something else.
    [[nodiscard]] bool set() const { return _set; }

  private:
    rlimit _previous{};
    bool _set = false;
    void (*_previousHandler)(int) = nullptr;
};

// A generation-2 board identified on a real pseudo-terminal, the model on virtual time, and a
// prompter that answers at once, so a start has finished when start() returns.
class CsvLoggerTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Start time, sample rate, an empty line, the column names and the units. The first data row
    // is therefore at index 5.
    static constexpr int kPreambleLines = 5;

    // A fatal assertion here keeps the test body from running, so tests may rely on an identified
    // board. The prompter is set before any start because without one an existing file is never
    // overwritten.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(connect(gen2));
        receive(port(), "Tessaro v2.7\r\n");
        ASSERT_NE(model.deviceInfoFor(port()), nullptr);
        model.csvLogger().setPrompter(&prompter);
        // Drops whatever connecting the board has shown, so a test counts only the messages of its
        // own run.
        snackBars.clear();
    }

    [[nodiscard]] const QString& port() const { return gen2.path(); }
    [[nodiscard]] QString file(const QString& name = QStringLiteral("log.csv")) const {
        return dir.filePath(name);
    }
    CsvLogger& logger() { return model.csvLogger(); }

    // Presses "Start Logging"; true when the start ran to its end.
    bool start(const QString& path, const QString& rate = QStringLiteral("1")) {
        // Shared with the continuation, which may outlive this call if the start does not finish
        // in time. A reference to a local would then point into a stack frame that is gone. The
        // result is also true for a start that was refused, so tests look at isLogging() to learn
        // whether a run began.
        auto done = std::make_shared<bool>(false);
        logger().start(path, rate).then([done] { *done = true; });
        return *done;
    }
    // Rounded instead of cut off, so 4.999 s is 4999 ms even if the product comes out slightly
    // below it. The tests that stop one millisecond before a tick depend on this.
    void seconds(double s) { time.clock.advance(Millis{std::lround(s * 1000)}); }
    // The reading carries the current virtual time, so its age in a row follows from how far the
    // clock was moved afterwards.
    void addReading(Gen2Sensor sensor, double value) {
        gen2Of(model, port()).addReading(sensor, TimeSeriesReading(Clock::instance().now(), value));
    }

    static QByteArray read(const QString& path) {
        // A file that cannot be opened and an empty one both give an empty array. A test that must
        // tell them apart has to check for existence as well.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    static QStringList lines(const QString& path) {
        QStringList all = QString::fromUtf8(read(path)).split('\n');
        // Splitting "a\nb\n" gives "a", "b" and an empty last part, which is no line of the file.
        // Only that one is dropped, so the empty line inside the preamble stays and the line
        // indexes hold.
        if (!all.isEmpty() && all.last().isEmpty()) {
            all.removeLast();
        }
        return all;
    }
    // The data rows, after the preamble and the two header lines.
    static QStringList rows(const QString& path) { return lines(path).mid(kPreambleLines); }
    // The file's records as a spreadsheet reads them with the delimiter.
    static QList<QStringList> records(const QString& path, const QString& delimiter) {
        // Takes the first character of the delimiter, which must therefore not be empty.
        return readCsv(read(path), delimiter.at(0));
    }
    // How many descriptors of this process refer to the file: closing it must bring this to 0.
    static int openHandles(const QString& path) {
        // The links under /proc/self/fd hold resolved absolute paths, so the path is resolved as
        // well before comparing. The file has to exist: for a missing one canonicalFilePath() is
        // empty and matches no open file.
        const std::filesystem::path target = QFileInfo(path).canonicalFilePath().toStdString();
        int count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            // With the error argument an entry that can no longer be read gives an empty path and
            // counts as 0, where the other overload would throw and end the test.
            count += std::filesystem::read_symlink(fd.path(), error) == target ? 1 : 0;
        }
        return count;
    }

    QTemporaryDir dir;
    PtyBoard gen2;
    ScriptedPrompter prompter;
};

// Two readings, two ticks, two rows. The last second after stop() lets the run reach its closing
// tick, and the expected bytes show that this tick writes no third row.
TEST_F(CsvLoggerTest, WritesTheKnownFileByteForByte) {
    model.renameDevice(port(), "Pump A");
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 12.34);
    // Taken right before the start. The virtual clock does not move by itself, so this is the time
    // the file's first line must show.
    const TimePoint startedAt = Clock::instance().now();
    ASSERT_TRUE(start(file()));
    EXPECT_TRUE(model.csvLogger().isLogging());
    EXPECT_TRUE(prompter.questions.isEmpty());
    seconds(1);
    addReading(kFlow, 12.41);
    seconds(1);
    logger().stop();
    seconds(1);

    const QByteArray bytes = read(file());
    const qsizetype firstLineEnd = bytes.indexOf('\n');
    // Only the first line depends on the time, so it is matched by pattern and the rest of the
    // file is compared literally.
    const auto started =
        QRegularExpression(R"(^Logging Start Time:;(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)$)")
            .match(QString::fromUtf8(bytes.left(firstLineEnd)));
    ASSERT_TRUE(started.hasMatch()) << bytes.left(firstLineEnd).toStdString();
    // The file holds whole seconds. Dividing by 1000 and multiplying again cuts the milliseconds
    // off, for example 5123 to 5000, so both sides have the same precision.
    EXPECT_EQ(QDateTime::fromString(started.captured(1), "yyyy-MM-dd HH:mm:ss").toMSecsSinceEpoch(),
              toMSecsSinceEpoch(startedAt) / 1000 * 1000);
    // "µ" is two bytes; no byte order mark, no carriage returns.
    EXPECT_EQ(bytes.mid(firstLineEnd),
              QByteArray("\nSample Rate:;1;samples/second\n\nLine Number;Pump A - LiquidFlowRate\n"
                         "#;\xC2\xB5l/min\n1;12,34\n2;12,41\n"));
}

// Reads the log with Python's csv module, so quoting is judged by a reader that shares no code
// with the logger. With "," as both delimiter and decimal separator, the name and the value each
// need their quotes. python3 has to be on the path.
TEST_F(CsvLoggerTest, CellsHoldingTheDelimiterOrQuotesReadBackIntact) {
    model.preferences().setCsvDelimiter(",");
    model.preferences().setDecimalSeparator(",");
    model.renameDevice(port(), "Pump \"A\", left");
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 12.34);
    ASSERT_TRUE(start(file()));
    seconds(1);
    logger().stop();
    seconds(1);

    QProcess python;
    // An empty newline argument leaves line ends untouched, so the csv module sees them as they
    // are in the file. JSON carries the cells back without a second round of CSV rules.
    python.start("python3", {"-c",
                             "import csv, json, sys\n"
                             "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                             "    print(json.dumps(list(csv.reader(f))))\n",
                             file()});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QList<QStringList> parsed;
    for (const auto& row : QJsonDocument::fromJson(python.readAllStandardOutput()).array()) {
        parsed << row.toVariant().toStringList();
    }
    // Five preamble records and one row. The empty line counts too: the Python reader returns it
    // as a record without cells, which is the {} below.
    ASSERT_EQ(parsed.size(), 6);
    // Only the label is compared, as the cell beside it holds the start time.
    EXPECT_EQ(parsed[0].value(0), "Logging Start Time:");
    EXPECT_EQ(parsed.mid(1),
              (QList<QStringList>{{"Sample Rate:", "1", "samples/second"},
                                  {},
                                  {"Line Number", "Pump \"A\", left - LiquidFlowRate"},
                                  {"#", "µl/min"},
                                  {"1", "12,34"}}));
}

// With no sensor chosen the run still has a second column, so "1;" has as many cells as the
// header. A sensor ticked later does not take over that column even though it has a reading.
TEST_F(CsvLoggerTest, ARunWithoutSensorsKeepsItsPlaceholderColumnFilled) {
    ASSERT_TRUE(start(file()));
    EXPECT_EQ(lines(file()).mid(3), (QStringList{"Line Number;No sensors available", "#;"}));
    seconds(1);
    // Ticked during the run: told, not added.
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 12.5);
    seconds(1);
    EXPECT_EQ(rows(file()), (QStringList{"1;", "2;"}));
    // The line number is that of the row to come: after rows 1 and 2 it is 3.
    EXPECT_EQ(logger().lineNumber(), 3);
}

// Selection decides about a column and charting does not. The expected columns follow the order of
// selection here: the generation-2 pressure first, then SC12, the base and SE11. In the header
// SC12 is written as "SC1 Ch2" and the empty location as "Base".
TEST_F(CsvLoggerTest, Gen3ColumnsAreTheSelectedSensorsWhetherChartedOrNot) {
    PtyBoard gen3;
    ASSERT_TRUE(connect(gen3));
    receive(gen3.path(), "Tessaro v3.2\r\n");
    ASSERT_TRUE(boardOf(model, gen3.path()).isGen3());
    const QString g3 = gen3.path();
    auto gen3Reading = [&](const char* location, SensorType sensor, double value) {
        gen3Of(model, g3).addReading(Location(location), sensor,
                                     TimeSeriesReading(Clock::instance().now(), value));
    };
    // Without a custom name a board is listed under its port.
    model.renameDevice(port(), "");
    gen2Of(model, port()).storeSensorOn(kPressure, true);
    addReading(kPressure, 1.5);
    gen3Of(model, g3).storeSensorSelected(Location("SC12"), SensorType::pressure, true);
    gen3Reading("SC12", SensorType::pressure, 2.5);
    // Selected but never given a reading, so its cell is "N/A".
    gen3Of(model, g3).storeSensorSelected(Location(), SensorType::co2, true);
    gen3Of(model, g3).storeSensorSelected(Location("SE11"), SensorType::voc, true);
    // A reading that is not a number is still a reading: the cell says "NaN", which keeps it apart
    // from a sensor without any value.
    gen3Reading("SE11", SensorType::voc, std::numeric_limits<double>::quiet_NaN());
    // Charted without being selected, so SC11 must not show up in the header.
    gen3Of(model, g3).setSensorCharted(Location("SC11"), SensorType::flow, true);
    // Selected, charted and then deselected: SC13 must not get a column because of its chart.
    gen3Of(model, g3).storeSensorSelected(Location("SC13"), SensorType::analog, true);
    gen3Of(model, g3).setSensorCharted(Location("SC13"), SensorType::analog, true);
    gen3Of(model, g3).storeSensorSelected(Location("SC13"), SensorType::analog, false);

    ASSERT_TRUE(start(file()));
    seconds(1);
    EXPECT_EQ(lines(file()).mid(3),
              (QStringList{"Line Number;" + port() +
                               " - Pressure;Cirrex SC1 Ch2 Pressure;Cirrex Base CO2;"
                               "Cirrex SE1 Ch1 VOC",
                           "#;mbar;mbar;ppm;", "1;1,50;2,50;N/A;NaN"}));
}

// The rate is the number of seconds between rows. The clock stops 1 ms short of the tick twice, at
// 4.999 s and 9.999 s, to show that the row comes neither early nor with the first tick only. The
// last 20 s bring rows 3 to 6, at 15, 20, 25 and 30 s.
TEST_F(CsvLoggerTest, SampleRateFiveWritesARowEveryFiveSeconds) {
    ASSERT_TRUE(start(file(), "5"));
    EXPECT_EQ(model.csvLogger().sampleRate(), 5);
    EXPECT_EQ(lines(file()).value(1), "Sample Rate:;5;samples/second");
    seconds(4.999);
    EXPECT_EQ(rows(file()), QStringList{});
    seconds(0.001);
    EXPECT_EQ(rows(file()), QStringList{"1;"});
    seconds(4.999);
    EXPECT_EQ(rows(file()), QStringList{"1;"});
    seconds(0.001);
    seconds(20);
    EXPECT_EQ(rows(file()), (QStringList{"1;", "2;", "3;", "4;", "5;", "6;"}));
}

// Leading zeros and surrounding blanks are accepted, so "05" is 5 and " 3 " is 3. Zero, negative
// numbers, fractions, words and an empty text fall back to 1, which also keeps the timer from
// getting a period of zero.
TEST_F(CsvLoggerTest, ARateThatIsNotAPositiveWholeNumberBecomesOneSecond) {
    const std::pair<const char*, int> cases[] = {{"05", 5},  {" 3 ", 3}, {"0", 1},  {"-3", 1},
                                                 {"abc", 1}, {"", 1},    {"2.5", 1}};
    int n = 0;
    for (const auto& [text, expected] : cases) {
        // Set to a value no case expects, so a start that left the rate alone could not pass as
        // one that fell back to 1.
        model.csvLogger().setSampleRate(9);
        // A new name for each case, so no start runs into an existing file.
        const QString path = file(QString("rate%1.csv").arg(n++));
        ASSERT_TRUE(start(path, text));
        EXPECT_EQ(model.csvLogger().sampleRate(), expected) << text;
        EXPECT_EQ(lines(path).value(1), QString("Sample Rate:;%1;samples/second").arg(expected))
            << text;
    }
}

// Stopping has two steps: the logging flag falls at once, while the file stays open until the tick
// at 4 s. That tick closes it without writing, so only the row of 2 s is there, even after another
// 10 s.
TEST_F(CsvLoggerTest, StopClosesTheFileAtTheNextTick) {
    ASSERT_TRUE(start(file(), "2"));
    EXPECT_EQ(logger().currentFile(), file());
    seconds(2);
    logger().stop();
    EXPECT_FALSE(model.csvLogger().isLogging());
    EXPECT_TRUE(logger().isWriting()) << "the run winds down at its next tick";
    EXPECT_EQ(openHandles(file()), 1);
    seconds(2);
    EXPECT_FALSE(logger().isWriting());
    EXPECT_EQ(logger().currentFile(), "");
    EXPECT_EQ(openHandles(file()), 0);
    seconds(10);
    EXPECT_EQ(rows(file()), QStringList{"1;"});
}

TEST_F(CsvLoggerTest, ANewRunWithinOnePeriodOfStopEndsTheOldOneFirst) {
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 1.0);
    ASSERT_TRUE(start(file(), "5"));
    seconds(5);
    logger().stop();
    seconds(1);
    // The old run's next tick is 4 s away; the new one writes to the same file every second.
    ASSERT_TRUE(start(file(), "1"));
    // The first start found no file, so the only question comes from the second one, which
    // overwrites it.
    EXPECT_EQ(prompter.questions.size(), 1);
    // One descriptor means that the old run let go of the file before the new one opened it. With
    // two, both runs would write to the same file.
    EXPECT_EQ(openHandles(file()), 1);
    seconds(10);
    EXPECT_EQ(lines(file()).value(1), "Sample Rate:;1;samples/second");
    // The new run starts at 6 s and ticks from 7 s to 16 s, past the old run's tick at 10 s.
    // Numbers 1 to 10 without a gap or an extra row show that the old run took no part.
    QStringList expected;
    for (int i = 1; i <= 10; ++i) {
        expected << QString("%1;1,00").arg(i);
    }
    EXPECT_EQ(rows(file()), expected);
}

// Three ways in which a start ends without a run: the user says no, there is nobody to ask, or no
// path was given. They count as a choice and not as an error, so neither a notice nor a message
// may appear.
TEST_F(CsvLoggerTest, ARunThatIsNotWantedLeavesTheFileAndTheFlagAsTheyWere) {
    struct Case {
        const char* name;
        bool fileExists;
        bool prompterSet;
        const char* path;
    };
    const Case cases[] = {
        {"overwrite declined", true, true, "log.csv"},
        {"nobody to ask", true, false, "log.csv"},
        {"empty path", false, true, nullptr},
    };
    for (const auto& c : cases) {
        const QString path = c.path != nullptr ? file(c.path) : QString();
        if (c.fileExists) {
            // The QFile is closed at the end of this block, so its content is on disk before the
            // start looks at the path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("keep me\n");
        }
        prompter.answer = false;
        // With no prompter an existing file counts as one that may not be overwritten.
        model.csvLogger().setPrompter(c.prompterSet ? &prompter : nullptr);
        ASSERT_TRUE(start(path));
        EXPECT_FALSE(model.csvLogger().isLogging()) << c.name;
        EXPECT_FALSE(logger().isWriting()) << c.name;
        if (c.fileExists) {
            EXPECT_EQ(read(path), "keep me\n") << c.name;
        }
        EXPECT_TRUE(prompter.notices.isEmpty()) << c.name;
        EXPECT_EQ(snackBars.count(), 0) << c.name;
    }
    // Only the first case had someone to ask.
    ASSERT_EQ(prompter.questions.size(), 1);
    EXPECT_EQ(prompter.questions[0].title, "File Already Exists");
    EXPECT_EQ(prompter.questions[0].text,
              "A file with this name already exists. Do you want to overwrite it?");
    EXPECT_EQ(prompter.questions[0].confirmLabel, "Overwrite");
    EXPECT_EQ(prompter.questions[0].cancelLabel, "Cancel");
    // Overwriting is the harmful answer: shown as such, and the dialog's default is Cancel.
    EXPECT_TRUE(prompter.questions[0].destructive);
}

// The start itself puts the path into the preferences, and stopping does not take it out. A second
// Preferences object and a second model share nothing with the first ones but the store, so the
// path can only have come from there.
TEST_F(CsvLoggerTest, TheLastRunsFileIsOfferedAfterARestart) {
    ASSERT_TRUE(start(file("run 7.csv")));
    ASSERT_TRUE(logger().isWriting());
    logger().stop();

    // The next program start: preferences read from the store, no path chosen yet.
    Preferences restarted;
    restarted.load();
    DeviceModel next(nullptr, restarted);
    next.csvLogger().initializeDefaultFilePath();
    EXPECT_EQ(next.csvLogger().filePath(), file("run 7.csv"));
    // The store outlives this test while the temporary folder does not, so the remembered path is
    // taken out again.
    prefs::open()->remove(QLatin1String(prefs::kLastLogPath));
}

TEST_F(CsvLoggerTest, AFileThatCannotBeOpenedStopsLoggingAndSaysWhy) {
    QFile plain(file("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    struct Case {
        QString path;
        bool preambleDoesNotFit;
    };
    const Case cases[] = {
        // Opens, but the file system refuses the preamble, as a full disk would.
        {file("full.csv"), true},
    };
    for (const auto& [path, preambleDoesNotFit] : cases) {
        LogCapture log;
        prompter.notices.clear();
        // Optional, so the limit can be lifted as soon as the start has returned. It applies to
        // the whole process, and a test report written to a file would otherwise be refused as
        // well.
        std::optional<FileSizeLimit> limit;
        if (preambleDoesNotFit) {
            // Shorter than the label "Logging Start Time:" alone, which has 19 characters, so not
            // even the first line fits.
            limit.emplace(10);
            ASSERT_TRUE(limit->set());
        }
        ASSERT_TRUE(start(path));
        limit.reset();
        EXPECT_FALSE(model.csvLogger().isLogging()) << path.toStdString();
        EXPECT_FALSE(logger().isWriting()) << path.toStdString();
        // Two log lines are expected: the failed write with its cause, then the failed start as a
        // whole. The user gets one notice to dismiss and no message in the bar.
        EXPECT_TRUE(log.containsPrefix("Error writing to file: ")) << path.toStdString();
        EXPECT_TRUE(log.containsPrefix("Failed to open log file for writing: "))
            << path.toStdString();
        ASSERT_EQ(prompter.notices.size(), 1) << path.toStdString();
        EXPECT_EQ(prompter.notices[0].title, "File In Use");
        EXPECT_EQ(prompter.notices[0].text, kFileInUseText);
        EXPECT_EQ(prompter.notices[0].buttonLabel, "OK");
    }
    EXPECT_EQ(snackBars.count(), 0);
}

// A folder that is not there is named as the reason, not taken for a file another program holds;
// only the documents folder, where the program's own default lies, is made.
TEST_F(CsvLoggerTest, AMissingFolderIsNamedAndOnlyTheDocumentsFolderIsMade) {
    // Becomes a parent in one of the paths below, to bring about a folder that is really a file.
    QFile plain(file("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const QByteArray home = qgetenv("HOME");
    // On this platform the documents folder is found through HOME. Pointing it to a name that does
    // not exist yet inside the temporary folder makes the documents folder missing too, so the
    // test can see it being made.
    qputenv("HOME", QFile::encodeName(file("home")));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // Stops the test if the documents folder does not follow HOME here, before a run could write
    // into the user's own folder.
    ASSERT_TRUE(documents.startsWith(file("home"))) << documents.toStdString();
    struct Case {
        QString path;
        QString message;  // none: logging starts
    };
    const Case cases[] = {
        {file("missing/log.csv"), "The log's folder does not exist: " + file("missing")},
        {file("plain.txt/log.csv"),
         "The log's folder is a file, not a folder: " + file("plain.txt")},
        {QDir(documents).filePath("log_data.csv"), {}},
    };
    for (const auto& [path, message] : cases) {
        SCOPED_TRACE(path.toStdString());
        snackBars.clear();
        // Also true for the two refused paths: the start has finished, and the expected message
        // tells whether it led to a run.
        ASSERT_TRUE(start(path));
        EXPECT_EQ(model.csvLogger().isLogging(), message.isEmpty());
        EXPECT_EQ(snackTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        model.csvLogger().stop();
        // Longer than the period of 1 s, so a run that did start has closed its file before the
        // next path is tried.
        seconds(2);
    }
    qputenv("HOME", home);
    // Being refused must leave no trace: the missing folder was not made on the way.
    EXPECT_FALSE(QFileInfo::exists(file("missing")));
    EXPECT_TRUE(QFileInfo::exists(QDir(documents).filePath("log_data.csv")));
    EXPECT_TRUE(prompter.notices.isEmpty());
}

// Opens a FIFO's reading end if the test has not finished by then, so a start that waits in
// open() for a reader comes back and fails the test instead of hanging it.
class FifoRescue {
  public:
    explicit FifoRescue(const QString& path)
        : _thread([this, name = QFile::encodeName(path)] {
              // The file name is captured by value, already encoded, so the thread does not depend
              // on the caller's string.
              std::unique_lock lock(_mutex);
              // The predicate covers a finish() that comes before the thread starts waiting: the
              // flag is already set, the wait ends at once and no wake-up is lost. The 10 s are
              // real time, not the virtual time of the tests.
              if (!_done.wait_for(lock, std::chrono::seconds(10), [this] { return _finished; })) {
                  // Opening a FIFO for reading with O_NONBLOCK returns even without a writer, and
                  // the new reader releases an open() that waits on the writing side.
                  _fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK);
              }
          }) {}
    // Joins the thread even when a failed assertion leaves the test early. Destroying a
    // std::thread that is still joinable would end the whole program.
    ~FifoRescue() {
        finish();
        if (_fd >= 0) {
            ::close(_fd);
        }
    }
    FifoRescue(const FifoRescue&) = delete;
    FifoRescue& operator=(const FifoRescue&) = delete;
    // True when the start had to be rescued.
    bool finish() {
        // After the first join the thread is no longer joinable, so the destructor may call this
        // again and only gets the result.
        if (_thread.joinable()) {
            {
                // The inner block gives the mutex back before the notification, so the woken
                // thread can take it right away.
                const std::lock_guard lock(_mutex);
                _finished = true;
            }
            _done.notify_one();
            _thread.join();
        }
        // Read without the lock, which is enough because the only thread that writes it has been
        // joined.
        return _fd >= 0;
    }

  private:
    std::mutex _mutex;
    std::condition_variable _done;
    bool _finished = false;
    int _fd = -1;
    // Declared last, as members are built in this order: the thread uses the mutex, the condition
    // and the flag as soon as it runs.
    std::thread _thread;
};

// The kind of the path has to be found out without opening it, because opening a FIFO for writing
// waits until somebody reads. A link is judged by what it points to, but the message names the
// path the user gave.
TEST_F(CsvLoggerTest, APathThatIsNotARegularFileIsRefusedBeforeAnythingOpensIt) {
    const QString fifo = file("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    ASSERT_TRUE(QFile::link(fifo, file("link-to-fifo")));
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    struct Case {
        QString path;
        QString message;
    };
    const Case cases[] = {
        {fifo, "The log path is a FIFO, not a regular file: " + fifo},
        {file("link-to-fifo"),
         "The log path is a FIFO, not a regular file: " + file("link-to-fifo")},
        {"/dev/null", "The log path is a device, not a regular file: /dev/null"},
        {file("folder"), "The log path is a folder, not a file: " + file("folder")},
    };
    // A wrongly asked overwrite question would be answered with yes and lead on to the open, so
    // the test would notice it.
    prompter.answer = true;
    for (const auto& [path, message] : cases) {
        snackBars.clear();
        // Guards the FIFO in all four cases, as the link leads to the same one.
        FifoRescue rescue(fifo);
        ASSERT_TRUE(start(path)) << path.toStdString();
        // Finishes before the other checks, so the waiting thread is gone when the next case
        // begins.
        EXPECT_FALSE(rescue.finish()) << path.toStdString() << ": start waited for a reader";
        EXPECT_FALSE(model.csvLogger().isLogging()) << path.toStdString();
        EXPECT_FALSE(logger().isWriting()) << path.toStdString();
        EXPECT_EQ(snackTexts(), QStringList{message});
        seconds(2);
    }
    // Not one of them is a file that could be overwritten.
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_TRUE(prompter.notices.isEmpty());
    EXPECT_TRUE(QFileInfo(file("folder")).isDir());
}

TEST_F(CsvLoggerTest, AWriteThatFailsMidRunStopsLoggingAndShowsWhy) {
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 12.34);
    LogCapture log;

    // The file system refuses the second row, as a full disk would.
    ASSERT_TRUE(start(file("full.csv")));
    {
        // Room for exactly one more row: "1;12,34\n" has 8 bytes, so the tick at 1 s fits and the
        // one at 2 s is refused. The size is read from the disk, so the preamble must have left
        // the logger's buffer by the time the start returns.
        FileSizeLimit limit(static_cast<rlim_t>(QFileInfo(file("full.csv")).size()) +
                            QByteArray("1;12,34\n").size());
        ASSERT_TRUE(limit.set());
        seconds(2);
    }
    // Beyond a size limit the system reports EFBIG. The text is taken from strerror() rather than
    // written out, so it is the system's own wording.
    const QString tooLarge = QString::fromLocal8Bit(std::strerror(EFBIG));
    EXPECT_FALSE(model.csvLogger().isLogging());
    EXPECT_FALSE(logger().isWriting());
    // The first row must have reached the file before the second one failed, so a run that breaks
    // off loses nothing it had already written.
    EXPECT_EQ(rows(file("full.csv")), QStringList{"1;12,34"});
    EXPECT_TRUE(log.contains("Error during logging: " + tooLarge));
    EXPECT_EQ(snackTexts(), QStringList{"Logging stopped: could not write to " + file("full.csv") +
                                        ": " + tooLarge});
}

// On Linux an open descriptor keeps working after its file was removed or replaced, so the writes
// alone would go on succeeding with no file to show for them. The run has to compare its path with
// the file it holds, and the reason given tells a missing file from a new one in its place.
TEST_F(CsvLoggerTest, AFileGoneFromItsPathMidRunStopsLoggingAndTheNewFileIsLeftAlone) {
    auto writeFile = [](const QString& path) {
        QFile f(path);
        // "not ours\n" has 9 bytes, so a short write makes the case fail before anything is
        // concluded from it.
        return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write("not ours\n") == 9;
    };
    struct Case {
        const char* name;
        std::function<bool(const QString&)> change;
        const char* reason;
    };
    const Case cases[] = {
        {"removed", [](const QString& path) { return QFile::remove(path); },
         "the file no longer exists"},
        {"removed and created again",
         [&](const QString& path) { return QFile::remove(path) && writeFile(path); },
         "another file has taken its place"},
        {"replaced by a rename",
         [&](const QString& path) {
             // The rename swaps the file in one step. Unlike removing and creating again, there is
             // no moment at which the path is empty.
             return writeFile(path + ".new") &&
                    ::rename(QFile::encodeName(path + ".new").constData(),
                             QFile::encodeName(path).constData()) == 0;
         },
         "another file has taken its place"},
    };
    for (const auto& c : cases) {
        snackBars.clear();
        const QString path = file(QString::fromUtf8(c.name) + ".csv");
        ASSERT_TRUE(start(path));
        seconds(1);
        // Shows that the run was writing properly before the change, so the stop that follows
        // comes from the change.
        ASSERT_EQ(rows(path), QStringList{"1;"}) << c.name;
        ASSERT_TRUE(c.change(path)) << c.name;
        seconds(3);
        EXPECT_FALSE(model.csvLogger().isLogging()) << c.name;
        EXPECT_FALSE(logger().isWriting()) << c.name;
        EXPECT_EQ(snackTexts(), QStringList{"Logging stopped: could not write to " + path + ": " +
                                            QString::fromUtf8(c.reason)});
        // After a plain removal nothing should be there. If the logger had made the file again,
        // its content would differ from the expected text and fail here.
        if (QFileInfo::exists(path)) {
            EXPECT_EQ(read(path), "not ours\n") << c.name;
        }
    }
}

// Both delimiters a user can pick that a value can hold: with "," every value is quoted.
const QString kDelimiters[] = {QStringLiteral(";"), QStringLiteral(",")};

// A board identified on a pseudo-terminal of its own, with an ID and a name.
void identify(ConnectedModelFixture& fixture, PtyBoard& board, const char* version, const char* id,
              const QString& name = {}) {
    // A failed assertion returns from this function only, and the calling test goes on. The ID
    // sent after the version line is what lets a board be recognised on another port later.
    ASSERT_TRUE(fixture.connect(board));
    fixture.receive(board.path(), QByteArray(version) + "\r\nID=" + id + "\r\n");
    ASSERT_NE(fixture.model.deviceInfoFor(board.path()), nullptr);
    if (!name.isEmpty()) {
        fixture.model.renameDevice(board.path(), name);
    }
}

// Tells the test what to do after row 1. gen2Reticked and the two reconnected values have a second
// step after row 2 which brings the sensor or the board back.
enum class MidRunChange {
    gen2Unticked,
    gen2Reticked,
    gen3Unticked,
    boardClosed,
    reconnectedOnItsPort,
    reconnectedOnAnotherPort,
    newBoard,
    newSensor,
};

// Row 1 is written before the change and is the same for all cases, so only rows 2 and 3 are
// listed, with the cells as they read after unquoting.
struct MidRunCase {
    const char* name;
    MidRunChange change;
    QStringList row2;
    QStringList row3;
    // The series the message bar names as logged from the next run.
    QString announced;
};

void PrintTo(const MidRunCase& c, std::ostream* os) {
    *os << c.name;
}

// Runs each change with each delimiter, on top of the board that the base fixture has already
// connected.
class CsvColumnsTest : public CsvLoggerTest,
                       public ::testing::WithParamInterface<std::tuple<MidRunCase, QString>> {
  protected:
    void gen3Reading(Location location, SensorType sensor, double value) {
        gen3Of(model, gen3.path())
            .addReading(location, sensor, TimeSeriesReading(Clock::instance().now(), value));
    }
    void secondBoardBack(PtyBoard& board) {
        // The same ID as the board that was closed, though the port may be another. That is how
        // its values are expected to find their way back under the "Pump B" header.
        identify(*this, board, "Tessaro v2.7", "B2");
        gen2Of(model, board.path()).storeSensorOn(kPressure, true);
        // 4.5 differs from the 2.5 read before the board was closed, so row 3 shows whether the
        // value is a fresh one.
        gen2Of(model, board.path())
            .addReading(kPressure, TimeSeriesReading(Clock::instance().now(), 4.5));
    }
    // Series the message bar said were left for the next run.
    QStringList announcements() const {
        QStringList out;
        const QString tail = QStringLiteral(
            " will be logged from the next run: a running log keeps the columns it started with.");
        for (const QString& text : snackTexts()) {
            // Connecting and closing boards may show messages of their own, so only texts with
            // this ending count, and the name of the series is what is left in front of it.
            if (text.endsWith(tail)) {
                out << text.chopped(tail.size());
            }
        }
        return out;
    }

    PtyBoard second;
    PtyBoard gen3;
    // Serves as the new board in one case and as the other port of the second board in another.
    PtyBoard spare;
};

// Whatever happens to a sensor or a board during a run, each value stays under its own header
// and every row has as many cells as the header.
TEST_P(CsvColumnsTest, EveryRowFillsTheColumnsOfTheStart) {
    const auto& [c, delimiter] = GetParam();
    model.preferences().setCsvDelimiter(delimiter);
    model.preferences().setDecimalSeparator(",");
    receive(port(), "ID=A1\r\n");
    model.renameDevice(port(), "Pump A");
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 1.25);
    identify(*this, second, "Tessaro v2.7", "B2", "Pump B");
    gen2Of(model, second.path()).storeSensorOn(kPressure, true);
    gen2Of(model, second.path())
        .addReading(kPressure, TimeSeriesReading(Clock::instance().now(), 2.5));
    identify(*this, gen3, "Tessaro v3.2", "C3");
    gen3Of(model, gen3.path()).storeSensorSelected(Location(), SensorType::flow, true);
    gen3Reading(Location(), SensorType::flow, 3.75);

    ASSERT_TRUE(start(file()));
    // Writes row 1 with the three sensors untouched, as the reference for the rows after it.
    seconds(1);
    // First step, seen in row 2. A column that lost its sensor or its board stays and says "N/A",
    // while a sensor or board that joins now gets no column.
    switch (c.change) {
        case MidRunChange::gen2Unticked:
        case MidRunChange::gen2Reticked:
            gen2Of(model, port()).storeSensorOn(kFlow, false);
            break;
        case MidRunChange::gen3Unticked:
            gen3Of(model, gen3.path()).storeSensorSelected(Location(), SensorType::flow, false);
            break;
        case MidRunChange::boardClosed:
        case MidRunChange::reconnectedOnItsPort:
        case MidRunChange::reconnectedOnAnotherPort:
            model.closePort(second.path());
            break;
        case MidRunChange::newBoard:
            identify(*this, spare, "Tessaro v2.7", "D4", "Pump D");
            gen2Of(model, spare.path()).storeSensorOn(kFlow, true);
            gen2Of(model, spare.path())
                .addReading(kFlow, TimeSeriesReading(Clock::instance().now(), 9.0));
            break;
        case MidRunChange::newSensor:
            gen2Of(model, port()).storeSensorOn(kPressure, true);
            addReading(kPressure, 9.0);
            break;
    }
    seconds(1);
    // Second step, seen in row 3. Changes without one repeat what row 2 showed.
    switch (c.change) {
        case MidRunChange::gen2Reticked:
            gen2Of(model, port()).storeSensorOn(kFlow, true);
            addReading(kFlow, 1.5);
            break;
        case MidRunChange::reconnectedOnItsPort:
            secondBoardBack(second);
            break;
        case MidRunChange::reconnectedOnAnotherPort:
            secondBoardBack(spare);
            break;
        default:
            break;
    }
    seconds(1);

    const QList<QStringList> all = records(file(), delimiter);
    // Five preamble records and three rows. It is checked first so that a wrong count prints the
    // whole file.
    ASSERT_EQ(all.size(), 8) << read(file()).toStdString();
    EXPECT_EQ(
        all.mid(3),
        (QList<QStringList>{
            {"Line Number", "Pump A - LiquidFlowRate", "Pump B - Pressure", "Cirrex Base Flow"},
            {"#", "µl/min", "mbar", "µl/min"},
            {"1", "1,25", "2,50", "3,75"},
            c.row2,
            c.row3,
        }));
    EXPECT_EQ(announcements(), c.announced.isEmpty() ? QStringList{} : QStringList{c.announced});

    // What was left out is in the next run.
    logger().stop();
    // Lets the first run reach its closing tick before the next one starts.
    seconds(1);
    ASSERT_TRUE(start(file("next.csv")));
    if (!c.announced.isEmpty()) {
        // Record 3 is the line of column names. The announced series has to be there in the same
        // wording as in the message.
        EXPECT_TRUE(records(file("next.csv"), delimiter).value(3).contains(c.announced));
    }
}

// Eight changes with two delimiters give 16 tests. The rows follow one rule: "N/A" stands under
// the header of what is missing, and the neighbouring values do not move to the left.
INSTANTIATE_TEST_SUITE_P(
    MidRun, CsvColumnsTest,
    ::testing::Combine(::testing::Values(MidRunCase{"gen2_unticked",
                                                    MidRunChange::gen2Unticked,
                                                    {"2", "N/A", "2,50", "3,75"},
                                                    {"3", "N/A", "2,50", "3,75"},
                                                    {}},
                                         MidRunCase{"gen2_reticked",
                                                    MidRunChange::gen2Reticked,
                                                    {"2", "N/A", "2,50", "3,75"},
                                                    {"3", "1,50", "2,50", "3,75"},
                                                    {}},
                                         MidRunCase{"gen3_unticked",
                                                    MidRunChange::gen3Unticked,
                                                    {"2", "1,25", "2,50", "N/A"},
                                                    {"3", "1,25", "2,50", "N/A"},
                                                    {}},
                                         MidRunCase{"board_closed",
                                                    MidRunChange::boardClosed,
                                                    {"2", "1,25", "N/A", "3,75"},
                                                    {"3", "1,25", "N/A", "3,75"},
                                                    {}},
                                         MidRunCase{"reconnected_on_its_port",
                                                    MidRunChange::reconnectedOnItsPort,
                                                    {"2", "1,25", "N/A", "3,75"},
                                                    {"3", "1,25", "4,50", "3,75"},
                                                    {}},
                                         MidRunCase{"reconnected_on_another_port",
                                                    MidRunChange::reconnectedOnAnotherPort,
                                                    {"2", "1,25", "N/A", "3,75"},
                                                    {"3", "1,25", "4,50", "3,75"},
                                                    {}},
                                         MidRunCase{"new_board",
                                                    MidRunChange::newBoard,
                                                    {"2", "1,25", "2,50", "3,75"},
                                                    {"3", "1,25", "2,50", "3,75"},
                                                    "Pump D - LiquidFlowRate"},
                                         MidRunCase{"new_sensor",
                                                    MidRunChange::newSensor,
                                                    {"2", "1,25", "2,50", "3,75"},
                                                    {"3", "1,25", "2,50", "3,75"},
                                                    "Pump A - Pressure"}),
                       ::testing::ValuesIn(kDelimiters)),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the delimiter is spelled
        // out.
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) == ";" ? "_semicolon" : "_comma");
    });

// The port is added only where a name occurs more than once, so "Pump E" stays as it is. For
// generation-3 boards it goes between the name and the location.
TEST_F(CsvLoggerTest, BoardsOfOneNameAreToldApartByTheirPorts) {
    PtyBoard second;
    PtyBoard third;
    PtyBoard cirrexOne;
    PtyBoard cirrexTwo;
    // Two generation-2 boards under their default name, one with a name of its own, and two
    // generation-3 boards under theirs.
    identify(*this, second, "Tessaro v2.7", "B2");
    identify(*this, third, "Tessaro v2.7", "E5", "Pump E");
    identify(*this, cirrexOne, "Tessaro v3.2", "C3");
    identify(*this, cirrexTwo, "Tessaro v3.2", "C4");
    const QString a = port();
    const QString b = second.path();
    // Without two equal names there would be nothing to tell apart and the headers expected below
    // would make no sense.
    ASSERT_EQ(model.displayName(a), model.displayName(b));
    // The values 1 to 6 differ from column to column, so a value under the wrong header shows in
    // the final comparison.
    for (const QString& p : {a, b, third.path()}) {
        gen2Of(model, p).storeSensorOn(kFlow, true);
        gen2Of(model, p).addReading(kFlow,
                                    TimeSeriesReading(Clock::instance().now(), p == a   ? 1.0
                                                                               : p == b ? 2.0
                                                                                        : 3.0));
    }
    const std::tuple<const PtyBoard*, Location, double> gen3Series[] = {
        {&cirrexOne, Location(), 4.0},
        {&cirrexTwo, Location(), 5.0},
        {&cirrexTwo, Location("SC12"), 6.0},
    };
    for (const auto& [board, location, value] : gen3Series) {
        gen3Of(model, board->path()).storeSensorSelected(location, SensorType::flow, true);
        gen3Of(model, board->path())
            .addReading(location, SensorType::flow,
                        TimeSeriesReading(Clock::instance().now(), value));
    }

    for (const QString& delimiter : kDelimiters) {
        SCOPED_TRACE(delimiter.toStdString());
        model.preferences().setCsvDelimiter(delimiter);
        // The comparison gives 1 or 0, so the two delimiters write to names1.csv and names0.csv
        // and no overwrite question comes up.
        const QString path = file("names" + QString::number(delimiter == ";") + ".csv");
        ASSERT_TRUE(start(path));
        seconds(1);
        logger().stop();
        seconds(1);
        const QList<QStringList> all = records(path, delimiter);
        ASSERT_EQ(all.size(), 6);
        EXPECT_EQ(all[3], (QStringList{
                              "Line Number",
                              "Tessaro2 (" + a + ") - LiquidFlowRate",
                              "Tessaro2 (" + b + ") - LiquidFlowRate",
                              "Pump E - LiquidFlowRate",
                              "Cirrex (" + cirrexOne.path() + ") Base Flow",
                              "Cirrex (" + cirrexTwo.path() + ") Base Flow",
                              "Cirrex (" + cirrexTwo.path() + ") SC1 Ch2 Flow",
                          }));
        EXPECT_EQ(all[5], (QStringList{"1", "1,00", "2,00", "3,00", "4,00", "5,00", "6,00"}));
    }
}

// Delimiter and decimal separator are changed between rows 1 and 2. Were the preferences read for
// each row, the second one would no longer split into the same cells as the header.
TEST_F(CsvLoggerTest, ARunKeepsTheFormatItStartedWith) {
    gen2Of(model, port()).storeSensorOn(kFlow, true);
    addReading(kFlow, 1.25);
    for (const QString& first : kDelimiters) {
        const QString then = first == ";" ? QStringLiteral(",") : QStringLiteral(";");
        SCOPED_TRACE(first.toStdString());
        model.preferences().setCsvDelimiter(first);
        // Set again for each delimiter, because the pass before left "." behind.
        model.preferences().setDecimalSeparator(",");
        const QString path = file("format" + QString::number(first == ";") + ".csv");
        ASSERT_TRUE(start(path));
        seconds(1);
        model.preferences().setCsvDelimiter(then);
        model.preferences().setDecimalSeparator(".");
        seconds(1);
        logger().stop();
        seconds(1);
        const QList<QStringList> all = records(path, first);
        // Five preamble records and the two rows, one from before the change and one from after
        // it.
        ASSERT_EQ(all.size(), 7) << read(path).toStdString();
        EXPECT_EQ(all.mid(5), (QList<QStringList>{{"1", "1,25"}, {"2", "1,25"}}));

        // The next run takes the new choice.
        const QString next = file("next" + QString::number(first == ";") + ".csv");
        ASSERT_TRUE(start(next));
        seconds(1);
        logger().stop();
        seconds(1);
        // Read with the other delimiter and expected with a dot: "1.25" shows that both choices
        // were taken over at the new start.
        EXPECT_EQ(records(next, then).mid(5), (QList<QStringList>{{"1", "1.25"}}));
    }
}

// A row number is the time since the start divided by the period and rounded down: the late tick
// at 9 s gives 9 / 2, so 4, and the one at 18 s gives 9. Counting the rows written would give 2
// and 5 and hide the gaps.
TEST_F(CsvLoggerTest, RowNumbersCountPeriodsSinceTheStartAcrossTicksThatCameLate) {
    for (const QString& delimiter : kDelimiters) {
        SCOPED_TRACE(delimiter.toStdString());
        model.preferences().setCsvDelimiter(delimiter);
        const QString path = file("late" + QString::number(delimiter == ";") + ".csv");
        ASSERT_TRUE(start(path, "2"));
        seconds(2);  // row 1 at 2 s
        // Asleep from 2 s to 9 s: the tick due at 4 s comes at 9 s, the rows of 4, 6 and 8 s
        // are never written and the late one carries the number of its time.
        time.clock.jump(Millis{7000});
        // The schedule stays on the grid of the start. Had the late tick begun a new period, the
        // next row would come at 11 s and not at 10 s.
        seconds(1);  // back on time at 10 s
        // A short jump inside a period skips no tick: from 10.5 s the clock runs on to 12 s, where
        // row 6 is due as usual.
        time.clock.jump(Millis{500});
        seconds(1.5);                   // 12 s
        time.clock.jump(Millis{6000});  // the tick due at 14 s comes at 18 s, exactly on row 9's
        seconds(2);
        logger().stop();
        seconds(2);
        QStringList numbers;
        for (const QStringList& row : records(path, delimiter).mid(5)) {
            numbers << row.value(0);
            // The number and the empty placeholder cell, as no sensor is chosen. Late rows are no
            // shorter than the others.
            EXPECT_EQ(row.size(), 2);
        }
        EXPECT_EQ(numbers, (QStringList{"1", "4", "5", "6", "9", "10"}));
    }
}

}  // namespace
}  // namespace pravik
