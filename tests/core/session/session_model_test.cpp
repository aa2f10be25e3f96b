/*
 * Checks saving and loading of a session against two boards on pseudo-terminals, one of each
 * generation. A typical test sets state in the model or writes the JSON file by hand, runs a save
 * or a load, then compares the commands the boards received, the values in the model, and the
 * messages shown or logged. A restore pauses on the virtual clock, so a load has to be driven by
 * advancing it, while a save is expected to finish within its call. The tests share one session
 * path, which is cleared before each of them.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <memory>
#include <optional>

#include "alarm/alarm_service.h"
#include "logging/csv_logger.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "session/session_service.h"
#include "support/connected_model.h"
#include "support/log_capture.h"

// Named after the file: test files are compiled in bundles (tests/CMakeLists.txt).
namespace pravik::session_model_test {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::LogCapture;
using testing::PtyBoard;
using testing::waitUntil;

// Replies without suspending, so a save that asks for confirmation can still finish inside the
// call that started it. Requests are kept in order, which lets a test check the wording and also
// that nothing was asked.
class ScriptedPrompter final : public Prompter {
  public:
    bool answer = true;
    QList<PromptRequest> asked;
    QCoro::Task<bool> confirm(PromptRequest request) override {
        asked.append(request);
        co_return answer;
    }
};

// Worked out anew on each call and not cached, because one test points the data folder elsewhere
// for a while.
QString sessionPath() {
    return storagePath(QStringLiteral("session_config.json"));
}

// The ASSERT macros need a void function and leave only this helper, not the calling test. The
// file is flushed and closed when it goes out of scope, so a load started afterwards sees the
// whole text.
void writeSession(const QByteArray& text) {
    ASSERT_TRUE(ensureStorageDirectory().isEmpty());
    QFile file(sessionPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// the caller.
QByteArray readSession() {
    QFile file(sessionPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A generation-2 board and a small generation-3 board, identified on real pseudo-terminals, with
// the model on virtual time so every 100 ms pause of a restore passes at once.
class SessionModelTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Base board with a zx-Maxdriver and a pressure sensor; a scale extension whose first channel
    // is empty; a switch extension whose first socket is empty.
    static constexpr char kInventory[] =
        "OK: EXTs=2\r\nBase: Drivers=H, Sensors=p\r\nSC1 Drivers=n|L,Sensors=n|V\r\n"
        "SW1 Sockets=0|1\r\nOK: END\r\n";

    // Tests may leave a plain file or a folder at the session path. QFile::remove does not take a
    // folder and removeRecursively does not take a file, so both are needed. Generation 3 needs
    // its inventory as well as its version and ID before it counts as fully identified.
    void SetUp() override {
        QFile::remove(sessionPath());
        QDir(sessionPath()).removeRecursively();
        ASSERT_TRUE(connect(gen2));
        receive(gen2.path(), "Tessaro v2.7\r\nID=G2ID\r\nDriver:4HD\r\n");
        ASSERT_TRUE(connect(gen3));
        receive(gen3.path(), QByteArray("Tessaro v3.2\r\nID=G3ID\r\n") + kInventory);
        ASSERT_TRUE(model.deviceInfoFor(gen3.path())->isFullyIdentified());
        session.setPrompter(&prompter);
    }

    // Drives a coroutine that waits on the virtual clock. The result sits in shared memory because
    // the callback may still run after this function has given up and returned.
    template <typename T>
    std::optional<T> runToEnd(QCoro::Task<T> task) {
        auto result = std::make_shared<std::optional<T>>();
        task.then([result](T value) { *result = value; });
        // 3000 steps of 100 ms allow five virtual minutes, and the loop ends as soon as the task
        // delivers a value.
        for (int i = 0; i < 3000 && !result->has_value(); ++i) {
            time.clock.advance(Millis{100});
        }
        // Still empty if the task did not finish. Comparing the result with true or false
        // therefore fails on a hang as well as on the wrong answer.
        return *result;
    }
    // Tells whether the save ended, not whether it wrote anything: a declined or failed save also
    // gives true. The clock is not advanced, so a save that began to wait on a timer would give
    // false here. Check the file or the snack bar for the outcome.
    bool save() {
        auto done = std::make_shared<bool>(false);
        session.save().then([done] { *done = true; });
        return *done;
    }
    // Holds the load's own answer, or nothing when it did not end within the virtual time allowed.
    std::optional<bool> load() { return runToEnd(session.load()); }

    // Commands a board received after `from` of them.
    static std::vector<std::string> since(PtyBoard& board, std::size_t from) {
        const auto& all = board.commands();
        // The clamp keeps the start iterator inside the list: with 10 commands received and a
        // start of 12, the result is empty.
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }

    // Gives both boards values that differ from one another and from the defaults, so that a
    // swapped index or a dropped field shows up in the saved text and in the replayed commands.
    // Fractions such as 150.7 and 120.5 also reveal how each generation turns a voltage into a
    // command.
    void configureBoth() {
        model.csvLogger().setFilePath(QStringLiteral("/data/run 1.csv"));
        model.csvLogger().setSampleRate(5);
        const QString g2 = gen2.path();
        // The quotes in the name make the save escape them and the load undo it.
        model.renameDevice(g2, QStringLiteral("Left \"rig\""));
        Gen2Board& board2 = gen2Of(model, g2);
        board2.storeFrequency(0, 400.0);
        board2.storeSignalShape(1, static_cast<SignalShape>(2));
        // Pumps count from 0 here and from 1 on the wire, so pumps 0 and 2 come back as P1 and P3.
        board2.storePumpOn(0, true);
        board2.storeAmplitude(2, 150.7);
        board2.storePumpOn(2, true);
        board2.setValveType(ValveDriverType::monostable);
        board2.storeValveState(1, true);
        board2.storeSensorOn(Gen2Sensor::pressure, true);
        // Stored as an explicit false: it appears in the file, yet the restore sends no command
        // for it.
        board2.storeSensorOn(Gen2Sensor::liquidFlow, false);

        Gen3Board& board3 = gen3Of(model, gen3.path());
        board3.storeChannel(Location(QStringLiteral("P2")), {.voltage = 120.5,
                                                             .frequency = 400.0,
                                                             .signalShape = SignalShape::rectLike,
                                                             .on = true});
        board3.storeSocket(
            Location(QStringLiteral("SW12")),
            {.configuredAs = ValveDriverType::monostable, .monoA = true, .monoB = false});
        // An empty Location means the base board, which gives the key "|Pressure" with nothing
        // before the bar.
        board3.storeSensorSelected(Location(), SensorType::pressure, true);
        // Charted but not selected, a combination that is saved as it stands and that the load
        // then declines to bring back.
        board3.setSensorCharted(Location(QStringLiteral("SC12")), SensorType::flow, true);
        board3.storeControl(Location(), {.type = ControlType::staticPressure,
                                         .target = 12.5,
                                         .kp = 0.5,
                                         .ki = 0.1,
                                         .kd = 0.0,
                                         .hysteresis = 5,
                                         .enabled = true});
    }

    PtyBoard gen2;
    PtyBoard gen3;
    ScriptedPrompter prompter;
    // Declared after the prompter and so destroyed before it, which keeps the pointer handed over
    // in SetUp valid for the whole life of the service. The model belongs to a base class and
    // outlives both.
    SessionService session{model};
};

// Compares the whole text, so key order, number format and the way empty parts are written are all
// pinned. A change to any of them changes the format of saved files and has to be made here too.
TEST_F(SessionModelTest, SaveWritesTheExactFileForAKnownSetUp) {
    configureBoth();
    LogCapture log;
    ASSERT_TRUE(save());

    // Values that configureBoth leaves alone are written as well: frequencies 1 and 2 stay at
    // 100.0, and channel SC12P appears with 0 V and off. The generation-3 board also carries the
    // generation-2 keys, with empty lists. Both paths go into one arg call, which fills the two
    // places in a single pass.
    const QString expected =
        QStringLiteral(
            R"({"filePath":"/data/run 1.csv","sampleRate":5,"devices":{"%1":{"deviceType":"Tessaro2",)"
            R"("customName":"Left \"rig\"","firmware":"7","deviceId":"G2ID",)"
            R"("sensors":{"Pressure":true,"LiquidFlowRate":false},"frequencies":[400.0,100.0,100.0],)"
            R"("signalShapes":["0","2","0"],"voltages":[250.0,250.0,150.7,250.0,150.0,250.0],)"
            R"("states":[true,false,true,false,false,false],)"
            R"("valveSettings":{"valveType":"Monostable Valve","valveStates":[false,true]}},)"
            R"("%2":{"deviceType":"Tessaro3","customName":"Cirrex","firmware":"2","deviceId":"G3ID",)"
            R"("sensors":{},"frequencies":[],"signalShapes":[],"voltages":[],"states":[],)"
            R"("valveSettings":{"valveType":null,"valveStates":[false,false]},)"
            R"("v3Channels":{"P2":{"voltage":120.5,"frequency":400.0,"signalShape":"2","on":true},)"
            R"("SC12P":{"voltage":0.0,"frequency":100.0,"signalShape":"0","on":false}},)"
            R"("v3RegulanePlus":{"":{"type":6,"target":12.5,"kp":0.5,"ki":0.1,"kd":0.0,)"
            R"("hysteresis":5,"enabled":true},"SC12":{"type":0,"target":0.0,"kp":0.0,"ki":0.06,)"
            R"("kd":0.0,"hysteresis":5,"enabled":false}},)"
            R"("v3Valves":{"SW12":{"configuredAs":"monostable","monoA":true,"monoB":false,)"
            R"("biOpen":false}},"v3Sensors":{"|Pressure":{"selected":true,"charted":false},)"
            R"("SC12|LiquidFlowRate":{"selected":false,"charted":true}}}}})")
            .arg(gen2.path(), gen3.path());
    EXPECT_EQ(QString::fromUtf8(readSession()), expected);
    // The prompter would have said yes, so only the list of requests can show that no question was
    // put.
    EXPECT_TRUE(prompter.asked.isEmpty()) << "nothing to overwrite yet";
    EXPECT_EQ(snackTexts().last(), "Session saved successfully!");
    EXPECT_TRUE(log.contains("Session saved to " + QDir::toNativeSeparators(sessionPath())));
}

// Saves a known set-up, disturbs part of the model, and checks that a load replays the file as
// commands in a fixed order for each board.
TEST_F(SessionModelTest, SavedSetUpComesBackAsTheCommandsOfEachGeneration) {
    configureBoth();
    ASSERT_TRUE(save());
    // Turned off so that the check at the end means something: the file says charted, and the flag
    // would be true anyway if it were left as configureBoth set it.
    gen3Of(model, gen3.path())
        .setSensorCharted(Location(QStringLiteral("SC12")), SensorType::flow, false);
    model.csvLogger().setFilePath(QString());
    // Taken after the set-up, so identification and earlier commands do not count as part of the
    // restore.
    const auto g2From = gen2.commands().size();
    const auto g3From = gen3.commands().size();

    ASSERT_EQ(load(), true);

    // Frequencies and signal shapes go out for all three entries, but voltages only for pumps that
    // are on, here P1 and P3. The saved 150.7 V is cut to 150. Both valves are sent, the closed
    // one too, while the sensor saved as false sends nothing.
    EXPECT_EQ(since(gen2, g2From),
              (std::vector<std::string>{"F0=400", "F1=100", "F2=100", "CS0=0", "CS1=2", "CS2=0",
                                        "P1V250", "P3V150", "V1OFF", "V2ON", "DPON"}));
    // Here 120.5 V is rounded to 121. An inactive channel such as SC12P still gets its voltage,
    // frequency and shape but no ON. Control type 6 sends its hysteresis as CH5 and then CON
    // because it is enabled; type 0 on SC12 sends neither.
    EXPECT_EQ(since(gen3, g3From),
              (std::vector<std::string>{
                  "P2V121",  "P2F400",    "P2S2",      "P2ON",       "SC12PV0",  "SC12PF100",
                  "SC12PS0", "SW12T1",    "SW12AON",   "SW12BOFF",   "DPON",     "CT6",
                  "CV12.5",  "CP0.5",     "CI0.1",     "CD0.0",      "CH5",      "CON",
                  "SC12CT0", "SC12CV0.0", "SC12CP0.0", "SC12CI0.06", "SC12CD0.0"}));
    EXPECT_EQ(model.csvLogger().filePath(), "/data/run 1.csv");
    EXPECT_EQ(model.csvLogger().sampleRate(), 5);
    EXPECT_EQ(model.displayName(gen2.path()), "Left \"rig\"");
    // The model keeps the saved fraction although the board was only sent 150.
    EXPECT_DOUBLE_EQ(gen2Of(model, gen2.path()).amplitude(2), 150.7);
    // Charted without streaming would leave an empty chart.
    EXPECT_FALSE(gen3Of(model, gen3.path())
                     .sensorCharted(Location(QStringLiteral("SC12")), SensorType::flow));
    EXPECT_EQ(snackTexts().last(), "Session loaded and settings applied successfully!");
}

// Feeds a sparse file in which fields are missing, lists are short and some places do not exist on
// the board. What is absent falls back to a default or is left out, and the load as a whole still
// succeeds.
TEST_F(SessionModelTest, HandWrittenFileFollowsEveryRestoreRule) {
    const QString g2 = gen2.path();
    const QString g3 = gen3.path();
    // The second voltage, 1.0, has no matching entry in "states", so no command is expected for
    // pump 2. The shape "abc" is not a number and comes out as shape 0. SC11 and SW11 are the
    // empty places in the fixture's inventory.
    writeSession(
        QStringLiteral(
            R"({"devices":{"%1":{"deviceType":"Tessaro2","frequencies":[100,250],)"
            R"("signalShapes":["abc"],"voltages":[120.5,1.0],"states":[true],)"
            R"("valveSettings":{"valveStates":[true]},"sensors":{"Bogus":true}},)"
            R"("%2":{"deviceType":"Tessaro3","customName":"Right",)"
            R"("v3Channels":{"SC11P":{"on":true},"P2":{"voltage":120.5,"on":false}},)"
            R"("v3Valves":{"SW11":{"configuredAs":"bistable"},"SW12":{"configuredAs":"bistable","biOpen":true}},)"
            R"("v3Sensors":{"SC12|CO2":{"selected":true},"SC12|LiquidFlowRate":{"selected":true,"charted":true}},)"
            R"("v3RegulanePlus":{"SC11":{},"SC12":{"type":4,"target":3,"hysteresis":9}}}}})")
            .arg(g2, g3)
            .toUtf8());
    const auto g2From = gen2.commands().size();
    const auto g3From = gen3.commands().size();
    LogCapture log;

    ASSERT_EQ(load(), true);

    // Generation 2 cuts voltages and frequencies; a sensor no board has is skipped, not sent as
    // an empty line nor kept as a selection.
    EXPECT_EQ(since(gen2, g2From),
              (std::vector<std::string>{"F0=100", "F1=250", "CS0=0", "P1V120", "V1ON"}));
    EXPECT_TRUE(log.contains(
        QStringLiteral("[%1] Skipping saved sensor \"Bogus\": not a value the board accepts.")
            .arg(g2)));
    // The unknown sensor must not linger as a selection, or it would be carried into the next
    // save.
    EXPECT_TRUE(gen2Of(model, g2).activeSensors().empty());
    EXPECT_DOUBLE_EQ(gen2Of(model, g2).frequency(1), 250.0);
    // Without a custom name in the file, the board shows its device type.
    EXPECT_EQ(model.displayName(g2), "Tessaro2");
    // Generation 3 rounds, and a control type without hysteresis sends no "CH".
    EXPECT_EQ(
        since(gen3, g3From),
        (std::vector<std::string>{"P2V121", "P2F100", "P2S0", "SW12T2", "SW12OPEN", "SC12DFON",
                                  "SC12CT4", "SC12CV3.0", "SC12CP0.5", "SC12CI0.1", "SC12CD0.0"}));
    EXPECT_EQ(model.displayName(g3), "Right");
    // Unlike in the round trip above, this sensor is selected as well as charted, so the chart
    // flag is restored.
    EXPECT_TRUE(
        gen3Of(model, g3).sensorCharted(Location(QStringLiteral("SC12")), SensorType::flow));
    // The value is kept in the model even though control type 4 has no command to send it with.
    EXPECT_EQ(gen3Of(model, g3).control(Location(QStringLiteral("SC12"))).hysteresis, 9);
    const QString skip = QStringLiteral(
        "[%1] Skipping saved %2 config for \"%3\" — not present "
        "on this hardware.");
    // Three of the entries name a place that is empty. SC12 does exist, but its only sensor is not
    // a CO2 sensor, so that entry is skipped by sensor and not by location.
    for (const auto& [what, key] :
         std::vector<std::pair<QString, QString>>{{"pump", "SC11P"},
                                                  {"valve", "SW11"},
                                                  {"sensor", "SC12|CO2"},
                                                  {"RegulanePlus", "SC11"}}) {
        EXPECT_TRUE(log.contains(skip.arg(g3, what, key))) << what.toStdString();
    }
}

// Limits belong to the alarm service, and the session reaches them only through the pointer set
// here. The test covers a round trip and then a file with no "limits" key.
TEST_F(SessionModelTest, LimitsComeBackWithTheSessionAndAnOlderFileLeavesThemAlone) {
    alarm::AlarmService alarms(model);
    session.setAlarmService(&alarms);
    alarm::Limit flow;
    flow.lower = 2.5;
    flow.upper = 80;
    flow.hysteresis = 1;
    // Kept in milliseconds here and written in seconds, so 1500 becomes 1.5 in the file.
    flow.hold = Millis{1500};
    flow.action = alarm::Action::stopBoard;
    // Only the upper bound is set. The missing lower bound has to be saved as null and not as 0,
    // which would be a real limit.
    alarm::Limit pressure;
    pressure.upper = 900;
    // Keyed by the board's ID and not by its port, and with the sensor type of the board's own
    // generation. The order matters, since the lists are compared element by element.
    const std::vector<std::pair<alarm::LimitKey, alarm::Limit>> saved{
        {{QStringLiteral("G3ID"), {Location(QStringLiteral("SC12")), SensorType::flow}}, flow},
        {{QStringLiteral("G2ID"), {Location(), Gen2Sensor::pressure}}, pressure},
    };
    alarms.setLimits(saved);
    ASSERT_TRUE(save());
    // Matching the end of the file also pins "limits" as the last key, after the devices.
    EXPECT_TRUE(readSession().endsWith(
        R"(,"limits":[{"board":"G3ID","generation":3,"location":"SC12","sensor":"LiquidFlowRate",)"
        R"("lower":2.5,"upper":80.0,"hysteresis":1.0,"hold":1.5,"action":"stopBoard"},)"
        R"({"board":"G2ID","generation":2,"location":"","sensor":"Pressure","lower":null,)"
        R"("upper":900.0,"hysteresis":0.0,"hold":0.0,"action":"notify"}]})"))
        << readSession().toStdString();

    // Emptied first, so that the limits found after the load can only have come from the file.
    alarms.setLimits({});
    ASSERT_EQ(load(), true);
    EXPECT_EQ(alarms.limits(), saved);

    // A file from before limits existed restores as it always did and leaves them in force.
    writeSession(QStringLiteral(R"({"filePath":"","sampleRate":1,"devices":{"%1":{)"
                                R"("deviceType":"Tessaro2","frequencies":[100,250]}}})")
                     .arg(gen2.path())
                     .toUtf8());
    ASSERT_EQ(load(), true);
    // Shows that the second file really was applied, so the unchanged limits are not just the sign
    // of a load that did nothing.
    EXPECT_DOUBLE_EQ(gen2Of(model, gen2.path()).frequency(1), 250.0);
    EXPECT_EQ(alarms.limits(), saved);
}

// Mixes good and bad values in one file. Generation 2 drops single list entries, whereas a
// generation-3 channel with one bad field is dropped whole. Neither makes the load fail.
TEST_F(SessionModelTest, ValuesNoBoardAcceptsAreSkippedAndNeverReachTheWire) {
    const QString g2 = gen2.path();
    const QString g3 = gen3.path();
    // The signal shape "1\r\nP1ON" holds a line break. Sent as it stands, it would reach the board
    // as two commands, the second one switching on pump 1.
    writeSession(
        QStringLiteral(R"({"devices":{"%1":{"deviceType":"Tessaro2","frequencies":[5000,250],)"
                       R"("signalShapes":[7,"2"],"voltages":[1e300,100],"states":[true,true]},)"
                       R"("%2":{"deviceType":"Tessaro3",)"
                       R"("v3Channels":{"P2":{"voltage":100,"signalShape":"1\r\nP1ON","on":true}},)"
                       R"("v3RegulanePlus":{"SC12":{"type":99},"":{"type":7,"target":5}}}}})")
            .arg(g2, g3)
            .toUtf8());
    const auto g2From = gen2.commands().size();
    const auto g3From = gen3.commands().size();
    LogCapture log;

    ASSERT_EQ(load(), true) << snackTexts().join('\n').toStdString();

    // The good entries keep their own index: 5000 is dropped, and 250 still goes out as F1, not
    // F0. Likewise the shape 7 and the voltage 1e300 are left out while their neighbours are sent.
    EXPECT_EQ(since(gen2, g2From), (std::vector<std::string>{"F1=250", "CS1=2", "P2V100"}));
    const auto g3Sent = since(gen3, g3From);
    for (const std::string& line : g3Sent) {
        // rfind with position 0 looks only at the start of the line, so npos means the line does
        // not begin with that text.
        EXPECT_EQ(line.rfind("P1ON", 0), std::string::npos) << "an injected line went out";
        EXPECT_EQ(line.rfind("P2", 0), std::string::npos) << "the bad channel was half sent";
        EXPECT_EQ(line.rfind("SC12", 0), std::string::npos);
    }
    // Gas flow, the highest type a page offers, comes back like the others.
    EXPECT_EQ(g3Sent.front(), "CT7");
    EXPECT_TRUE(log.containsPrefix(
        QStringLiteral("[%1] Skipping saved pump config for \"P2\": not a value").arg(g3)));
}

// Goes through a missing file and several malformed ones. Each must give false and a message, and
// the generation-3 board must receive nothing.
TEST_F(SessionModelTest, LoadFailuresAreReportedWithTheirTexts) {
    const QString g2 = gen2.path();
    EXPECT_EQ(load(), false);
    EXPECT_EQ(snackTexts().last(), "File not found at " + QDir::toNativeSeparators(sessionPath()));

    struct Case {
        const char* name;
        QByteArray file;
    };
    // A valid entry for the generation-2 board, placed beside the faulty ones to show that a fault
    // in one board does not undo what another has already received.
    const QByteArray gen2Ok = QStringLiteral(R"("%1":{"frequencies":[300.0]})").arg(g2).toUtf8();
    // The fourth case gives four frequencies to a board that has three. A list that is too long is
    // an error, while one that is too short is accepted.
    const Case cases[] = {
        {"invalid JSON", "{\"devices\":{"},
        {"root not an object", "[{}]"},
        {"decimal as text", "{\"devices\":{" + gen2Ok + ",\"" + gen3.path().toUtf8() +
                                "\":{\"v3Channels\":{\"P2\":{\"voltage\":\"high\"}}}}}"},
        {"list longer than the board's",
         QStringLiteral(R"({"devices":{"%1":{"frequencies":[1.0,2.0,3.0,4.0]}}})")
             .arg(g2)
             .toUtf8()},
        {"board not an object",
         "{\"devices\":{" + gen2Ok + ",\"" + gen3.path().toUtf8() + "\":7}}"},
    };
    for (const Case& c : cases) {
        writeSession(c.file);
        // Only the generation-3 board is checked for silence, because the valid generation-2 entry
        // may already have been sent when the fault is met.
        const auto g3From = gen3.commands().size();
        LogCapture log;
        EXPECT_EQ(load(), false) << c.name;
        const QString shown = snackTexts().last();
        EXPECT_TRUE(shown.startsWith("Error loading session: "))
            << c.name << ": " << shown.toStdString();
        EXPECT_TRUE(log.contains(shown)) << c.name;
        EXPECT_TRUE(since(gen3, g3From).empty()) << c.name << ": nothing half applied";
    }
    // The board before the faulty one keeps what it got.
    EXPECT_DOUBLE_EQ(gen2Of(model, g2).frequency(0), 300.0);
}

// The file is outside input: what sits in its place may be a FIFO that nobody writes (reading
// it would hang the window), a folder, or far too much to read.
TEST_F(SessionModelTest, OnlyARegularFileOfSaneSizeIsRead) {
    // mkfifo and opening a file for writing do not create missing parent folders, so the storage
    // folder has to exist before the cases run.
    ASSERT_TRUE(ensureStorageDirectory().isEmpty());
    struct Case {
        const char* name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"FIFO", [] { return ::mkfifo(QFile::encodeName(sessionPath()).constData(), 0600) == 0; }},
        {"folder", [] { return QDir().mkpath(sessionPath()); }},
        {"17 MB",
         [] {
             QFile file(sessionPath());
             // Resizing sets the length without writing 17 MB of data.
             return file.open(QIODevice::WriteOnly) && file.resize(qint64{17} * 1024 * 1024);
         }},
    };
    for (const Case& c : cases) {
        // Clears whatever the previous case left behind, since mkfifo fails if something already
        // has that name.
        QFile::remove(sessionPath());
        QDir(sessionPath()).removeRecursively();
        ASSERT_TRUE(c.make()) << c.name;
        const auto g2From = gen2.commands().size();
        EXPECT_EQ(load(), false) << c.name;
        const QString shown = snackTexts().last();
        EXPECT_TRUE(shown.startsWith("Error loading session: "))
            << c.name << ": " << shown.toStdString();
        // The prefix alone would not help a user, so some reason has to follow it.
        EXPECT_GT(shown.size(), QStringLiteral("Error loading session: ").size()) << c.name;
        EXPECT_TRUE(since(gen2, g2From).empty()) << c.name;
    }
}

// Runs two loads: one with no boards at all, then one with a null board, an empty entry for a port
// that does not exist, and one sensor on the generation-2 board. A board that cannot be opened
// does not turn the result into false.
TEST_F(SessionModelTest, EmptyAndNullBoardsEndInSuccessAnUnreachableOneIsNamed) {
    writeSession(R"({"filePath":"/tmp/log.csv","sampleRate":3,"devices":{}})");
    const auto g2From = gen2.commands().size();
    EXPECT_EQ(load(), true);
    EXPECT_EQ(model.csvLogger().filePath(), "/tmp/log.csv");
    EXPECT_EQ(model.csvLogger().sampleRate(), 3);
    EXPECT_EQ(snackTexts().last(), "Session loaded and settings applied successfully!");

    // The folder exists but nothing is created in it, so the path is certain to be missing.
    const QTemporaryDir gone;
    const QString missing = gone.filePath(QStringLiteral("ttyGONE"));
    // The entry for the missing port is empty, yet the load still tries to open it and reports the
    // failure.
    writeSession(QStringLiteral(R"({"devices":{"%1":null,"%2":{},"%3":{"sensors":{"VOC":true}}}})")
                     .arg(gen3.path(), missing, gen2.path())
                     .toUtf8());
    const auto snacksBefore = snackBars.count();
    LogCapture log;
    EXPECT_EQ(load(), true);
    // The count was taken before the first load, so this also shows that the load without boards
    // sent nothing.
    EXPECT_EQ(since(gen2, g2From), (std::vector<std::string>{"DVOCON"}));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to connect to %1. Skipping...").arg(missing)));
    QFile events(storagePath(QStringLiteral("port_events.log")));
    ASSERT_TRUE(events.open(QIODevice::ReadOnly));
    EXPECT_TRUE(events.readAll().contains(
        QStringLiteral("Failed to connect to %1 while loading config file. Skipping...: %1")
            .arg(missing)
            .toUtf8()));
    // The null board gives no message of its own; the load names the board it could not reach
    // instead of claiming success.
    EXPECT_EQ(
        snackTexts().mid(static_cast<int>(snacksBefore)),
        (QStringList{"Failed to open port " + missing,
                     "Session loaded, but not restored: " + missing + " (could not be opened)"}));
}

// A hundred links and the real path all lead to one board. Entries have to be matched by the
// device they resolve to, and only the last of them is applied.
TEST_F(SessionModelTest, ManyNamesForOneBoardRestoreItOnceWithTheLastEntry) {
    // A file naming one board under a hundred links held the window for over a minute.
    const QTemporaryDir links;
    QStringList entries;
    for (int i = 0; i < 100; ++i) {
        const QString link = links.filePath(QStringLiteral("tty%1").arg(i));
        ASSERT_TRUE(QFile::link(gen2.path(), link));
        // Each link asks for a frequency of its own, from 1 to 100, so a command sent for the
        // wrong entry can be told by its number.
        entries << QStringLiteral(R"("%1":{"frequencies":[%2]})").arg(link).arg(i + 1);
    }
    entries << QStringLiteral(R"("%1":{"frequencies":[400]})").arg(gen2.path());
    writeSession(QStringLiteral(R"({"devices":{%1}})").arg(entries.join(',')).toUtf8());
    const auto g2From = gen2.commands().size();
    ASSERT_EQ(load(), true);
    // One command in total: the 400 given under the real path, which is the last entry.
    EXPECT_EQ(since(gen2, g2From), (std::vector<std::string>{"F0=400"}));
    EXPECT_EQ(snackTexts().last(), "Session loaded and settings applied successfully!");
}

// Cancels while the second of three entries is being restored, which gives one board in each state
// the message knows: restored, stopped part way and not begun.
TEST_F(SessionModelTest, CancelStopsAfterTheCommandInFlightAndSaysWhatWasRestored) {
    const QString g2 = gen2.path();
    const QString g3 = gen3.path();
    writeSession(QStringLiteral(R"({"devices":{"%1":{"frequencies":[100]},)"
                                R"("%2":{"frequencies":[100,200,300]},)"
                                R"("%3":{"v3Channels":{"P2":{"voltage":120,"on":true}}}}})")
                     .arg(g3, g2, g3 + QStringLiteral("-gone"))
                     .toUtf8());
    // The first entry names the generation-3 board, which has no generation-2 frequencies.
    const auto g2From = gen2.commands().size();
    const auto g3From = gen3.commands().size();
    std::optional<bool> result;
    session.load().then([&result](bool ok) { result = ok; });
    ASSERT_TRUE(session.isLoading());
    // Waits until the first command has really arrived. The test does not advance the virtual
    // clock before cancelling, so the pause ahead of the next command is still running.
    ASSERT_TRUE(waitUntil([&] { return gen2.commands().size() > g2From; }));
    session.cancel();
    // Up to ten virtual seconds for the load to notice the request and end.
    for (int i = 0; i < 100 && !result; ++i) {
        time.clock.advance(Millis{100});
    }
    ASSERT_EQ(result, false);
    EXPECT_FALSE(session.isLoading());
    // The command already sent stays sent, and the frequencies 200 and 300 are given up.
    EXPECT_EQ(since(gen2, g2From), (std::vector<std::string>{"F0=100"}));
    EXPECT_TRUE(since(gen3, g3From).empty());
    EXPECT_EQ(snackTexts().last(),
              QStringLiteral("Session load cancelled. Restored: %1. Not restored: %2 (cancelled "
                             "part way), %3 (cancelled).")
                  .arg(g3, g2, g3 + QStringLiteral("-gone")));

    // Cancel outside a load does nothing to the next one.
    session.cancel();
    // A request left over from the idle cancel would end this load early and make it return false.
    writeSession(QStringLiteral(R"({"devices":{"%1":{"frequencies":[250]}}})").arg(g2).toUtf8());
    ASSERT_EQ(load(), true);
}

// Tries the same save three times over an existing file: with a refusal, with no prompter, and
// with consent. Only the last may change the file.
TEST_F(SessionModelTest, OverwriteOnlyWhenConfirmed) {
    writeSession("previous");
    prompter.answer = false;
    const auto snacksBefore = snackBars.count();
    // True although nothing was written, because a refused save has still ended.
    ASSERT_TRUE(save());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, "Overwrite File");
    EXPECT_EQ(prompter.asked[0].text,
              "A file already exists at this location. Do you want to overwrite it?");
    EXPECT_EQ(readSession(), "previous");
    EXPECT_EQ(snackBars.count(), snacksBefore) << "a cancelled save is silent";

    // With nobody to ask, the save has to treat the answer as no.
    session.setPrompter(nullptr);
    ASSERT_TRUE(save());
    EXPECT_EQ(readSession(), "previous") << "nobody confirmed";

    session.setPrompter(&prompter);
    prompter.answer = true;
    ASSERT_TRUE(save());
    EXPECT_TRUE(readSession().startsWith("{\"filePath\":"));
    EXPECT_EQ(snackTexts().last(), "Session saved successfully!");
}

// Covers two places where a save can fail: at the file itself and at the folder that should hold
// it. Both must end the save with a message.
TEST_F(SessionModelTest, SaveFailuresShowTheirErrorAndKeepWhatWasThere) {
    // The session file's place is taken by a folder: the write itself fails.
    ASSERT_TRUE(QDir().mkpath(sessionPath()));
    ASSERT_TRUE(save());
    EXPECT_TRUE(snackTexts().last().startsWith("Error saving session: "));
    ASSERT_TRUE(QDir(sessionPath()).removeRecursively());

    // The storage folder cannot be made because a file stands where its parent should be.
    QTemporaryDir home;
    QFile blocker(home.filePath(QStringLiteral("Corvane Ostrel GmbH")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toLocal8Bit());
    LogCapture log;
    // The result is only kept here and is checked after the variable is put back. A failing ASSERT
    // returns from the test at once and would leave later tests pointing at the temporary folder.
    const bool finished = save();
    qputenv("XDG_DATA_HOME", previous);
    ASSERT_TRUE(finished);
    const QString shown = snackTexts().last();
    EXPECT_TRUE(shown.startsWith("Error saving session: cannot create folder"))
        << shown.toStdString();
    EXPECT_TRUE(log.contains(shown));
}

}  // namespace
}  // namespace pravik::session_model_test
