/*
 * Checks protocols against a DeviceModel connected to two simulated boards and compares the
 * problems found. check() builds a file from board and step fragments, reads it with readProtocol
 * and hands the result to checkProtocol, so the reader takes part in these tests too. The expected
 * problems depend on the hardware the boards report, on which sensors stream in the model when the
 * check starts, and on what earlier steps switch. Simulator and model are shared by the whole
 * suite, so a test that changes the model must put it back.
 */
#include <gtest/gtest.h>

#include <QDir>

#include "board/gen3_board.h"
#include "model/device_model.h"
#include "protocol/protocol_check.h"
#include "protocol/protocol_reader.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/sim_process.h"
#include "support/source_paths.h"

namespace pravik::protocol {
namespace {

using testing::SimProcess;

// The simulator's generation-2 board (drivers "4HD") named "Prime rig" and its demo
// generation-3 board (a Minidriver and a Maxdriver on the base, a scale extension with
// Minidriver, Maxdriver and standard driver, four valve sockets, a sense extension) named
// "Chip station", as the examples name them. One simulator for the whole suite.
class ProtocolCheckTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        sim = new SimProcess({"--seed", "7", "--board", "gen2:4HD", "--board", "gen3"});
        model = new DeviceModel;
        const auto boards = sim->boards(2);
        ASSERT_EQ(boards.size(), 2);
        ASSERT_TRUE(testing::openExampleBoards(*model, {boards[0].port, boards[1].port}));
    }
    static void TearDownTestSuite() {
        // The model goes first, while the simulator its boards are connected to still exists.
        delete model;
        delete sim;
        model = nullptr;
        sim = nullptr;
    }

    void SetUp() override {
        // The suite's set-up failing leaves no boards to check against.
        ASSERT_NE(gen3Board(), nullptr);
        ASSERT_EQ(model->boards().size(), 2);
    }

    // Finds the board by its generation, not by its place in the list, and gives null when there
    // is none.
    static Board* gen3Board() {
        for (Board* board : model->boards()) {
            if (board->isGen3()) {
                return board;
            }
        }
        return nullptr;
    }

    // The fragments are inserted as they stand, so several boards or steps need their own commas
    // between them.
    static CheckResult check(const std::string& boards, const std::string& steps) {
        const ReadResult read = readProtocol(QByteArray::fromStdString(
            R"({"format": 1, "boards": {)" + boards + R"(}, "steps": [)" + steps + "]}"));
        // A message streamed into an expectation is evaluated only when it fails, so front() is
        // never called on an empty list here.
        EXPECT_TRUE(read.errors.empty()) << read.errors.front().text.toStdString();
        // Without a protocol there is nothing to check; the failure to read it is already
        // recorded, and the test goes on with an empty result.
        return read.protocol ? checkProtocol(*read.protocol, *model) : CheckResult{};
    }

    static inline SimProcess* sim = nullptr;
    static inline DeviceModel* model = nullptr;
};

// "chip" is the name steps use within the file, "Chip station" the one looked for among the
// connected boards. As this is the only board in the file, steps may leave out "board".
constexpr const char* kChip = R"("chip": {"name": "Chip station", "generation": 3})";

TEST_F(ProtocolCheckTest, EveryExampleChecksAgainstTheSimulatorsBoards) {
    const QDir examples(testing::sourcePath(QStringLiteral("examples/protocols")));
    const QStringList files = examples.entryList({QStringLiteral("*.json")}, QDir::Files);
    // Without this, a wrong or empty folder would let the loop pass with nothing checked.
    ASSERT_GE(files.size(), 2);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        const ReadResult read = readProtocolFile(examples.filePath(file));
        // Ends the test on a read error, because the protocol is dereferenced below.
        ASSERT_TRUE(read.errors.empty()) << read.errors.front().text.toStdString();
        const CheckResult result = checkProtocol(*read.protocol, *model);
        // Adds one failure for each problem, so a single run lists them all with the file they
        // belong to.
        for (const CheckProblem& problem : result.problems) {
            ADD_FAILURE() << problem.text.toStdString();
        }
        // result.boards has one entry for each board of the protocol, in the same order, and null
        // where none was found.
        ASSERT_EQ(result.boards.size(), read.protocol->boards.size());
        EXPECT_NE(result.boards.front(), nullptr);
        EXPECT_TRUE(result.total.has_value());
    }
}

