#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "firmware/esptool.h"
#include "firmware/tool_runner.h"
#include "support/esptool_stand_in.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/qt_printers.h"

namespace pravik::firmware {
namespace {

using testing::EsptoolStandIn;
using testing::LogCapture;
using testing::waitUntil;

// Starts a task and keeps its result observable from the test.
template <typename T>
std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task) {
    // The optional stays empty until the task finishes. The continuation and the test share
    // ownership, so the lambda has a valid place to write even if a failed assertion ends the test
    // first.
    auto result = std::make_shared<std::optional<T>>();
    task.then([result](T value) { *result = std::move(value); });
    return result;
}

// Real child processes of the stand-in; the silence limit runs on virtual time, so it only
// passes when a test says so.
class ToolRunnerTest : public ::testing::Test {
  protected:
    ScopedVirtualClock time;
    EsptoolStandIn tool;
    LogCapture log;
};

struct QueryCase {
    QStringList script;
    std::optional<QString> chip;
};

TEST_F(ToolRunnerTest, TheChipQueryReadsBothStreamsAndIgnoresTheExitCode) {
    // The name follows "Chip is" on either stream and is lower-cased without its dash; ESP32-H2 is
    // reported as plain esp32. The third row splits the name over two writes, so "ESP8" and
    // "266EX" must be joined before matching. The fourth mentions ESP32 in an error message, which
    // must not count as an answer.
    const QueryCase cases[] = {
        {{"out esptool.py v4.7.0\\nConnecting....\\n", "out Chip is ESP32-S3 (QFN56)\\n", "exit 0"},
         "esp32s3"},
        {{"err Chip is ESP32-H2 (revision v0.1)\\n", "exit 2"}, "esp32"},
        {{"out Chip is ESP8", "out 266EX\\n"}, "esp8266ex"},
        {{"err A fatal error occurred: Failed to connect to ESP32: No serial data received.\\n",
          "exit 2"},
         std::nullopt},
    };
    for (const QueryCase& c : cases) {
        tool.script("chip_id", c.script);
        const auto detection = started(detectConnectedChip(tool.path(), R"(\\.\COM12)"));
        ASSERT_TRUE(waitUntil([&] { return detection->has_value(); }));
        EXPECT_EQ((*detection)->chip, c.chip) << c.script.join(" / ").toStdString();
        EXPECT_TRUE((*detection)->error.isEmpty());
    }
    ASSERT_EQ(tool.calls().size(), 4U);
    EXPECT_EQ(tool.calls().front().arguments, (QStringList{"--port", R"(\\.\COM12)", "chip_id"}));
    for (const char* line : {"esptool: esptool.py v4.7.0", "esptool: Chip is ESP32-S3 (QFN56)",
                             "esptool (stderr): Chip is ESP32-H2 (revision v0.1)"}) {
        EXPECT_TRUE(log.contains(line)) << line;
    }
}

// The tool may print without end before its answer, or instead of it: only the lines are read,
// and only the end of an unfinished one is kept.
TEST_F(ToolRunnerTest, TheChipQueryFindsItsAnswerAfterAFloodOfOutput) {
    const QString junk(500, 'x');
    // The junk adds up to 20000 times 500, or 10,000,000 characters, without a line break of its
    // own. The "\n" in the next step ends that line, so the answer begins a new one. The 2000
    // progress lines after it must not displace the chip already found.
    tool.script("chip_id", {"repeat 20000 " + junk, "out \\nChip is ESP32-S3\\n",
                            "repeat 2000 Connecting....\\n", "exit 2"});
    const auto detection = started(detectConnectedChip(tool.path(), "COM3"));
    ASSERT_TRUE(waitUntil([&] { return detection->has_value(); }, 60000));
    EXPECT_EQ((*detection)->chip, "esp32s3");
    EXPECT_TRUE((*detection)->error.isEmpty());
}

TEST_F(ToolRunnerTest, AChipQueryThatDoesNotAnswerInTimeIsStopped) {
    tool.script("chip_id", {"out Connecting...\\n", "hang"});
    const auto detection = started(detectConnectedChip(tool.path(), "COM3"));
    ASSERT_TRUE(waitUntil([&] { return log.contains("esptool: Connecting..."); }));
    // One millisecond short of the limit nothing may happen yet. processEvents() lets a timer that
    // came due too early fire, so the check for an empty result means something. The last
    // millisecond completes the 30 s named in the error text.
    time.clock.advance(kChipQueryTimeLimit - Millis{1});
    QCoreApplication::processEvents();
    EXPECT_FALSE(detection->has_value());
    time.clock.advance(Millis{1});
    ASSERT_TRUE(waitUntil([&] { return detection->has_value(); }));
    EXPECT_FALSE((*detection)->chip.has_value());
    EXPECT_EQ((*detection)->error,
              "Could not ask the board for its chip: esptool did not finish within 30 s and was "
              "stopped");
}

TEST_F(ToolRunnerTest, DeliversPiecesAsTheyArriveAndTheExitCode) {
    QTemporaryDir folder;
    // The pause at "wait go" separates the two writes, so the first piece can be seen to arrive
    // while the tool still runs. "Writing" has no line end, which shows that the log joins it with
    // the text after the pause.
    tool.script("write_flash", {"out Chip is ESP32\\nWriting", "wait go", "out  at 0x0 (5 %)\\r\\n",
                                "err oops\\n", "exit 2"});
    QStringList outPieces;
    QString errText;
    ToolOutput output;
    output.standardOutput = [&](const QString& piece) { outPieces << piece; };
    output.standardError = [&](const QString& piece) { errText += piece; };
    const auto result =
        started(runTool({tool.path(), {"write_flash", "a b"}, folder.path()}, output));

    ASSERT_TRUE(waitUntil([&] { return !outPieces.isEmpty(); }));
    EXPECT_FALSE(result->has_value()) << "the tool waits for its go-ahead";
    tool.release("go");
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));

    EXPECT_EQ(outPieces, (QStringList{"Chip is ESP32\nWriting", " at 0x0 (5 %)\r\n"}));
    EXPECT_EQ(errText, "oops\n");
    // A nonzero code still counts as an exit: exited() tells how the run ended, and exitCode
    // carries the tool's own verdict.
    EXPECT_TRUE((*result)->exited());
    EXPECT_EQ((*result)->exitCode, 2);
    ASSERT_EQ(tool.calls().size(), 1U);
    EXPECT_EQ(tool.calls()[0].workingFolder, folder.path());
    EXPECT_EQ(tool.calls()[0].arguments, (QStringList{"write_flash", "a b"}))
        << "no shell split it";
    // The whole output is in the debug log, one line per message.
    for (const char* line : {"esptool: Chip is ESP32", "esptool: Writing at 0x0 (5 %)",
                             "esptool (stderr): oops", "esptool exited with code 2"}) {
        EXPECT_TRUE(log.contains(line)) << line << "\n" << log.lines().join('\n').toStdString();
    }
}

