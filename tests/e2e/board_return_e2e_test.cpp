#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "alarm/alarm_service.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "support/connected_model.h"
#include "support/csv_reader.h"
#include "support/log_capture.h"
#include "support/sim_process.h"

namespace pravik {
namespace board_return_e2e_test {
namespace {

using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;

const QStringList kIdentification{"V", "GETID", "", "#"};

// A link in the folder the port scan reads, served the way a simulator serves its links (a held
// lock beside it), so the scan lists it like any board's port.
class PublishedLink {
  public:
    PublishedLink(const QString& name, const QString& target)
        : _path(QDir(simulatorPublishDirectory()).filePath(name)) {
        QDir().mkpath(simulatorPublishDirectory());
        _lock = ::open(QFile::encodeName(_path + QStringLiteral(".lock")).constData(),
                       O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ::flock(_lock, LOCK_EX | LOCK_NB);
        QFile::link(target, _path);
    }
    ~PublishedLink() {
        QFile::remove(_path);
        ::close(_lock);
    }
    PublishedLink(const PublishedLink&) = delete;
    PublishedLink& operator=(const PublishedLink&) = delete;
    [[nodiscard]] const QString& path() const { return _path; }

  private:
    QString _path;
    int _lock = -1;
};

// The model scans the system's ports as the program does; the simulators publish their boards
// where that scan looks (the test process's own runtime folder).
class BoardReturnE2eTest : public ::testing::Test {
  protected:
    // Connects the simulator's first board and waits until it identified completely.
    bool connect(SimProcess& sim, QString* port) {
        const auto boards = sim.boards(1);
        if (boards.isEmpty()) {
            return false;
        }
        *port = boards.front().port;
        const auto pending = PendingInit::start(model, *port);
        return waitUntil(
            [&] {
                const Board* board = model.find(*port);
                return pending.done() && board != nullptr && board->info() != nullptr &&
                       board->info()->deviceId && board->info()->isFullyIdentified() &&
                       (board->isGen3() || board->info()->components);
            },
            15000);
    }
    [[nodiscard]] QStringList snackTexts() const {
        QStringList texts;
        for (const auto& call : snackBars) {
            texts << call.at(0).toString();
        }
        return texts;
    }
    [[nodiscard]] static QString idOf(const Board* board) {
        return board != nullptr && board->info() != nullptr
                   ? board->info()->deviceId.value_or(QString())
                   : QString();
    }

