#include <gtest/gtest.h>

#include <QProcess>
#include <QRegularExpression>

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "build_info.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"
#include "startup.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/sim_process.h"

namespace pravik::ui {
namespace {

using testing::SimProcess;
using testing::waitUntil;

TEST(StartupOptionsTest, ConnectIsRepeatableAndKeepsItsOrder) {
    const struct {
        QStringList arguments;
        QStringList ports;
    } cases[] = {
        {{"pravik"}, {}},
        {{"pravik", "--connect", "/dev/ttyACM1"}, {"/dev/ttyACM1"}},
        {{"pravik", "--connect", "/tmp/b", "--connect=/tmp/a"}, {"/tmp/b", "/tmp/a"}},
        {{"pravik", "--connect", "/tmp/with blank"}, {"/tmp/with blank"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseStartupOptions(c.arguments).connectPorts, c.ports)
            << c.arguments.join(' ').toStdString();
    }
}

// The installed program is asked for its version where there is no display (a package check,
// a terminal over ssh): text-only answers must not reach for the window system, which would end
// the program there. The version names the revision, as the Settings page shows it.
TEST(StartupOptionsTest, HelpAndVersionAnswerWithoutADisplay) {
    const struct {
        const char* argument;
        QString line;  // a pattern for one line of the output
    } cases[] = {
        {"--version", QStringLiteral("^Corvane Pravik %1$")
                          .arg(QRegularExpression::escape(versionWithRevision()))},
        {"--help", QStringLiteral(R"(^Usage: \S*pravik \[options\]$)")},
    };
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d+\.\d+\.\d+ \(revision [\w.+-]+\)$)"))
                    .match(versionWithRevision())
                    .hasMatch())
        << versionWithRevision().toStdString();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.argument);
        QProcess pravik;
        pravik.setProcessEnvironment(environment);
        // Built beside the test binaries in build/bin.
        pravik.start(QCoreApplication::applicationDirPath() + QStringLiteral("/pravik"),
                     {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(pravik.waitForFinished(30'000));
        EXPECT_EQ(pravik.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(pravik.exitCode(), 0) << pravik.readAllStandardError().toStdString();
        const QString output = QString::fromLocal8Bit(pravik.readAllStandardOutput());
        const QRegularExpression line(c.line, QRegularExpression::MultilineOption);
        EXPECT_TRUE(line.match(output).hasMatch()) << output.toStdString();
    }
}

// A reader that leaves (a FIFO's, a child's) turns the next write into SIGPIPE, whose default
// ends the process: here, the test binary itself.
TEST(StartupSignalsTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    ignoreBrokenPipes();
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
}

TEST(StartupDebugOutputTest, DebugLinesAreSilentUntilTheSwitchIsOnWhileWarningsAlwaysShow) {
    prefs::open()->remove(QLatin1String(prefs::kDebugOutput));
    using Category = const QLoggingCategory& (*)();
    const Category categories[] = {lcLink, lcModel, lcSession, lcLogging, lcFirmware, lcUi};
    auto say = [&] {
        for (const Category category : categories) {
            qCDebug(category) << "debug" << category().categoryName();
            qCInfo(category) << "info" << category().categoryName();
            qCWarning(category) << "warning" << category().categoryName();
        }
    };
    auto count = [](const testing::LogCapture& log, const char* level) {
        return log.lines().filter(QRegularExpression(QString("^%1 pravik\\.").arg(level))).size();
    };
    {
        Preferences preferences;
        preferences.load();
        followDebugOutputPreference(preferences);
        testing::LogCapture log;
        say();
        EXPECT_EQ(count(log, "debug"), 0) << log.lines().join('\n').toStdString();
        EXPECT_EQ(count(log, "info"), 6);
        EXPECT_EQ(count(log, "warning"), 6);

        log.clear();
        preferences.setDebugOutput(true);
        say();
        EXPECT_EQ(count(log, "debug"), 6);

        log.clear();
        preferences.setDebugOutput(false);
        say();
        EXPECT_EQ(count(log, "debug"), 0);
        EXPECT_EQ(count(log, "warning"), 6);

        // Chosen once, it holds at the next start.
        preferences.setDebugOutput(true);
        Preferences next;
        next.load();
        setDebugOutput(false);
        followDebugOutputPreference(next);
        log.clear();
        say();
        EXPECT_EQ(count(log, "debug"), 6);
    }
    prefs::open()->remove(QLatin1String(prefs::kDebugOutput));
    // The rest of the tests read debug lines, as the test main set them up.
    setDebugOutput(true);
}

TEST(StartupConnectTest, BoardsNamedAtStartAreConnectedInTheirOrder) {
    SimProcess sim({"--seed", "1", "--board", "gen3", "--board", "gen2:4HD"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    DeviceModel model;
    // Named the other way round from the simulator's listing: the command line decides.
    const QStringList ports{boards[1].port, boards[0].port};
    connectAtStart(model, ports);
    EXPECT_TRUE(waitUntil([&] { return model.identifiedPorts().size() == 2; }, 15000));
    EXPECT_EQ(model.openPorts(), ports);
}

}  // namespace
}  // namespace pravik::ui