TEST_F(ToolRunnerTest, AProgramThatCannotStartIsReportedAsSuch) {
    const auto result = started(runTool({tool.bundleDir() + "/nothing/esptool", {}, {}}, {}));
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->end, ToolResult::End::failedToStart);
    EXPECT_FALSE((*result)->error.isEmpty());

    // Unlike a nonzero exit, a failed start does put an error into the query's result, so a caller
    // can tell it from a tool that ran without naming a chip.
    const auto detection =
        started(detectConnectedChip(tool.bundleDir() + "/nothing/esptool", "COM3"));
    ASSERT_TRUE(waitUntil([&] { return detection->has_value(); }));
    EXPECT_FALSE((*detection)->chip.has_value());
    EXPECT_FALSE((*detection)->error.isEmpty());
}

TEST_F(ToolRunnerTest, AToolSilentForTheLimitIsStoppedAndEachOutputRestartsTheLimit) {
    tool.script("write_flash", {"out first\\n", "wait go", "out second\\n", "hang"});
    QStringList pieces;
    ToolOutput output;
    output.standardOutput = [&](const QString& piece) { pieces << piece; };
    const auto result = started(runTool({tool.path(), {"write_flash"}, {}}, output));
    ASSERT_TRUE(waitUntil([&] { return pieces.size() == 1; }));

    // The limit is 300 s, so the clock stands at 240 s when the second output comes and then moves
    // 299.999 s, to 539.999 s in total. That is well past the first deadline, so the run survives
    // only if the second output restarted the count. One more millisecond makes 300 s of silence.
    time.clock.advance(kToolSilenceLimit - Millis{60'000});
    tool.release("go");
    ASSERT_TRUE(waitUntil([&] { return pieces.size() == 2; }));
    time.clock.advance(kToolSilenceLimit - Millis{1});
    QCoreApplication::processEvents();
    EXPECT_FALSE(result->has_value()) << "the second output restarted the limit";

    time.clock.advance(Millis{1});
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->end, ToolResult::End::silent);
    EXPECT_EQ((*result)->error, "esptool printed nothing for 300 s and was stopped");
}

// Virtual time only moves when the test moves it, so it is moved in steps, each after fresh
// output: the tool is never silent, it only never ends.
TEST_F(ToolRunnerTest, AToolThatKeepsPrintingIsStoppedAtTheTimeLimit) {
    tool.script("write_flash", {"flood Writing at 0x00010000... (5 %)\\n"});
    qint64 received = 0;
    ToolOutput output;
    output.standardOutput = [&](const QString& piece) { received += piece.size(); };
    const auto result = started(runTool({tool.path(), {"write_flash"}, {}}, output));
    // Steps of 10 s stay far below the 300 s silence limit, and 600 s / 10 s gives 60 of them. The
    // last begins at 590 s and ends on the time limit, so the result is still empty at each check
    // inside the loop.
    constexpr Millis kStep{10'000};
    for (Millis passed{0}; passed < kToolTimeLimit; passed += kStep) {
        const qint64 before = received;
        ASSERT_TRUE(waitUntil([&] { return received > before; }));
        EXPECT_FALSE(result->has_value()) << "stopped after " << passed.count() << " ms";
        time.clock.advance(kStep);
    }
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->end, ToolResult::End::timedOut);
    EXPECT_EQ((*result)->error, "esptool did not finish within 600 s and was stopped");
}

struct FloodCase {
    const char* name;
    QString text;   // printed over and over
    qint64 enough;  // characters received before the run is cancelled
};

// However the output comes, the log gets cut lines and a bounded number of them: the tool's
// megabytes are never copied to the debug output.
TEST_F(ToolRunnerTest, ACancelledFloodLeavesABoundedLog) {
    // The first text has no line end, so its output is one line that keeps growing. The second
    // prints 31 characters per line once "\n" has become a line break, so waiting for 3 *
    // kMaxLoggedLines * 32 characters means that more than three times the permitted number of
    // lines has arrived.
    const FloodCase cases[] = {
        {"one endless line", QString(1000, 'x'), 4'000'000},
        {"endless short lines", "Writing at 0x00010000... (5 %)\\n",
         qint64{3} * kMaxLoggedLines * 32},
    };
    for (const FloodCase& c : cases) {
        log.clear();
        tool.script("write_flash", {"flood " + c.text});
        qint64 received = 0;
        ToolOutput output;
        output.standardOutput = [&](const QString& piece) { received += piece.size(); };
        ToolCancel cancel;
        const auto result =
            started(runTool({tool.path(), {"write_flash"}, {}}, output, {}, &cancel));
        ASSERT_TRUE(waitUntil([&] { return received > c.enough; }, 60000)) << c.name;
        cancel.cancel();
        ASSERT_TRUE(waitUntil([&] { return result->has_value(); })) << c.name;
        EXPECT_EQ((*result)->end, ToolResult::End::cancelled) << c.name;
        EXPECT_EQ((*result)->error, "esptool was cancelled") << c.name;

        QStringList logged;
        for (const QString& line : log.lines()) {
            if (line.startsWith("esptool: ")) {
                logged << line;
                // The 9 is the length of "esptool: ", and 40 leaves room for the note that ends a
                // cut line. The extra line allowed below is the closing note on lines not logged.
                EXPECT_LE(line.size(), 9 + kMaxLoggedLineLength + 40) << c.name;
            }
        }
        EXPECT_LE(logged.size(), kMaxLoggedLines + 1) << c.name;
        ASSERT_FALSE(logged.isEmpty()) << c.name;
        EXPECT_TRUE(logged.last().endsWith(" more lines not logged") ||
                    logged.last().endsWith(" more characters]"))
            << c.name << ": " << logged.last().toStdString();
    }
}

// A packed tool leaves its real process behind when only the launcher is stopped; that process
// would go on holding the port the program is about to open again.
TEST_F(ToolRunnerTest, ACancelledToolIsStoppedWithWhatItStarted) {
    tool.script("write_flash", {"spawn", "out started\\n", "hang"});
    QStringList pieces;
    ToolOutput output;
    output.standardOutput = [&](const QString& piece) { pieces << piece; };
    ToolCancel cancel;
    const auto result = started(runTool({tool.path(), {"write_flash"}, {}}, output, {}, &cancel));
    QFile pidFile(QFileInfo(tool.path()).dir().filePath("spawned.pid"));
    ASSERT_TRUE(waitUntil([&] { return !pieces.isEmpty() && pidFile.exists(); }));
    ASSERT_TRUE(pidFile.open(QIODevice::ReadOnly));
    const QString helper = QString::fromUtf8(pidFile.readAll()).trimmed();
    // An empty number would turn the path below into "/proc//stat", which is the system-wide file
    // and says nothing about the helper.
    ASSERT_FALSE(helper.isEmpty());

    cancel.cancel();
    ASSERT_TRUE(waitUntil([&] { return result->has_value(); }));
    EXPECT_EQ((*result)->end, ToolResult::End::cancelled);
    // Gone, or a zombie waiting for a parent that no longer is ours to reap it.
    EXPECT_TRUE(waitUntil([&] {
        QFile stat("/proc/" + helper + "/stat");
        if (!stat.open(QIODevice::ReadOnly)) {
            return true;
        }
        const QByteArray text = stat.readAll();
        // The state letter follows the process name, which stands in parentheses and may contain
        // some itself; hence the search for the last one. In "812 (sh) Z 1" it is at index 7, and
        // the Z is two further on.
        return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
    }));
}

}  // namespace
}  // namespace pravik::firmware