    LogCapture log;
    DeviceModel model;
    QSignalSpy snackBars{&model, &DeviceModel::snackBarRequested};
};

TEST_F(BoardReturnE2eTest, BoardBackOnANewPortIsConnectedAgainWithItsSetUpAndNothingSwitchedOn) {
    alarm::AlarmService alarms(model);
    QTemporaryDir folder;
    alarms.setLogFolder(folder.path());
    SimProcess sim({"--seed", "21", "--board", "gen3"}, simulatorPublishDirectory());
    QString before;
    ASSERT_TRUE(connect(sim, &before));
    Board* board = model.find(before);
    const QString id = idOf(board);
    Gen3Board& gen3 = *board->gen3();
    const SeriesKey pressure{Location("SC12"), SensorType::pressure};
    gen3.configureSocket(Location("SW12"), ValveDriverType::monostable);
    gen3.switchSensor(pressure.location, SensorType::pressure, true);
    gen3.setSensorCharted(pressure.location, SensorType::pressure, true);
    board->rename("Left rig");
    // Far above what the simulated pressure reaches: kept, never fired.
    const alarm::Limit limit{std::nullopt, 1e6, 5.0, Millis{0}, alarm::Action::stopBoard};
    alarms.setLimit(alarm::AlarmService::keyOf(*board, pressure), limit);
    // Running when the power dips: the pump and the loop the user switched on.
    gen3.switchPump(Location("P2"), true);
    gen3.switchControl(Location(), true);
    ASSERT_TRUE(waitUntil([&] { return sim.commandsOf(before).contains("P2ON"); }));

    const QString csvPath = folder.filePath("run.csv");
    model.csvLogger().start(csvPath, "1", false);
    const auto rowsWithPressure = [&] {
        QFile file(csvPath);
        int rows = 0;
        if (file.open(QIODevice::ReadOnly)) {
            for (const QStringList& record : testing::readCsv(file.readAll(), ';')) {
                // Data rows start with their number; the header, units and preamble do not.
                if (record.size() == 2 && !record[0].isEmpty() && record[0].front().isDigit() &&
                    !record[1].isEmpty() && record[1] != "N/A") {
                    ++rows;
                }
            }
        }
        return rows;
    };
    ASSERT_TRUE(waitUntil([&] { return rowsWithPressure() > 0; }, 10000));

    sim.reenumerate();
    ASSERT_TRUE(waitUntil([&] { return sim.boards(2).size() == 2; }, 10000));
    const QString after = sim.boards(2).at(1).port;
    ASSERT_NE(after, before) << "back under another name";
    ASSERT_TRUE(waitUntil([&] { return model.find(after) != nullptr; }, 10000));
    EXPECT_EQ(model.openPorts(), QStringList{after});
    EXPECT_TRUE(snackTexts().contains(
        QStringLiteral("Left rig was lost on %1: it is connected again if it comes back within a "
                       "minute")
            .arg(before)));
    EXPECT_TRUE(snackTexts().contains(
        QStringLiteral("Left rig came back on %1 and is connected again").arg(after)));
    EXPECT_EQ(model.selectedPort(), after) << "it was the selected board";

    // What the user declared is back and told to the board; what it ran is off, as the board
    // reports after its reset, and the program switched nothing on.
    ASSERT_TRUE(waitUntil([&] { return sim.commandsOf(after).contains("SC12DPON"); }));
    const Board* back = model.find(after);
    EXPECT_EQ(idOf(back), id);
    EXPECT_EQ(back->displayName(), "Left rig");
    EXPECT_EQ(back->gen3()->socket(Location("SW12")).configuredAs, ValveDriverType::monostable);
    EXPECT_TRUE(back->gen3()->sensorSelected(pressure.location, SensorType::pressure));
    EXPECT_FALSE(back->gen3()->channel(Location("P2")));
    EXPECT_FALSE(back->gen3()->control(Location()).enabled);
    EXPECT_EQ(sim.commandsOf(after), (kIdentification + QStringList{"SW12T1", "SC12DPON"}));

    // The limit follows the board by its ID; the alarm of the loss waits for a person.
    EXPECT_EQ(alarms.limit(alarm::AlarmService::keyOf(*back, pressure)), limit);
    ASSERT_EQ(alarms.activeAlarms().size(), 1U);
    EXPECT_EQ(alarms.activeAlarms().front().kind, alarm::AlarmKind::disconnected);
    EXPECT_TRUE(alarms.hasActive(after));

    // The run's columns stay as they were named at its start and fill again.
    const int rowsBefore = rowsWithPressure();
    ASSERT_TRUE(waitUntil([&] { return rowsWithPressure() > rowsBefore; }, 10000));
    model.csvLogger().stop();
    ASSERT_TRUE(waitUntil([&] { return !model.csvLogger().isWriting(); }, 5000));
    QFile file(csvPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QStringList> records = testing::readCsv(file.readAll(), ';');
    const auto headers = std::count_if(records.begin(), records.end(), [](const QStringList& r) {
        return !r.isEmpty() && r[0] == "Line Number";
    });
    EXPECT_EQ(headers, 1);
    const auto header = std::find_if(records.begin(), records.end(), [](const QStringList& r) {
        return !r.isEmpty() && r[0] == "Line Number";
    });
    ASSERT_NE(header, records.end());
    EXPECT_EQ(*header, (QStringList{"Line Number", "Left rig SC1 Ch2 Pressure"}));
    EXPECT_TRUE(snackTexts().filter("logged from the next run").isEmpty())
        << "its series are the run's own";
}

TEST_F(BoardReturnE2eTest, SwitchedOffABoardThatComesBackStaysDisconnected) {
    model.preferences().setReconnectReturningBoards(false);
    SimProcess sim({"--seed", "22", "--board", "gen2"}, simulatorPublishDirectory());
    QString before;
    ASSERT_TRUE(connect(sim, &before));
    const QString id = idOf(model.find(before));
    sim.reenumerate();
    ASSERT_TRUE(waitUntil([&] { return model.openPorts().isEmpty(); }, 10000));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[%1] Board %2 went away; reconnecting boards that come back is off.")
            .arg(before, id)));
    EXPECT_TRUE(snackTexts().filter("it is connected again if").isEmpty());
    ASSERT_TRUE(waitUntil([&] { return sim.boards(2).size() == 2; }, 10000));
    const QString after = sim.boards(2).at(1).port;