TEST_F(ProtocolCheckTest, FindsBoardsByCustomNameOrIdAndNamesTheOnesMissing) {
    // Taken from the connected board, so the test does not depend on which id the simulator gives
    // out.
    const QString id = *gen3Board()->info()->deviceId;
    CheckResult result = check(R"("a": {"id": ")" + id.toStdString() + R"(", "generation": 3})",
                               R"({"step": "note", "text": "x"})");
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(result.boards.front(), gen3Board());

    // Two different reasons to have no board: nothing is named "Bench 4", while "Prime rig" is
    // connected but of the other generation. The messages must tell them apart.
    result = check(R"("a": {"name": "Bench 4", "generation": 3},
                      "b": {"name": "Prime rig", "generation": 3})",
                   R"({"step": "set", "board": "a", "operation": "switchPump", "location": "P1",
                       "on": true})");
    ASSERT_EQ(result.problems.size(), 2u);
    EXPECT_EQ(result.problems[0].text, R"(Board "a": no board named "Bench 4" is connected)");
    EXPECT_EQ(result.problems[1].text,
              R"(Board "b": the board named "Prime rig" is generation 2, not 3)");
    // Steps on a board that is not there add nothing the board's problem did not say.
    EXPECT_EQ(result.boards[0], nullptr);
}

TEST_F(ProtocolCheckTest, NamesTheStepOfEachPlaceOrValueTheBoardDoesNotHave) {
    // Eight steps give seven problems. Step 7 passes with 250 V at SC12P although step 2 is
    // refused 200 V at P1: the accepted range depends on the place, not only on the operation.
    const CheckResult result = check(kChip, R"(
        {"step": "set", "operation": "switchPump", "location": "SC14P", "on": true},
        {"step": "set", "operation": "setPumpVoltage", "location": "P1", "volts": 200},
        {"step": "repeat", "times": 2, "steps": [
            {"step": "ramp", "operation": "setPumpFrequency", "location": "SC13P", "from": 100,
             "to": 300, "duration": 5}]},
        {"step": "set", "operation": "switchSensor", "location": "SE11", "sensor": "Pressure",
         "on": true},
        {"step": "set", "operation": "switchControl", "location": "SE11", "on": true},
        {"step": "set", "operation": "switchBistableValve", "location": "SW11", "open": true},
        {"step": "set", "operation": "setPumpVoltage", "location": "SC12P", "volts": 250},
        {"step": "set", "operation": "setControlType", "location": "SC11", "type": "highFlow"})");
    // The ramp starts at 100 Hz, within 1 to 200, and is refused for its target of 300. Its repeat
    // has two rounds, but the problem appears once, under its place in the file, 3.1.
    const std::vector<std::pair<QString, QString>> expected{
        {"1", R"(Step 1: the board has no pump at "SC14P")"},
        {"2", "Step 2: voltage 200 V is not one the board accepts (0 to 150 V)"},
        {"3.1", "Step 3.1: frequency 300 Hz is not one the board accepts (1 to 200 Hz)"},
        {"4", R"(Step 4: the board has no Pressure sensor at "SE11")"},
        {"5", R"(Step 5: the board has no closed-loop control at "SE11")"},
        {"6",
         "Step 6: the socket \"SW11\" is not set up for bistable valves; a "
         "\"configureSocket\" step before this one does it"},
        {"8",
         "Step 8: the closed loop at \"SC11\" cannot run highFlow with its drivers and "
         "sensors (it runs none, lowFlow, volumeDosing)"},
    };
    // The loop indexes both lists, so their sizes must agree first.
    ASSERT_EQ(result.problems.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(result.problems[i].step, expected[i].first);
        EXPECT_EQ(result.problems[i].text, expected[i].second);
    }
}

TEST_F(ProtocolCheckTest, AConditionMustReadASensorThatStreamsByThen) {
    // Kept as separate fragments, so that the same steps can be tried in either order and inside a
    // repeat.
    const std::string until =
        R"({"step": "waitUntil", "location": "SE13", "sensor": "LiquidFlowRate", "above": 1,
            "timeout": 5})";
    const std::string on =
        R"({"step": "set", "operation": "switchSensor", "location": "SE13",
            "sensor": "LiquidFlowRate", "on": true})";
    CheckResult result = check(kChip, until + "," + on);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].text,
              "Step 1: the LiquidFlowRate sensor at \"SE13\" does not stream when this step "
              "runs; switch it on in an earlier step");
    EXPECT_TRUE(check(kChip, on + "," + until).ok());
    // In a repeat, the second round reads what the first switched off.
    const std::string off =
        R"({"step": "set", "operation": "switchSensor", "location": "SE13",
            "sensor": "LiquidFlowRate", "on": false})";
    // In round one the sensor streams when the condition is reached, and then "off" runs. Only in
    // round two does the condition meet a silent sensor, so a check that walked the body once
    // would miss it.
    result = check(
        kChip, on + R"(, {"step": "repeat", "times": 2, "steps": [)" + until + "," + off + "]}");
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].step, "2.1");
    // Streaming already when the check runs.
    gen3Board()->gen3()->storeSensorSelected(Location("SE13"), SensorType::flow, true);
    EXPECT_TRUE(check(kChip, until).ok());
    // Put back because the suite shares the model: a sensor left on would let a later check pass
    // that must fail. The EXPECT above does not end the test, so this runs even when it fails.
    gen3Board()->gen3()->storeSensorSelected(Location("SE13"), SensorType::flow, false);
}

