/*
 * These tests save a session with real settings, load it into a new model and compare the exact
 * commands each board receives. The model talks to simulated boards, and the command log of each
 * simulator is the evidence of what was restored. The fixture's two helpers run in order: the
 * first saves the file and records the port names, the second starts loading only after checking
 * that the new run has the same ports. The last test uses a mute terminal and a virtual clock
 * instead, to follow the path where a board never answers.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <optional>

#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "session/session_service.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/sim_process.h"

namespace pravik {
namespace {

using testing::gen2Of;
using testing::gen3Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;

// The file lies in the program's storage folder and not in the fixture's temporary one, so it
// outlives a single test.
QString sessionPath() {
    return storagePath(QStringLiteral("session_config.json"));
}

// Commands a board gets on connecting, before any setting. The third one is an empty command and
// counts as an entry, so each expected log starts with four items.
QStringList identification() {
    return {"V", "GETID", "", "#"};
}

// A session saved from one simulator run and loaded into a fresh model against the next run, as
// after a restart of the program. Both runs publish into the same folder in the same board order,
// so the saved port names (the links) lead to the new boards.
class SessionE2eTest : public ::testing::Test {
  protected:
    // A session file left by an earlier test would let a load succeed even if this test's own save
    // had written nothing.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QFile::remove(sessionPath());
    }

    // Waits in two stages of up to 10 s each: first for the connection attempt to end with
    // success, then for the identification to be complete with a device id. The info pointer is
    // fetched again on each poll because there may be none at first. False means that one of the
    // stages failed or ran out of time.
    static bool connectAndIdentify(DeviceModel& model, const QString& port) {
        auto pending = PendingInit::start(model, port);
        return waitUntil([&] { return pending.done(); }, 10000) && pending.value() &&
               waitUntil(
                   [&] {
                       const DeviceInfo* info = model.deviceInfoFor(port);
                       return info != nullptr && info->isFullyIdentified() &&
                              info->deviceId.has_value();
                   },
                   10000);
    }

    // Starts the first run, sets up both boards as the pages would, saves, and ends the run.
    void saveFromFirstRun() {
        // The simulator is local to this function, so it ends on return and the second run can
        // publish the same names. Its log goes to a separate file, which keeps these commands out
        // of the later comparison.
        SimProcess sim({"--seed", "1", "--board", "gen3", "--board", "gen2"}, publishDir(),
                       dir.filePath(QStringLiteral("first.log")));
        const auto boards = sim.boards(2);
        ASSERT_EQ(boards.size(), 2);
        // Board order follows the order of the --board arguments. The names are kept because the
        // second run is checked against them and the expected messages contain them.
        gen3 = boards[0].port;
        gen2 = boards[1].port;

        DeviceModel model;
        SessionService session{model};
        ASSERT_TRUE(connectAndIdentify(model, gen3));
        ASSERT_TRUE(connectAndIdentify(model, gen2));

        // The values differ from those of untouched channels, so a lost setting shows in the log.
        // P1 comes back as P1V121, P1F400, P1S2 and P1ON, while the untouched P2 gives P2V0,
        // P2F100 and P2S0.
        Gen3Board& board3 = gen3Of(model, gen3);
        board3.storeChannel(Location("P1"), {.voltage = 120.5,
                                             .frequency = 400.0,
                                             .signalShape = SignalShape::rectLike,
                                             .on = true});
        // A channel that is off still has its values restored: SC12PV80, SC12PF250 and SC12PS1 are
        // expected, with no ON command after them.
        board3.storeChannel(Location("SC12P"), {.voltage = 80.0,
                                                .frequency = 250.0,
                                                .signalShape = SignalShape::sineLike,
                                                .on = false});
        // The two sockets cover both valve types. The monostable one gives SW12T1, SW12AON and
        // SW12BOFF, the bistable one SW13T2 and SW13OPEN.
        board3.storeSocket(
            Location("SW12"),
            {.configuredAs = ValveDriverType::monostable, .monoA = true, .monoB = false});
        board3.storeSocket(Location("SW13"),
                           {.configuredAs = ValveDriverType::bistable, .biOpen = true});
        board3.storeSensorSelected(Location(), SensorType::pressure, true);
        board3.setSensorCharted(Location(), SensorType::pressure, true);
        board3.storeSensorSelected(Location("SC11"), SensorType::flow, true);
        board3.storeSensorSelected(Location("SE11"), SensorType::co2, true);
        // An enabled controller on the base board ends in CH5 and CON. The one on SC13 is left
        // disabled, and neither its hysteresis nor a switch-on command is expected in the log.
        board3.storeControl(Location(), {.type = ControlType::staticPressure,
                                         .target = 12.5,
                                         .kp = 0.5,
                                         .ki = 0.1,
                                         .kd = 0.0,
                                         .hysteresis = 5,
                                         .enabled = true});
        board3.storeControl(Location("SC13"), {.type = ControlType::volumeDosing,
                                               .target = 3.0,
                                               .kp = 1.0,
                                               .ki = 0.2,
                                               .kd = 0.01,
                                               .hysteresis = 5});

        model.renameDevice(gen2, "Bench B");
        Gen2Board& board2 = gen2Of(model, gen2);
        // Fractions are cut for this board, not rounded: 250.7 is expected as F1=250 and the
        // amplitude 150.7 as P3V150. Indexes count from 0 here, while pump and valve commands
        // count from 1.
        board2.storeFrequency(0, 400.0);
        board2.storeFrequency(1, 250.7);
        board2.storeSignalShape(1, static_cast<SignalShape>(2));
        // Pump 0 is switched on without an amplitude of its own, which is expected to come back as
        // P1V250. Pump 1 stays off and gets no amplitude command.
        board2.storePumpOn(0, true);
        board2.storeAmplitude(2, 150.7);
        board2.storePumpOn(2, true);
        board2.setValveType(ValveDriverType::monostable);
        board2.storeValveState(1, true);
        board2.storeSensorOn(Gen2Sensor::pressure, true);
        // A sensor stored as off sends nothing on restore, so only DPON and DCO2ON are expected.
        board2.storeSensorOn(Gen2Sensor::liquidFlow, false);
        board2.storeSensorOn(Gen2Sensor::co2, true);
        model.csvLogger().setFilePath("/data/bench.csv");

        // Saving finishes later, through a continuation, so the test has to wait for the flag
        // before it reads the message. The model and the service must live until then.
        QSignalSpy snacks(&model, &DeviceModel::snackBarRequested);
        bool saved = false;
        session.save().then([&saved] { saved = true; });
        ASSERT_TRUE(waitUntil([&] { return saved; }));
        ASSERT_EQ(snacks.last().at(0).toString(), "Session saved successfully!");
    }

    // Loads into a fresh model; the second run must publish the same links.
    void loadIntoSecondRun(SimProcess& sim, DeviceModel& model) {
        // Checking the names first separates a changed publishing order from a restore error: with
        // swapped links, each saved entry would meet the wrong kind of board.
        const auto boards = sim.boards(2);
        ASSERT_EQ(boards.size(), 2);
        ASSERT_EQ(boards[0].port, gen3);
        ASSERT_EQ(boards[1].port, gen2);
        SessionService session{model};
        // Empty means still loading, so a load that ends with false stops the wait as well and
        // fails at the next check instead of running into the timeout. The limit is long because
        // loading includes connecting and identifying both boards.
        std::optional<bool> loaded;
        session.load().then([&loaded](bool ok) { loaded = ok; });
        ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 60000));
        ASSERT_TRUE(*loaded);
        // The log file is written as the board reads; wait until the last command is in it.
        ASSERT_TRUE(waitUntil([&] { return sim.commandsOf(gen3).size() >= expectedGen3Size; }));
    }

    QString publishDir() const { return dir.filePath(QStringLiteral("ports")); }

    // Holds the published links and the logs of both runs, so it has to last for the whole test.
    QTemporaryDir dir;
    QString gen2;
    QString gen3;
    // Must be set before loadIntoSecondRun(): at 0 its final wait is over at once, and the log
    // could be compared while commands are still arriving.
    qsizetype expectedGen3Size = 0;
};

TEST_F(SessionE2eTest, RestartedBoardsReceiveTheirSettingsInOrder) {
    saveFromFirstRun();
    // A failed ASSERT in a helper leaves only that helper, so the test has to stop itself here.
    ASSERT_FALSE(HasFatalFailure());

    SimProcess sim({"--seed", "1", "--board", "gen3", "--board", "gen2"}, publishDir(),
                   dir.filePath(QStringLiteral("second.log")));
    // The order is part of the check: pumps, valves, sensors, then controllers. The voltage 120.5
    // is rounded to P1V121. Controllers nobody set are sent too, with type 0 and 0.06 for CI, as
    // for SC11 and SC12.
    const QStringList expectedGen3 =
        identification() +
        QStringList{"P1V121",    "P1F400",    "P1S2",      "P1ON",       "P2V0",       "P2F100",
                    "P2S0",      "SC11PV0",   "SC11PF100", "SC11PS0",    "SC12PV80",   "SC12PF250",
                    "SC12PS1",   "SC13PV0",   "SC13PF100", "SC13PS0",    "SW12T1",     "SW12AON",
                    "SW12BOFF",  "SW13T2",    "SW13OPEN",  "DPON",       "SC11DFON",   "SE11DSON",
                    "CT6",       "CV12.5",    "CP0.5",     "CI0.1",      "CD0.0",      "CH5",
                    "CON",       "SC11CT0",   "SC11CV0.0", "SC11CP0.0",  "SC11CI0.06", "SC11CD0.0",
                    "SC12CT0",   "SC12CV0.0", "SC12CP0.0", "SC12CI0.06", "SC12CD0.0",  "SC13CT4",
                    "SC13CV3.0", "SC13CP1.0", "SC13CI0.2", "SC13CD0.01"};
    expectedGen3Size = expectedGen3.size();
    DeviceModel model;
    loadIntoSecondRun(sim, model);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(sim.commandsOf(gen3), expectedGen3);
    const QStringList expectedGen2 =
        identification() + QStringList{"F0=400", "F1=250", "F2=100", "CS0=0", "CS1=2", "CS2=0",
                                       "P1V250", "P3V150", "V1OFF",  "V2ON",  "DPON",  "DCO2ON"};
    EXPECT_EQ(sim.commandsOf(gen2), expectedGen2);
    EXPECT_EQ(model.identifiedPorts(), (QStringList{gen3, gen2}));
    EXPECT_EQ(model.displayName(gen2), "Bench B");
    EXPECT_EQ(model.displayName(gen3), "Cirrex");
    EXPECT_EQ(model.csvLogger().filePath(), "/data/bench.csv");
    EXPECT_TRUE(gen3Of(model, gen3).sensorCharted(Location(), SensorType::pressure));
    // Only the command loses the fraction; the restored model still holds the saved 250.7 although
    // the board was sent 250.
    EXPECT_DOUBLE_EQ(gen2Of(model, gen2).frequency(1), 250.7);
}

TEST_F(SessionE2eTest, HardwareTheBoardNoLongerHasIsSkipped) {
    saveFromFirstRun();
    ASSERT_FALSE(HasFatalFailure());

    // The zx-Maxdriver of the base board, the driver of scale channel 2, switch socket 3 and the
    // sense extension are gone.
    const QString inventory = dir.filePath(QStringLiteral("smaller.txt"));
    QFile file(inventory);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A missing part is written as n in a driver list and as 0 in a socket list, so the parts
    // after it keep their numbers: SC13 and SW14 are still there. The sense extension has no line
    // at all, and the count in the first line drops to 2.
    file.write(
        "OK: EXTs=2\nBase: Drivers=L, Sensors=V|p\nSC1 Drivers=L|n|D|n,Sensors=V|p|n|n\n"
        "SW1 Sockets=1|1|0|1\nOK: END\n");
    file.close();

    SimProcess sim({"--seed", "1", "--board", "gen3:" + inventory, "--board", "gen2"}, publishDir(),
                   dir.filePath(QStringLiteral("second.log")));
    // The full list without 14 commands: three each for P2 and SC12P, two for SW13, one for SE11
    // and five for the SC12 controller. Entries after a skipped one must still arrive, such as
    // SC13 after SC12.
    const QStringList expectedGen3 =
        identification() +
        QStringList{"P1V121",    "P1F400",     "P1S2",      "P1ON",    "SC11PV0",   "SC11PF100",
                    "SC11PS0",   "SC13PV0",    "SC13PF100", "SC13PS0", "SW12T1",    "SW12AON",
                    "SW12BOFF",  "DPON",       "SC11DFON",  "CT6",     "CV12.5",    "CP0.5",
                    "CI0.1",     "CD0.0",      "CH5",       "CON",     "SC11CT0",   "SC11CV0.0",
                    "SC11CP0.0", "SC11CI0.06", "SC11CD0.0", "SC13CT4", "SC13CV3.0", "SC13CP1.0",
                    "SC13CI0.2", "SC13CD0.01"};
    expectedGen3Size = expectedGen3.size();
    DeviceModel model;
    LogCapture log;
    loadIntoSecondRun(sim, model);
    ASSERT_FALSE(HasFatalFailure());

    EXPECT_EQ(sim.commandsOf(gen3), expectedGen3);
    const QString skip =
        QStringLiteral("[%1] Skipping saved %2 config for \"%3\" — not present on this hardware.");
    // SC12 appears twice because its pump and its controller are saved as separate entries and
    // reported separately. A sensor key joins location and sensor type with a bar.
    for (const auto& [what, key] :
         std::vector<std::pair<QString, QString>>{{"pump", "P2"},
                                                  {"pump", "SC12P"},
                                                  {"valve", "SW13"},
                                                  {"sensor", "SE11|CO2"},
                                                  {"RegulanePlus", "SC12"}}) {
        EXPECT_TRUE(log.contains(skip.arg(gen3, what, key)))
            << what.toStdString() << " " << key.toStdString();
    }
    // The generation-2 board is restored in full after the skipped entries.
    EXPECT_EQ(sim.commandsOf(gen2).size(), identification().size() + 12);
}

TEST(SessionHandshakeTest, BoardThatNeverIdentifiesIsSkippedAfterTenSeconds) {
    // Time moves only when the test advances it, so the waits of many seconds pass without delay.
    // Being declared first, the clock is destroyed after the objects below.
    ScopedVirtualClock time;
    PtyBoard silent;
    DeviceModel model;
    SessionService session{model};
    QSignalSpy snacks(&model, &DeviceModel::snackBarRequested);
    // The file is written by hand here, without save(), so the folder has to exist beforehand. An
    // empty result means success.
    ASSERT_TRUE(ensureStorageDirectory().isEmpty());
    {
        // The inner block closes the file, so its content is on disk before load() reads it.
        QFile file(sessionPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(
            QStringLiteral(R"({"devices":{"%1":{"deviceType":"Tessaro2","frequencies":[300.0]}}})")
                .arg(silent.path())
                .toUtf8());
    }
    LogCapture log;
    std::optional<bool> loaded;
    session.load().then([&loaded](bool ok) { loaded = ok; });
    // 3 s banner wait, the identification steps, then the 10 s handshake wait.
    for (int step = 0; step < 200 && !loaded; ++step) {
        time.clock.advance(Millis{100});
    }
    // A board that is skipped does not make the load fail: the result is true, and the skipped
    // port is named in the log, the event file and the final message.
    ASSERT_EQ(loaded, true);

    const QString port = silent.path();
    EXPECT_TRUE(log.contains(
        QStringLiteral("[%1] Handshake did not complete in time — skipping config restore for this "
                       "device.")
            .arg(port)));
    QFile events(storagePath(QStringLiteral("port_events.log")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_TRUE(events.readAll().contains(
        ("Handshake timeout while loading session — skipping config restore.: " + port).toUtf8()));
    // The saved frequency of 300.0 would show up as a further command if the restore had gone
    // ahead.
    EXPECT_EQ(silent.commands(), (std::vector<std::string>{"V", "GETID", "", "#"}))
        << "nothing restored onto an unidentified board";
    EXPECT_EQ(snacks.last().at(0).toString(),
              "Session loaded, but not restored: " + port + " (did not identify within 10 s)");
}

}  // namespace
}  // namespace pravik