    // It is the user's to connect; it then gets its set-up as any board of a known ID does, and
    // its port had not been opened before.
    const auto pending = PendingInit::start(model, after);
    ASSERT_TRUE(waitUntil([&] { return pending.done() && idOf(model.find(after)) == id; }, 15000));
    EXPECT_EQ(sim.commandsOf(after).mid(0, 4), kIdentification);
    EXPECT_EQ(sim.commandsOf(after).count("GETID"), 1);
    EXPECT_TRUE(snackTexts().filter("came back on").isEmpty());
}

// Ports that appear while a board is looked for are tried once: another board, a port where no
// board answers and a port the user closed are left alone, and the lost board is kept when it
// turns up.
TEST_F(BoardReturnE2eTest, PortsThatAreNotTheLostBoardAreLeftAloneAndNotTriedAgain) {
    // A port the user opened and closed; its name leads to another device when it appears again.
    PtyBoard first;
    auto closedLink = std::make_unique<PublishedLink>(QStringLiteral("ttyAUSER"), first.path());
    const QString closedPort = closedLink->path();
    const auto opened = PendingInit::start(model, closedPort);
    ASSERT_TRUE(waitUntil([&] { return opened.done(); }, 10000));
    model.closePort(closedPort);
    closedLink.reset();

    auto lost = std::make_unique<SimProcess>(QStringList{"--seed", "23", "--board", "gen2"},
                                             simulatorPublishDirectory());
    QString lostPort;
    ASSERT_TRUE(connect(*lost, &lostPort));
    const QString id = idOf(model.find(lostPort));
    lost.reset();
    ASSERT_TRUE(waitUntil([&] { return model.openPorts().isEmpty(); }, 10000));

    SimProcess other({"--seed", "24", "--board", "gen2"}, simulatorPublishDirectory());
    const auto others = other.boards(1);
    ASSERT_EQ(others.size(), 1);
    const QString otherPort = others.front().port;
    PtyBoard silent;
    const PublishedLink silentLink(QStringLiteral("ttyBSILENT"), silent.path());
    const auto logged = [&](const QString& start, const QString& end) {
        const QStringList lines = log.lines();
        return std::any_of(lines.begin(), lines.end(), [&](const QString& line) {
            return line.startsWith(start) && line.endsWith(end);
        });
    };
    const auto closedAgain = [&](const QString& port) {
        return model.find(port) == nullptr &&
               logged(QStringLiteral("[%1] ").arg(port), QStringLiteral("; closed again."));
    };
    ASSERT_TRUE(
        waitUntil([&] { return closedAgain(otherPort) && closedAgain(silentLink.path()); }, 20000));
    EXPECT_TRUE(logged(QStringLiteral("[%1] Board ").arg(otherPort),
                       QStringLiteral(" is not a lost board; closed again.")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[%1] No board with an ID answered; closed again.").arg(silentLink.path())));
    PtyBoard second;
    const PublishedLink reappeared(QStringLiteral("ttyAUSER"), second.path());

    // The lost board turns up after further scans saw those ports again. The others sort before
    // it, so a second try of theirs would come first.
    SimProcess back({"--seed", "23", "--board", "gen2"}, simulatorPublishDirectory());
    const auto backBoards = back.boards(1);
    ASSERT_EQ(backBoards.size(), 1);
    ASSERT_TRUE(waitUntil([&] { return idOf(model.find(backBoards.front().port)) == id; }, 15000));
    EXPECT_EQ(model.openPorts(), QStringList{backBoards.front().port});
    EXPECT_EQ(other.commandsOf(otherPort), kIdentification) << "tried once";
    EXPECT_EQ(silent.commands(), (std::vector<std::string>{"V", "GETID", "", "#"})) << "tried once";
    EXPECT_TRUE(second.commands().empty()) << "the user closed that port";
    EXPECT_EQ(snackTexts().filter("came back on").size(), 1);
}

}  // namespace
}  // namespace board_return_e2e_test
}  // namespace pravik