// A CSV run takes its columns when it starts: one started before any sensor streams has none.
TEST_F(ProtocolCheckTest, ALoggingStartNeedsASensorThatStreamsByThen) {
    const std::string log = R"({"step": "logging", "action": "start", "path": "run.csv"})";
    const std::string on =
        R"({"step": "set", "operation": "switchSensor", "location": "SE13",
            "sensor": "LiquidFlowRate", "on": true})";
    const std::string off =
        R"({"step": "set", "operation": "switchSensor", "location": "SE13",
            "sensor": "LiquidFlowRate", "on": false})";
    // The same two steps in the wrong order: the sensor is switched on only after the file was
    // started.
    CheckResult result = check(kChip, log + "," + on);
    ASSERT_EQ(result.problems.size(), 1u);
    EXPECT_EQ(result.problems[0].text,
              "Step 1: no sensor streams when this step runs, so the file would have no sensor "
              "columns; switch a sensor on in an earlier step");
    EXPECT_TRUE(check(kChip, on + "," + log).ok());
    gen3Board()->gen3()->storeSensorSelected(Location("SE13"), SensorType::flow, true);
    EXPECT_TRUE(check(kChip, log).ok()) << "streaming already when the check runs";
    // The sensor streams in the model at this point, so the refusal can only come from the "off"
    // step. The check starts from the board's present state and applies the steps to it.
    EXPECT_FALSE(check(kChip, off + "," + log).ok()) << "but switched off before the step";
    gen3Board()->gen3()->storeSensorSelected(Location("SE13"), SensorType::flow, false);
}

TEST_F(ProtocolCheckTest, Generation2ChannelsFollowTheDriverList) {
    // The valid range comes from the driver behind a channel or group: 50 V is too low for channel
    // 6, and group 3 offers no choice of shape, while the ramp up to 800 Hz on group 1 is
    // accepted.
    const CheckResult result = check(R"("rig": {"name": "Prime rig", "generation": 2})", R"(
        {"step": "set", "operation": "setPumpAmplitude", "channel": 6, "volts": 50},
        {"step": "set", "operation": "setPumpSignalShape", "group": 3, "shape": "rect"},
        {"step": "ramp", "operation": "setPumpFrequency", "group": 1, "from": 50, "to": 800,
         "duration": 1},
        {"step": "waitUntil", "sensor": "Pressure", "below": 3})");
    ASSERT_EQ(result.problems.size(), 3u);
    EXPECT_EQ(result.problems[0].text,
              "Step 1: amplitude 50 V is not one the board accepts (80 to 250 V)");
    EXPECT_EQ(result.problems[1].text,
              "Step 2: the driver of pump group 3 has one signal shape only");
    // Step 3 is in order, so the third problem belongs to step 4, which reads a Pressure sensor
    // that no step has switched on.
    EXPECT_EQ(result.problems[2].step, "4");
    // Step 4 gives no "timeout", so nothing in the file bounds how long it lasts, and the result
    // carries no total.
    EXPECT_FALSE(result.total.has_value());
}

TEST_F(ProtocolCheckTest, TheDefaultSafeStateStopsEveryPumpAndLoopTheHardwareHas) {
    // Turns each action into one text, so that both the set of actions and their order can be
    // compared at once. The index follows the location without a space: location P1 with index 0
    // reads "P10", and an empty location leaves just the index.
    auto describe = [](const std::vector<SetAction>& actions) {
        QStringList out;
        for (const SetAction& action : actions) {
            EXPECT_FALSE(action.on);
            // The board index is the 1 passed to defaultSafeState, not the board's place in the
            // model.
            EXPECT_EQ(action.board, 1u);
            out << QStringLiteral("%1 %2%3")
                       .arg(QString::fromLatin1(operationName(action.operation)),
                            action.location.text())
                       .arg(action.index);
        }
        return out;
    };
    // Pumps come first, then the closed loops, including the one whose location is empty. SC14P is
    // absent, in line with the check that finds no pump there.
    EXPECT_EQ(describe(defaultSafeState(1, *gen3Board())),
              (QStringList{"switchPump P10", "switchPump P20", "switchPump SC11P0",
                           "switchPump SC12P0", "switchPump SC13P0", "switchControl 0",
                           "switchControl SC110", "switchControl SC120", "switchControl SC130"}));
    // Here the locations are empty and the index tells the pumps apart: 0 to 5 are the channels a
    // file calls 1 to 6. The one flow control follows them.
    for (Board* board : model->boards()) {
        if (!board->isGen3()) {
            // Drivers "4HD": channels 1-4, 5 and 6.
            EXPECT_EQ(describe(defaultSafeState(1, *board)),
                      (QStringList{"switchPump 0", "switchPump 1", "switchPump 2", "switchPump 3",
                                   "switchPump 4", "switchPump 5", "switchFlowControl 0"}));
        }
    }
}

}  // namespace
}  // namespace pravik::protocol
