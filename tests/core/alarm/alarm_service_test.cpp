/*
 * Feeds sensor readings to an alarm service through a device model and checks its reaction in
 * three places: the signals it emits, the commands that reach the boards, and the log on disk. In
 * the fixture a reading enters as text on a pseudo-terminal, the model parses it, and the service
 * compares it with the limit stored for that board ID and series. Commands are read as what
 * arrived since the last look, so setup drains them and each later check consumes its own. The
 * program's clock stands still there until a test advances it; the last test uses simulated boards
 * in real time instead.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "alarm/alarm_service.h"
#include "board/gen3_board.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"

namespace pravik::alarm {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::PtyBoard;
using Commands = std::vector<std::string>;

using testing::kChipInventory;

// What switching the chip's safe state sends: every pump, then every control loop.
const Commands kChipSafe{"P2OFF", "SC11POFF", "COFF", "SC11COFF"};

// Only the upper bound is set; lower and hold keep their defaults, so a test that needs them fills
// them in afterwards. The bound is in millibar, like the stored pressure. With hysteresis 100 and
// a bound of 1000, a crossing is over only once a reading has come back to about 900.
Limit upperLimit(double bound, Action action, double hysteresis = 0) {
    Limit limit;
    limit.upper = bound;
    limit.hysteresis = hysteresis;
    limit.action = action;
    return limit;
}

// The series that the lines from feedPressure end up in: the board writes "SC1C1 p=", the model
// files it under location "SC11".
const SeriesKey kPressure{Location(QStringLiteral("SC11")), SensorType::pressure};

// A generation-3 board "C41F00" and a generation-2 board "G2ID" on pseudo-terminals, the model on
// virtual time, and the service writing its log into a temporary folder.
class AlarmServiceTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Leaves both boards identified and quiet. The 2000 ms let delayed sends after identification
    // go out, and newCommands then discards them; without that they would show up in the first
    // command check of a test. The log folder is set before a test can raise an alarm.
    void SetUp() override {
        identifyChip(chip);
        ASSERT_TRUE(connect(pumps));
        receive(pumps.path(), "Tessaro v2.7\r\nID=G2ID\r\nDriver:4HD\r\n");
        time.clock.advance(Millis{2000});
        newCommands(pumps);
        service.setLogFolder(logs.path());
    }

    // Separate from SetUp so that a test can bring the same board ID back on a second
    // pseudo-terminal. The component inventory has to be parsed before a test starts, because the
    // expected stop commands name the components found in it.
    void identifyChip(PtyBoard& board) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), QByteArray("Tessaro v3.2\r\nID=C41F00\r\n") + kChipInventory);
        ASSERT_TRUE(model.deviceInfoFor(board.path())->componentsOverview.has_value());
        time.clock.advance(Millis{2000});
        newCommands(board);
    }

    // Pressure in millibar, as the store keeps it (the board streams bar), one chunk.
    void feedPressure(PtyBoard& board, std::initializer_list<double> millibar) {
        // All values go out in a single receive, so the service gets several readings at one
        // moment of the virtual clock and has to judge each of them, not just the newest. For
        // example 1200 becomes "SC1C1 p=1.2".
        QByteArray chunk;
        for (double value : millibar) {
            chunk += "SC1C1 p=" + QByteArray::number(value / 1000) + "\r\n";
        }
        receive(board.path(), chunk);
    }

    // Reads the file afresh on each call, so lines written since the last call are included. A log
    // that does not exist yet gives an empty list, and the empty piece after the final newline is
    // skipped.
    std::vector<QJsonObject> logLines() const {
        std::vector<QJsonObject> lines;
        QFile file(service.logPath());
        if (file.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : file.readAll().split('\n')) {
                if (!line.isEmpty()) {
                    lines.push_back(QJsonDocument::fromJson(line).object());
                }
            }
        }
        return lines;
    }

    // Order matters from here on: the service needs the model, which the base class has already
    // built, and the spy needs the service, so the spy is declared after it and destroyed before
    // it.
    PtyBoard chip;
    PtyBoard pumps;
    QTemporaryDir logs;
    AlarmService service{model};
    QSignalSpy raised{&service, &AlarmService::alarmRaised};
};

// Runs the same crossing once per action. The commands expected on both boards show how far an
// action reaches: stopBoard leaves the second board alone, stopAll does not, and the other two
// send nothing.
TEST_F(AlarmServiceTest, EachActionActsOnTheBoardsAtOnce) {
    struct Case {
        Action action;
        Commands chip;
        Commands pumps;
        QString taken;
    };
    const Commands pumpsSafe{"P1OFF", "P2OFF", "P3OFF", "P4OFF", "P5OFF", "P6OFF", "RP"};
    const std::vector<Case> cases{
        {Action::notify, {}, {}, "Notified only."},
        {Action::stopBoard, kChipSafe, {}, "Pumps and control loops switched off on this board."},
        {Action::stopAll, kChipSafe, pumpsSafe,
         "Pumps and control loops switched off on every board (2)."},
        {Action::pauseProtocol, {}, {}, "No protocol was running; notified only."},
    };
    // The limit is keyed by the ID the board reported, not by its port.
    const LimitKey key{QStringLiteral("C41F00"), kPressure};
    for (const Case& c : cases) {
        const char* name = actionName(c.action);
        // Replaces the limit of the previous case, as the key is the same. Acknowledging matters
        // too: an alarm still waiting would absorb the next crossing, and alarmRaised would not be
        // emitted for this case.
        service.setLimit(key, upperLimit(1000, c.action));
        service.acknowledgeAll();
        raised.clear();
        // 900 is inside the limit and ends the excursion of the case before, 1200 crosses, and
        // 1300 is still the same excursion. Hence one alarm, with 1200 as its value.
        feedPressure(chip, {900, 1200, 1300});
        // No time passes: what an alarm sends is on the wire before anything else runs.
        EXPECT_EQ(newCommands(chip), c.chip) << name;
        // The second board got no reading at all, so anything it receives comes from the action
        // alone.
        EXPECT_EQ(newCommands(pumps), c.pumps) << name;
        ASSERT_EQ(raised.count(), 1) << name;
        const auto alarm = raised.at(0).at(0).value<Alarm>();
        EXPECT_EQ(alarm.kind, AlarmKind::limit) << name;
        EXPECT_EQ(alarm.boardId, "C41F00") << name;
        EXPECT_EQ(alarm.port, chip.path()) << name;
        EXPECT_EQ(alarm.series, kPressure) << name;
        EXPECT_EQ(alarm.bound, Bound::upper) << name;
        EXPECT_DOUBLE_EQ(alarm.limit, 1000) << name;
        EXPECT_DOUBLE_EQ(alarm.value, 1200) << name;
        EXPECT_EQ(alarm.action, c.action) << name;
        EXPECT_EQ(alarm.taken, c.taken) << name;
        EXPECT_TRUE(service.hasActive(chip.path())) << name;
        EXPECT_FALSE(service.hasActive(pumps.path())) << name;
    }
}

TEST_F(AlarmServiceTest, OnlyNewReadingsAreEvaluatedAndACrossingFiresOnce) {
    // keyOf builds the key from the board in the model; it has to match the board's readings just
    // as the hand-written keys in the other tests do.
    service.setLimit(AlarmService::keyOf(*model.find(chip.path()), kPressure),
                     upperLimit(1000, Action::notify, 100));
    // 1200 crosses. With a hysteresis of 100 the limit is armed again at 900, so 950 in the next
    // chunk is not low enough and 1400 does not count as a second crossing.
    feedPressure(chip, {1200, 1100, 1500});
    feedPressure(chip, {1050, 950, 1400});  // never back by the hysteresis
    EXPECT_EQ(raised.count(), 1);
    // 850 is below 900 and arms the limit again, so the following 1200 is crossing number two. It
    // joins the unacknowledged alarm: crossings rises to 2 while alarmRaised stays at one
    // emission.
    feedPressure(chip, {850});
    feedPressure(chip, {1200});
    // Re-reading the whole series would find the earlier crossings again.
    ASSERT_EQ(service.alarms().size(), 1u);
    EXPECT_EQ(service.alarms().front().crossings, 2);
    // Another series of the same board, and the same series without a limit elsewhere, pass.
    receive(chip.path(), "V=900\r\n");
    // 9999 is far above the bound, but the limit belongs to the other board's ID, so nothing may
    // happen.
    receive(pumps.path(), testing::gen2ValueLine(Gen2Sensor::pressure, "9999"));
    EXPECT_EQ(service.alarms().front().crossings, 2);
    EXPECT_EQ(raised.count(), 1);
}

// A noisy signal on a limit without hysteresis crosses it again and again: the board is stopped
// on every crossing, the log has each, but the window gets one alarm per bound until someone
// acknowledges it.
TEST_F(AlarmServiceTest, CrossingsWhileAnAlarmWaitsJoinIt) {
    // Both bounds sit in one limit, 500 and 1000, without hysteresis, so a single reading back
    // inside ends a crossing: 999 after 1001 is enough for 1002 to cross again.
    Limit limit = upperLimit(1000, Action::stopBoard);
    limit.lower = 500;
    service.setLimit({QStringLiteral("C41F00"), kPressure}, limit);
    QSignalSpy repeated{&service, &AlarmService::alarmRepeated};
    feedPressure(chip, {1001, 999, 1002});
    // 1001 and 1002 each trigger a full stop, although the second only joins the waiting alarm.
    // Joining spares the window, not the board.
    Commands twice = kChipSafe;
    twice.insert(twice.end(), kChipSafe.begin(), kChipSafe.end());
    EXPECT_EQ(newCommands(chip), twice);
    // Moves the clock so that the second chunk has a time of its own; otherwise latestTime could
    // not be told from the time of the first crossing.
    time.clock.advance(Millis{1500});
    const TimePoint secondChunk = Clock::instance().now();
    feedPressure(chip, {998, 1003.5});
    EXPECT_EQ(newCommands(chip), kChipSafe);
    ASSERT_EQ(raised.count(), 1);
    ASSERT_EQ(repeated.count(), 2);
    ASSERT_EQ(service.alarms().size(), 1u);
    const Alarm episode = service.alarms().front();
    // The crossings are 1001, 1002 and 1003.5. The alarm keeps the value that started it and
    // carries the newest one separately.
    EXPECT_EQ(episode.crossings, 3);
    EXPECT_DOUBLE_EQ(episode.value, 1001);
    EXPECT_DOUBLE_EQ(episode.latestValue, 1003.5);
    EXPECT_EQ(episode.latestTime, secondChunk);

    // The other bound is an alarm of its own.
    feedPressure(chip, {400});
    // 400 is below the lower bound of 500. The waiting upper alarm does not absorb it.
    EXPECT_EQ(raised.count(), 2);
    // Once acknowledged, the next crossing is a new alarm.
    service.acknowledge(episode.id);
    // 900 lies between the bounds and 1100 crosses the upper one. The upper alarm is acknowledged
    // by now, so this starts a new one, counting from 1, although the lower alarm still waits.
    feedPressure(chip, {900, 1100});
    EXPECT_EQ(raised.count(), 3);
    EXPECT_EQ(service.alarms().back().crossings, 1);

    // Boils each log line down to event, ID and value. A key that is absent reads as 0 here, so
    // the acknowledged entry need not carry a value.
    std::vector<QString> events;
    for (const QJsonObject& line : logLines()) {
        events.push_back(line.value("event").toString() + " " +
                         QString::number(line.value("id").toInteger()) + " " +
                         QString::number(line.value("value").toDouble()));
    }
    const qint64 id = static_cast<qint64>(episode.id);
    // IDs go up by one per alarm, and a repeated crossing is logged under the ID of the alarm it
    // joined: id for the first upper alarm, id + 1 for the lower, id + 2 for the second upper.
    EXPECT_EQ(events, (std::vector<QString>{
                          QStringLiteral("alarm %1 1001").arg(id),
                          QStringLiteral("repeated %1 1002").arg(id),
                          QStringLiteral("repeated %1 1003.5").arg(id),
                          QStringLiteral("alarm %1 400").arg(id + 1),
                          QStringLiteral("acknowledged %1 0").arg(id),
                          QStringLiteral("alarm %1 1100").arg(id + 2),
                      }));
    // The third line is the one for 1003.5, which carries the count reached so far.
    EXPECT_EQ(logLines()[2].value("crossings").toInt(), 3);
}

// The reading has to stay beyond the bound for 500 ms. At 300 ms there is neither alarm nor
// command; at 300 + 200 = 500 ms the next reading fires, so reaching the hold time exactly is
// enough.
TEST_F(AlarmServiceTest, HoldTimeRunsOnTheProgramClock) {
    Limit limit = upperLimit(1000, Action::stopBoard);
    limit.hold = Millis{500};
    service.setLimit({QStringLiteral("C41F00"), kPressure}, limit);
    feedPressure(chip, {1200});
    time.clock.advance(Millis{300});
    feedPressure(chip, {1200});
    EXPECT_EQ(raised.count(), 0);
    EXPECT_TRUE(newCommands(chip).empty());
    time.clock.advance(Millis{200});
    feedPressure(chip, {1200});
    EXPECT_EQ(raised.count(), 1);
    EXPECT_EQ(newCommands(chip), kChipSafe);
}

TEST_F(AlarmServiceTest, PauseProtocolHoldsARunningProtocol) {
    protocol::ProtocolRunner runner(model);
    runner.setLogFolder(logs.path());
    service.setProtocolRunner(&runner);
    // The protocol below asks for a generation-3 board called "Chip station", so the board takes
    // that name before the run starts.
    model.find(chip.path())->rename(QStringLiteral("Chip station"));
    const auto read = protocol::readProtocol(QByteArray(R"({"format": 1, "name": "test",
        "boards": {"chip": {"name": "Chip station", "generation": 3}},
        "steps": [{"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
                  {"step": "wait", "duration": 60},
                  {"step": "set", "operation": "switchPump", "location": "SC11P", "on": false}]})"));
    ASSERT_TRUE(read.protocol);
    ASSERT_TRUE(runner.start(*read.protocol).ok());
    // Enough for the first step but far short of the 60 s wait, so only the switch-on is out.
    // Reading it here also empties the list for the later checks.
    time.clock.advance(Millis{100});
    EXPECT_EQ(newCommands(chip), Commands{"SC11PON"});

    service.setLimit({QStringLiteral("C41F00"), kPressure},
                     upperLimit(1000, Action::pauseProtocol));
    feedPressure(chip, {1200});
    EXPECT_TRUE(runner.isPaused());
    ASSERT_EQ(raised.count(), 1);
    EXPECT_EQ(raised.at(0).at(0).value<Alarm>().taken, "The protocol was paused.");
    // Paused, the pump keeps running and the step after the wait does not come.
    time.clock.advance(Millis{120'000});
    EXPECT_TRUE(newCommands(chip).empty());
    // The run is merely paused at this point. It is ended before the local runner goes out of
    // scope, which happens ahead of the fixture's model and service.
    runner.abort();
}

// A stop holds: the run that drives the stopped board ends before its next step could switch the
// pump on again, and a protocol safe state that forgets the pumps does not cancel the alarm's.
TEST_F(AlarmServiceTest, AStopEndsTheProtocolRunThatDrivesTheBoard) {
    protocol::ProtocolRunner runner(model);
    runner.setLogFolder(logs.path());
    service.setProtocolRunner(&runner);
    QSignalSpy finished{&runner, &protocol::ProtocolRunner::finished};
    model.find(chip.path())->rename(QStringLiteral("Chip station"));
    const auto read = protocol::readProtocol(QByteArray(R"({"format": 1, "name": "test",
        "boards": {"chip": {"name": "Chip station", "generation": 3}},
        "safeState": [{"step": "set", "operation": "switchControl", "location": "SC11",
                       "on": false}],
        "steps": [{"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
                  {"step": "wait", "duration": 1},
                  {"step": "set", "operation": "setPumpVoltage", "location": "SC11P", "volts": 100},
                  {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true}]})"));
    ASSERT_TRUE(read.protocol) << read.errors.size();
    const auto check = runner.start(*read.protocol);
    ASSERT_TRUE(check.ok()) << check.problems.front().text.toStdString();
    time.clock.advance(Millis{100});
    EXPECT_EQ(newCommands(chip), Commands{"SC11PON"});

    service.setLimit({QStringLiteral("C41F00"), kPressure}, upperLimit(1000, Action::stopBoard));
    // The very first reading is already beyond the bound, and that counts as a crossing. The stop
    // and the end of the run both happen within this call, before the clock moves.
    feedPressure(chip, {1200});
    // The alarm's stop and the protocol's own safe state; nothing of the steps after the wait.
    Commands expected = kChipSafe;
    // The comparison is exact, order included: the alarm's four commands come first, then the one
    // command of the protocol's safe state, which repeats the last of them.
    expected.push_back("SC11COFF");
    EXPECT_EQ(newCommands(chip), expected);
    // Well past the 1 s wait, so a run still alive would have set the voltage and switched the
    // pump on by now.
    time.clock.advance(Millis{5000});
    EXPECT_TRUE(newCommands(chip).empty());
    EXPECT_FALSE(runner.isRunning());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<protocol::RunOutcome>(), protocol::RunOutcome::failed);
    const QString message = finished.at(0).at(1).toString();
    EXPECT_TRUE(message.contains(R"(a limit alarm stopped board "Chip station")"))
        << message.toStdString();
    EXPECT_TRUE(message.contains("1200 above 1000")) << message.toStdString();
    EXPECT_EQ(service.alarms().back().taken,
              "Pumps and control loops switched off on this board. The protocol run was ended.");
}

TEST_F(AlarmServiceTest, ABoardLostWhilePumpsRunRaisesAnAlarmAndItsLimitsFollowItsId) {
    // The model has to know of a running pump, since only then does losing the board count as an
    // alarm. No limit is crossed in this part of the test.
    gen3Of(model, chip.path()).switchPump(Location(QStringLiteral("SC11P")), true);
    gen2Of(model, pumps.path()).switchPump(0, false);  // nothing runs on this one
    service.setLimit({QStringLiteral("C41F00"), kPressure}, upperLimit(1000, Action::stopBoard));
    const QString oldPort = chip.path();
    chip.hangUp();
    pumps.hangUp();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return !model.isPortOpen(oldPort) && !model.isPortOpen(pumps.path()); }));
    // The wait ends only when both ports are closed, so a count of one also shows that the board
    // with nothing running raised no alarm.
    ASSERT_EQ(raised.count(), 1);
    const auto lost = raised.at(0).at(0).value<Alarm>();
    EXPECT_EQ(lost.kind, AlarmKind::disconnected);
    EXPECT_EQ(lost.port, oldPort);
    EXPECT_EQ(lost.boardId, "C41F00");
    EXPECT_EQ(lost.taken, "The board disconnected while pumps or control loops ran.");

    // Back on another port, the limit keyed by its ID watches it again.
    PtyBoard again;
    // Same board ID on a new pseudo-terminal. The limit set before the disconnect is not set
    // again, yet the reading raises an alarm and the stop goes to the new port.
    identifyChip(again);
    feedPressure(again, {1200});
    EXPECT_EQ(raised.count(), 2);
    EXPECT_EQ(newCommands(again), kChipSafe);
}

TEST_F(AlarmServiceTest, AlarmsAndAcknowledgementsAreLoggedOneLineEach) {
    // Longer than the log accepts; the expected entry below holds the name cut to kMaxTextLength.
    model.find(chip.path())->rename(QString(300, QLatin1Char('n')));
    service.setLimit({QStringLiteral("C41F00"), kPressure}, upperLimit(1000, Action::stopBoard));
    Limit low;
    low.lower = 5;
    // A generation-2 series has an empty location. The reading of 0 is below 5 and raises the
    // second alarm.
    service.setLimit({QStringLiteral("G2ID"), {Location(), Gen2Sensor::pressure}}, low);
    QSignalSpy changed{&service, &AlarmService::alarmsChanged};
    feedPressure(chip, {1200.5});
    receive(pumps.path(), testing::gen2ValueLine(Gen2Sensor::pressure, "0"));
    ASSERT_EQ(service.activeAlarms().size(), 2u);
    const std::uint64_t first = service.activeAlarms().front().id;
    service.acknowledge(first);
    service.acknowledge(first);  // once is enough
    EXPECT_EQ(service.activeAlarms().size(), 1u);
    EXPECT_FALSE(service.hasActive(chip.path()));
    service.acknowledgeAll();
    EXPECT_TRUE(service.activeAlarms().empty());
    EXPECT_EQ(service.alarms().size(), 2u);
    // Two alarms raised and two acknowledged make four. The second acknowledge of the same ID adds
    // neither a signal nor a log line.
    EXPECT_EQ(changed.count(), 4);

    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 4u);
    QJsonObject alarm = lines[0];
    // The time is taken out, checked only for its UTC suffix, and the rest is compared as a whole
    // object, so a missing or an extra key fails the test.
    EXPECT_TRUE(alarm.take("time").toString().endsWith('Z'));
    EXPECT_EQ(alarm,
              (QJsonObject{{"event", "alarm"},
                           {"id", static_cast<qint64>(first)},
                           {"kind", "limit"},
                           {"board", QString(AlarmLog::kMaxTextLength, QLatin1Char('n'))},
                           {"board id", "C41F00"},
                           {"port", chip.path()},
                           {"location", "SC11"},
                           {"sensor", "Pressure"},
                           {"bound", "upper"},
                           {"limit", 1000.0},
                           {"value", 1200.5},
                           {"action", "stopBoard"},
                           {"taken", "Pumps and control loops switched off on this board."}}));
    EXPECT_EQ(lines[1].value("bound").toString(), "lower");
    EXPECT_EQ(lines[1].value("sensor").toString(), "Pressure");
    EXPECT_EQ(lines[1].value("location").toString(), "");
    EXPECT_EQ(lines[2].value("event").toString(), "acknowledged");
    EXPECT_EQ(lines[2].value("id").toInteger(), static_cast<qint64>(first));
    // acknowledgeAll writes an entry only for the alarm that was still waiting, the one after
    // first.
    EXPECT_EQ(lines[3].value("id").toInteger(), static_cast<qint64>(first + 1));

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(service.logPath()).constData(), &info), 0);
    // The log may be read and written by its owner alone, with no access for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The simulator's boards on the real clock: the demo generation-3 board's base pressure, switched
// on with no pump running, stays below a lower limit of 100 mbar whose action stops every board.
// The boards' own command logs show what reached them.
TEST(AlarmSimulatorTest, StopAllReachesEveryBoardAfterTheCrossing) {
    testing::SimProcess sim({"--seed", "3", "--board", "gen3", "--board", "gen2:4HD"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    DeviceModel model;
    for (const auto& board : boards) {
        testing::PendingInit::start(model, board.port);
    }
    // Identification runs in real time, up to 20 s per board. A generation-2 board counts as ready
    // only once its components are known too.
    for (const auto& board : boards) {
        ASSERT_TRUE(testing::waitUntil(
            [&] {
                const DeviceInfo* info = model.deviceInfoFor(board.port);
                return info != nullptr && info->deviceId && info->isFullyIdentified() &&
                       (info->isGen3() || info->components);
            },
            20000));
    }
    const QString chip = boards[0].port;
    const QString rig = boards[1].port;
    QTemporaryDir logs;
    AlarmService service(model);
    service.setLogFolder(logs.path());
    const SeriesKey pressure{Location(), SensorType::pressure};
    Limit limit;
    limit.lower = 100;
    limit.action = Action::stopAll;
    service.setLimit(AlarmService::keyOf(*model.find(chip), pressure), limit);
    // Marks how much each board has received so far, so that the commands of the identification
    // stay out of the comparison.
    const auto chipBefore = sim.commandsOf(chip).size();
    const auto rigBefore = sim.commandsOf(rig).size();

    // Starts the stream of readings. No reading has to be above 100 first: one that begins below
    // the lower bound is a crossing.
    gen3Of(model, chip).switchSensor(Location(), SensorType::pressure, true);
    ASSERT_TRUE(testing::waitUntil([&] { return !service.alarms().empty(); }, 10000));
    EXPECT_EQ(service.alarms().size(), 1u);
    EXPECT_LT(service.alarms().front().value, 100);
    EXPECT_EQ(service.alarms().front().bound, Bound::lower);

    // This simulated chip has more components than the fixture's, but the order is the same: all
    // pumps first, then all control loops.
    const QStringList chipSafe{"P1OFF", "P2OFF",    "SC11POFF", "SC12POFF", "SC13POFF",
                               "COFF",  "SC11COFF", "SC12COFF", "SC13COFF"};
    const QStringList rigSafe{"P1OFF", "P2OFF", "P3OFF", "P4OFF", "P5OFF", "P6OFF", "RP"};
    EXPECT_TRUE(testing::waitUntil([&] {
        // Only the end of the list is compared, because the chip also receives commands of its own
        // after the mark, such as switching the sensor on.
        const QStringList got = sim.commandsOf(chip).mid(static_cast<qsizetype>(chipBefore));
        return got.size() >= chipSafe.size() && got.mid(got.size() - chipSafe.size()) == chipSafe;
    })) << sim.commandsOf(chip).mid(static_cast<qsizetype>(chipBefore)).join(' ').toStdString();
    EXPECT_TRUE(testing::waitUntil([&] {
        // The second board was sent nothing else since the mark, so here the whole list has to
        // match.
        return sim.commandsOf(rig).mid(static_cast<qsizetype>(rigBefore)) == rigSafe;
    })) << sim.commandsOf(rig).mid(static_cast<qsizetype>(rigBefore)).join(' ').toStdString();
}

}  // namespace
}  // namespace pravik::alarm
