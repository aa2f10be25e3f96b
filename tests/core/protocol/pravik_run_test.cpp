/*
 * Runs the pravik-run program as a process of its own against a simulated board and judges it from
 * outside, by its exit code, its output and the commands the simulator received. run() writes the
 * protocol file and starts the program, exitCode() waits for it to end, and sim.commandsOf(port)
 * tells what reached the board. The exit codes expected are 0 for a completed run, 1 for refused
 * arguments, 2 for a protocol that fails its check and 4 for an abort.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>

#include "support/sim_process.h"

namespace pravik {
namespace {

using testing::SimProcess;
using testing::waitUntil;

// pravik-run against the simulator's generation-3 board, which the runs name "Chip station".
class PravikRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto boards = sim.boards(1);
        ASSERT_EQ(boards.size(), 1);
        port = boards.front().port;
    }

    // Writes the protocol and starts pravik-run on it.
    void run(const QString& steps, const QString& boardName = QStringLiteral("Chip station"),
             QStringList extra = {}) {
        const QString path = folder.filePath(QStringLiteral("protocol.json"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"format": 1, "boards": {"chip": {"name": "%1",
                                      "generation": 3}}, "steps": [%2]})")
                       .arg(boardName, steps)
                       .toUtf8());
        // Closed before the start, so that no bytes are still buffered here when the program opens
        // the file.
        file.close();
        // The port is named "Chip station" whatever boardName says; boardName changes only what
        // the protocol asks for, so the two can be made to differ.
        QStringList args{path, QStringLiteral("--connect"), port, QStringLiteral("--name"),
                         port + QStringLiteral("=Chip station")};
        process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pravik-run"),
                      args + extra);
        ASSERT_TRUE(process.waitForStarted(5000));
    }
    int exitCode() {
        // An ASSERT needs a void function, so a timeout is recorded with EXPECT and the code is
        // returned all the same.
        EXPECT_TRUE(process.waitForFinished(30000));
        return process.exitCode();
    }

    // Declared before process and therefore destroyed after it, so the board is there as long as
    // the program may use it.
    SimProcess sim{{"--seed", "7", "--board", "gen3"}};
    QString port;
    QTemporaryDir folder;
    QProcess process;
};

TEST_F(PravikRunTest, ExitsZeroWhenTheRunCompletes) {
    run(R"({"step": "set", "operation": "switchPump", "location": "SC12P", "on": true},
           {"step": "wait", "duration": 0.3},
           {"step": "set", "operation": "switchPump", "location": "SC12P", "on": false})");
    EXPECT_EQ(exitCode(), 0) << process.readAllStandardError().toStdString();
    const QStringList commands = sim.commandsOf(port);
    // Must hold before the order is compared: indexOf gives -1 for a missing command, and any
    // position of SC12POFF would be greater than that.
    ASSERT_TRUE(commands.contains("SC12PON"));
    EXPECT_GT(commands.indexOf("SC12POFF"), commands.indexOf("SC12PON"));
    EXPECT_TRUE(process.readAllStandardOutput().contains("Protocol completed"));
}

TEST_F(PravikRunTest, ExitsTwoWithTheProblemsWhenTheCheckFails) {
    run(R"({"step": "set", "operation": "switchPump", "location": "SC19P", "on": true})");
    EXPECT_EQ(exitCode(), 2);
    EXPECT_TRUE(
        process.readAllStandardError().contains(R"(Step 1: the board has no pump at "SC19P")"));
    // The check comes before the first step, so nothing of the refused step may have reached the
    // board.
    EXPECT_FALSE(sim.commandsOf(port).contains("SC19PON"));
}

TEST_F(PravikRunTest, CtrlCAbortsIntoTheSafeStateAndExitsFour) {
    // The wait of 600 s is far longer than the 30 s exitCode() allows, so only the signal can end
    // this run in time.
    run(R"({"step": "set", "operation": "switchPump", "location": "SC12P", "on": true},
           {"step": "wait", "duration": 600})");
    // Interrupting earlier could find the pump still off, and then there would be nothing for the
    // abort to switch off.
    ASSERT_TRUE(waitUntil([&] { return sim.commandsOf(port).contains("SC12PON"); }, 20000));
    ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    EXPECT_EQ(exitCode(), 4);
    // No step switches the pump off, so this command can only come from the abort.
    EXPECT_TRUE(waitUntil([&] { return sim.commandsOf(port).contains("SC12POFF"); }));
    EXPECT_TRUE(process.readAllStandardError().contains("Aborted at step 2: aborted by the user"));
}

// A name from the file that would retitle and clear the terminal reaches it as plain text.
TEST_F(PravikRunTest, ControlCharactersFromTheFileNeverReachTheTerminal) {
    // No connected board has this name, so the check fails and its message has to quote the name.
    run(R"({"step": "note", "text": "x"})", QStringLiteral(R"(\u001b]0;PWNED\u0007\u001b[2J)"));
    EXPECT_EQ(exitCode(), 2);
    const QByteArray printed = process.readAllStandardOutput() + process.readAllStandardError();
    // Without this, the two checks below would also pass on output that never showed the name.
    EXPECT_TRUE(printed.contains("PWNED")) << printed.toStdString();
    EXPECT_FALSE(printed.contains('\x1b'));
    EXPECT_FALSE(printed.contains('\x07'));
}

TEST_F(PravikRunTest, RefusesAnIdentifyTimeoutThatIsNoNumberOfSeconds) {
    // Only "abc" fails to parse as a number. "nan" and "inf" read as doubles too, and 1e308
    // seconds overflows a double once turned into milliseconds, so parsing alone would not refuse
    // them. One QProcess serves all the values, as it can be started again after it has finished.
    for (const char* seconds : {"-5", "1e308", "nan", "inf", "abc"}) {
        SCOPED_TRACE(seconds);
        run(R"({"step": "note", "text": "x"})", QStringLiteral("Chip station"),
            {QStringLiteral("--identify-timeout"), QLatin1String(seconds)});
        EXPECT_EQ(exitCode(), 1);
        EXPECT_TRUE(process.readAllStandardError().contains("--identify-timeout takes seconds"));
    }
    // None of the rounds may have got as far as talking to the board.
    EXPECT_TRUE(sim.commandsOf(port).isEmpty());
}

TEST_F(PravikRunTest, ExitsOneWithoutAPort) {
    // Started directly, because run() would always pass --connect.
    process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pravik-run"),
                  {QStringLiteral("protocol.json")});
    EXPECT_EQ(exitCode(), 1);
}

}  // namespace
}  // namespace pravik
