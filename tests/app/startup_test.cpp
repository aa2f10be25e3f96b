#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "build_info.h"
#include "inventory/locations.h"
#include "link/commands.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "platform/preferences.h"
#include "platform/termination_signals.h"
#include "startup.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"

namespace pravik::ui {
namespace {

using testing::SimProcess;
using testing::waitUntil;

TEST(StartupOptionsTest, TheScreenshotTourTakesAWindowSize) {
    EXPECT_EQ(parseStartupOptions({"pravik"}).screenshotSize, kScreenshotSize);
    EXPECT_EQ(parseStartupOptions({"pravik", "--screenshot-size", "1060x650"}).screenshotSize,
              QSize(1060, 650));
}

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

// --api names the port of remote control for this run; 0 lets the system pick one.
TEST(StartupOptionsTest, ApiTakesAPort) {
    EXPECT_EQ(parseStartupOptions({"pravik"}).apiPort, std::nullopt);
    EXPECT_EQ(parseStartupOptions({"pravik", "--api", "0"}).apiPort, 0);
    EXPECT_EQ(parseStartupOptions({"pravik", "--api=8765"}).apiPort, 8765);
    // The window system's threads are running: the refused run is a fresh process of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (const char* port : {"65536", "-1", "web"}) {
        EXPECT_EXIT((void)parseStartupOptions({"pravik", "--api", port}),
                    ::testing::ExitedWithCode(EXIT_FAILURE), "--api takes a port from 0 to 65535")
            << port;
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

// ---- Screenshots for the README (scripts/screenshots) ----------------------------------------

TEST(ScreenshotOptionsTest, PagesAreNamedAndTakenInTheOrderGiven) {
    const StartupOptions options =
        parseStartupOptions({"pravik", "--connect", "/dev/ttyACM0", "--screenshot",
                             "sensors=out/sensors.png", "--screenshot", "control=home=x.png",
                             "--screenshot", "alarm=a.png", "--screenshot-wait", "2.5"});
    EXPECT_EQ(options.connectPorts, QStringList{"/dev/ttyACM0"});
    EXPECT_EQ(options.screenshots,
              (std::vector<ScreenshotRequest>{{PageSlot::sensors, "out/sensors.png"},
                                              {PageSlot::closedLoop, "home=x.png"},
                                              {PageSlot::sensors, "a.png", true}}));
    EXPECT_EQ(options.screenshotWait, Millis{2500});
    EXPECT_EQ(parseStartupOptions({"pravik"}).screenshotWait, kDefaultScreenshotWait);

    const struct {
        const char* text;
        const char* error;
    } refused[] = {
        {"sensors", "--screenshot takes PAGE=FILE, not \"sensors\""},
        {"sensors=", "--screenshot takes PAGE=FILE, not \"sensors=\""},
        {"Home=a.png",
         "--screenshot: no page \"Home\" (pages: home, pumps, valves, sensors, control, protocols, "
         "settings, alarm, remote, telemetry, history)"},
        {"=a.png",
         "--screenshot: no page \"\" (pages: home, pumps, valves, sensors, control, protocols, "
         "settings, alarm, remote, telemetry, history)"},
    };
    for (const auto& c : refused) {
        QString error;
        EXPECT_FALSE(parseScreenshotRequest(QString::fromUtf8(c.text), &error)) << c.text;
        EXPECT_EQ(error, QString::fromUtf8(c.error));
    }
}

// The real program against the simulator, as scripts/screenshots runs it: it connects both
// boards, switches their base sensors on, writes one PNG per page at the fixed size and ends by
// itself. The options stay out of --help.
TEST(ScreenshotRunTest, TheProgramCapturesThePagesAndEnds) {
    SimProcess sim({"--seed", "1", "--board", "gen2:4HD", "--board", "gen3"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/pravik");
    const QString homeShot = home.filePath(QStringLiteral("images/home.png"));
    const QString sensorsShot = home.filePath(QStringLiteral("images/sensors.png"));

    QProcess pravik;
    pravik.setProcessEnvironment(environment);
    pravik.start(program, {"--connect", boards[0].port, "--connect", boards[1].port, "--screenshot",
                           "home=" + homeShot, "--screenshot", "sensors=" + sensorsShot,
                           "--screenshot-wait", "1"});
    ASSERT_TRUE(pravik.waitForFinished(60'000));
    EXPECT_EQ(pravik.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(pravik.exitCode(), 0) << pravik.readAllStandardError().toStdString();
    for (const QString& file : {homeShot, sensorsShot}) {
        EXPECT_EQ(QImage(file).size(), kScreenshotSize) << file.toStdString();
    }
    EXPECT_NE(QImage(homeShot), QImage(sensorsShot));

    const QStringList gen2 = sim.commandsOf(boards[0].port);
    EXPECT_TRUE(gen2.contains(cmd::gen2SensorStream(Gen2Sensor::liquidFlow, true)))
        << gen2.join(' ').toStdString();
    EXPECT_TRUE(gen2.contains(cmd::gen2SensorStream(Gen2Sensor::pressure, true)));
    // The demo inventory's base board carries flow and pressure sensors.
    const QStringList gen3 = sim.commandsOf(boards[1].port);
    for (SensorType type : {SensorType::flow, SensorType::pressure}) {
        EXPECT_TRUE(gen3.contains(cmd::gen3SensorStream(Location(), type, true)))
            << gen3.join(' ').toStdString();
    }

    QProcess help;
    help.setProcessEnvironment(environment);
    help.start(program, {"--help"});
    ASSERT_TRUE(help.waitForFinished(30'000));
    EXPECT_FALSE(help.readAllStandardOutput().contains("screenshot"));
}

}  // namespace
}  // namespace pravik::ui
