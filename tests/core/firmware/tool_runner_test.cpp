#include <gtest/gtest.h>

#include <QCoreApplication>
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
    EXPECT_TRUE(
        log.contains("[detectConnectedChip] raw esptool output on \\\\.\\COM12:\n"
                     "esptool.py v4.7.0\nConnecting....\nChip is ESP32-S3 (QFN56)\n"));
}

TEST_F(ToolRunnerTest, DeliversPiecesAsTheyArriveAndTheExitCode) {
    QTemporaryDir folder;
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

}  // namespace
}  // namespace pravik::firmware
