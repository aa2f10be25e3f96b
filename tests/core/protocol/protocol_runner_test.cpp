/*
 * Runs whole protocols against boards played on pseudo-terminals and checks the commands sent,
 * their times, the run log and the way each run ends. A test hands JSON steps to the reader and
 * the result to the runner; it then moves the virtual clock, collects what the board received and
 * reads the log back. Nothing happens on the program clock unless a test advances it, so planned
 * times can be compared to the millisecond. Timings rest on a command step holding its board for
 * 100 ms, which delays the step after it.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "board/gen3_board.h"
#include "logging/csv_logger.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"
#include "support/source_paths.h"

namespace pravik::protocol {
namespace {

using testing::ConnectedModelFixture;
using testing::PtyBoard;
using Commands = std::vector<std::string>;

using testing::kChipInventory;

// Answers each question after a delay on the program clock, as a user would.
class ScriptedPrompter final : public Prompter {
  public:
    // What to answer and how long to take over it, set by a test before the run reaches its
    // prompt.
    bool answer = true;
    Millis after{0};
    QStringList questions;
    std::vector<PromptRequest> requests;
    // The request is taken by value because the coroutine outlives the call: its frame keeps the
    // copy while it sleeps. The question is recorded before the sleep, so a test sees it even when
    // the answer comes too late.
    QCoro::Task<bool> confirm(PromptRequest request) override {
        questions << request.text;
        requests.push_back(request);
        // The answer is fixed when the question is put, so changing the member during the delay
        // does not alter it.
        const bool reply = answer;
        co_await Clock::instance().sleep(after);
        co_return reply;
    }
};

// A generation-3 board named "Chip station" on a pseudo-terminal, the model on virtual time, and
// a runner writing its logs into a temporary folder.
class ProtocolRunnerTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Brings the chip to the state each test starts from: identified, its components known and its
    // name set. The steps depend on each other, since the inventory has to arrive before a
    // protocol that addresses SC11 can pass the check.
    void SetUp() override {
        ASSERT_TRUE(connect(chip));
        receive(chip.path(), QByteArray("Tessaro v3.2\r\nID=C41F00\r\n") + kChipInventory);
        ASSERT_TRUE(model.deviceInfoFor(chip.path())->componentsOverview.has_value());
        // Protocols find their board by this name, so it must match the one in the JSON of
        // start().
        model.find(chip.path())->rename(QStringLiteral("Chip station"));
        // Two seconds let the traffic of connecting run out. The next line then takes the commands
        // received so far and drops them, so that a test sees only those of its run.
        time.clock.advance(Millis{2000});
        newCommands(chip);
        runner.setLogFolder(logs.path());
        runner.setPrompter(&prompter);
    }

    // Starts the steps on the chip, or on the boards extra names; the check must pass.
    void start(const std::string& steps, const std::string& extra = {}) {
        // A non-empty extra replaces the whole "boards" member, so it has to bring its own key and
        // a trailing comma. The name "test" appears again in the title of prompts.
        const ReadResult read = readProtocol(QByteArray::fromStdString(
            R"({"format": 1, "name": "test", )" +
            (extra.empty() ? R"("boards": {"chip": {"name": "Chip station", "generation": 3}}, )"
                           : extra) +
            R"("steps": [)" + steps + "]}"));
        ASSERT_TRUE(read.errors.empty()) << read.errors.front().text.toStdString();
        // The runner starts here, but time stands still until the test advances it.
        const CheckResult check = runner.start(*read.protocol);
        ASSERT_TRUE(check.ok()) << check.problems.front().text.toStdString();
    }

    // The commands the board received while time moved on by step, each with the time from
    // now it arrived at.
    std::vector<std::pair<qint64, std::string>> sentOver(Millis span, Millis step = Millis{10}) {
        // Times are exact only to the step: with steps of 50 ms, a command sent at 1120 ms is
        // reported at 1150. They count from this call, not from the start of the run, and commands
        // that had arrived before the call but were not yet collected show up at 0.
        std::vector<std::pair<qint64, std::string>> out;
        // The bound is included, so a span of 2000 ms also catches a command due at exactly 2000.
        for (Millis t{0}; t <= span; t += step) {
            // A step due now runs from the event loop, as everything the runner does.
            time.clock.advance(t == Millis{0} ? Millis{0} : step);
            for (auto& command : newCommands(chip)) {
                out.emplace_back(t.count(), std::move(command));
            }
        }
        return out;
    }
    Commands commandsOver(Millis span) {
        Commands out;
        // Steps of 100 ms are enough here, as the times are thrown away and only the order
        // remains.
        for (auto& sent : sentOver(span, Millis{100})) {
            out.push_back(sent.second);
        }
        return out;
    }

    // The run log's lines; a command's departure from the board's queue ("left") only when
    // asked for, as most tests look at the steps.
    std::vector<QJsonObject> logLines(bool departures = false) const {
        // Gives an empty list when the log cannot be opened, so callers check the size before they
        // index.
        std::vector<QJsonObject> lines;
        QFile file(runner.runLogPath());
        if (!file.open(QIODevice::ReadOnly)) {
            return lines;
        }
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QJsonObject object = QJsonDocument::fromJson(line).object();
            // The log ends with a newline, so splitting it leaves an empty last piece, which is
            // not a line.
            if (!line.isEmpty() && (departures || object["event"] != "left")) {
                lines.push_back(object);
            }
        }
        return lines;
    }

    // A value of 6 goes out as p=0.006 and is seen by the protocol as 6. The reading belongs to
    // SC1C1, the place the protocols address as SC11.
    void feedPressure(double value) {
        // The board streams bar; the store keeps millibar.
        receive(chip.path(), "SC1C1 p=" + QByteArray::number(value / 1000) + "\r\n");
    }

    // The order matters when the fixture goes: members are destroyed in reverse, so the runner
    // ends while the prompter it points to, the log folder and the board are still there.
    PtyBoard chip;
    QTemporaryDir logs;
    ScriptedPrompter prompter;
    ProtocolRunner runner{model};
    QSignalSpy finished{&runner, &ProtocolRunner::finished};
};

using Timed = std::vector<std::pair<qint64, std::string>>;

// Takes one short protocol through all its traces: the commands on the wire, the signal at the
// end, the file it logged to and each line of the run log.
TEST_F(ProtocolRunnerTest, EachStepSendsWhatThePagesSendAtItsPlannedTime) {
    const QString csv = logs.filePath(QStringLiteral("p-{time}.csv"));
    start(R"({"step": "set", "operation": "switchSensor", "location": "SC11", "sensor": "Pressure",
              "on": true},
             {"step": "logging", "action": "start", "path": ")" +
          csv.toStdString() +
          R"(", "period": 1},
             {"step": "set", "operation": "setPumpFrequency", "location": "SC11P", "hertz": 200},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
             {"step": "wait", "duration": 1},
             {"step": "note", "text": "Flushing."},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": false},
             {"step": "logging", "action": "stop"})");
    // Three commands at 0, 100 and 200 ms hold the board until 300, where the wait of 1000 ms
    // begins, so the pump goes off at 1300. The logging step and the note take no time of their
    // own.
    EXPECT_EQ(sentOver(Millis{2000}),
              (Timed{{0, "SC11DPON"}, {100, "SC11PF200"}, {200, "SC11PON"}, {1300, "SC11POFF"}}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<RunOutcome>(), RunOutcome::completed);
    EXPECT_FALSE(runner.isRunning());
    EXPECT_FALSE(model.csvLogger().isLogging());
    // The clock now stands 2000 ms past the start, so taking them off gives the start of the run.
    // The name holds whole seconds, so the 100 ms by which the logging step came later do not show
    // unless a new second began in between.
    EXPECT_TRUE(QFile::exists(loggingPath(
        csv, QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(time.clock.now()) - 2000))));

    const std::vector<QJsonObject> lines = logLines();
    ASSERT_EQ(lines.size(), 10u);  // start, eight steps, summary
    EXPECT_EQ(lines[0]["event"], "start");
    const std::vector<std::pair<QString, qint64>> planned{
        {"set", 0},    {"loggingStart", 100}, {"set", 100},  {"set", 200},
        {"wait", 300}, {"note", 1300},        {"set", 1300}, {"loggingStop", 1400}};
    for (std::size_t i = 0; i < planned.size(); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject& line = lines[i + 1];
        EXPECT_EQ(line["step"].toString(), QString::number(i + 1));
        EXPECT_EQ(line["kind"].toString(), planned[i].first);
        EXPECT_EQ(line["planned ms"].toInteger(), planned[i].second);
        // On virtual time nothing is late, so the actual time has to equal the planned one
        // exactly.
        EXPECT_EQ(line["actual ms"].toInteger(), planned[i].second);
        EXPECT_EQ(line["outcome"].toString(), "done");
    }
    // Each command's departure from the board's queue, in ms after the first.
    Timed left;
    std::optional<QDateTime> first;
    for (const QJsonObject& line : logLines(true)) {
        if (line["event"] == "left") {
            const QDateTime at = QDateTime::fromString(line["time"].toString(), Qt::ISODateWithMs);
            // The first departure sets the zero point and value_or keeps it for those that follow,
            // so the list does not depend on the date the clock shows.
            first = first.value_or(at);
            left.emplace_back(first->msecsTo(at), line["command"].toString().toStdString());
        }
    }
    EXPECT_EQ(left,
              (Timed{{0, "SC11DPON"}, {100, "SC11PF200"}, {200, "SC11PON"}, {1300, "SC11POFF"}}));
    // Index 3 is step 3, the frequency; index 6 below is the note and index 9 the summary.
    EXPECT_EQ(lines[3]["sent"].toObject()["operation"], "setPumpFrequency");
    EXPECT_EQ(lines[3]["sent"].toObject()["location"], "SC11P");
    EXPECT_EQ(lines[3]["sent"].toObject()["value"].toDouble(), 200.0);
    EXPECT_EQ(lines[6]["text"], "Flushing.");
    EXPECT_EQ(lines[9]["summary"], true);
    EXPECT_EQ(lines[9]["outcome"], "completed");
    EXPECT_EQ(lines[9]["steps done"].toInteger(), 8);
    // The last command went out at 1300 ms and held the board for 100 more, which is when the
    // logging stopped and the run ended.
    EXPECT_EQ(lines[9]["duration ms"].toInteger(), 1400);
    EXPECT_TRUE(lines[9]["problems"].toArray().isEmpty());
}

TEST_F(ProtocolRunnerTest, ARampSendsEachPointAtItsTimeAndTheNextStepFollowsItsEnd) {
    start(R"({"step": "ramp", "operation": "setPumpVoltage", "location": "SC11P", "from": 0,
              "to": 100, "duration": 1, "period": 0.25},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true})");
    // One second in periods of 250 ms gives five points, both ends included. The step after the
    // ramp comes 100 ms after the last point, since that is a command like any other.
    EXPECT_EQ(sentOver(Millis{1500}), (Timed{{0, "SC11PV0"},
                                             {250, "SC11PV25"},
                                             {500, "SC11PV50"},
                                             {750, "SC11PV75"},
                                             {1000, "SC11PV100"},
                                             {1100, "SC11PON"}}));
    // The whole ramp is a single line in the log, with the number of points in place of one value.
    EXPECT_EQ(logLines()[1]["sent"].toObject()["points"].toInteger(), 5);
}

// A ramp's points fall between whole numbers; a target the board takes whole gets the nearest.
TEST_F(ProtocolRunnerTest, ARampOfAWholeNumberSendsEachPointRounded) {
    PtyBoard rig;
    ASSERT_TRUE(connect(rig));
    receive(rig.path(), "Tessaro v2.7\r\nID=D03C36\r\nDriver:4HD\r\n");
    model.find(rig.path())->rename(QStringLiteral("Rig"));
    time.clock.advance(Millis{2000});
    newCommands(rig);
    // The step names no board because the protocol has only the rig. Its points are 10, 12.75,
    // 15.5, 18.25 and 21.
    start(R"({"step": "ramp", "operation": "setFlowControlTarget", "from": 10, "to": 21,
              "duration": 1, "period": 0.25})",
          R"("boards": {"rig": {"name": "Rig", "generation": 2}}, )");
    time.clock.advance(Millis{1500});
    // Rounded to the nearest whole number the points become 10, 13, 16, 18 and 21. Cutting them
    // off would give 12 and 15 for the second and third.
    EXPECT_EQ(newCommands(rig), (Commands{"RT10", "RT13", "RT16", "RT18", "RT21"}));
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<RunOutcome>(), RunOutcome::completed);
}

TEST_F(ProtocolRunnerTest, NestedRepeatsRunEachRoundInOrder) {
    start(R"({"step": "repeat", "times": 2, "steps": [
               {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
               {"step": "repeat", "times": 2, "steps": [
                 {"step": "set", "operation": "setPumpVoltage", "location": "SC11P", "volts": 10}]}
             ]})");
    // One outer round is a pump command and two voltages, and it runs twice. The same voltage goes
    // out again in each round, although the board already has it.
    EXPECT_EQ(commandsOver(Millis{1000}),
              (Commands{"SC11PON", "SC11PV10", "SC11PV10", "SC11PON", "SC11PV10", "SC11PV10"}));
    QStringList numbers;
    for (const QJsonObject& line : logLines()) {
        // The start and the summary have no "step", so this leaves the lines of the steps.
        if (line.contains(QStringLiteral("step"))) {
            // The rounds are listed from the outermost repeat inwards: 1.2.1@[2,1] is the first
            // inner round within the second outer one.
            numbers << line["step"].toString() + "@" +
                           QString::fromUtf8(QJsonDocument(line["rounds"].toArray())
                                                 .toJson(QJsonDocument::Compact));
        }
    }
    EXPECT_EQ(numbers, (QStringList{"1.1@[1]", "1.2.1@[1,1]", "1.2.1@[1,2]", "1.1@[2]",
                                    "1.2.1@[2,1]", "1.2.1@[2,2]"}));
}

// One run of the protocol in the test below. An empty pumpOnAt means that the pump must not go on
// by itself, because the run ended or paused before it.
struct WaitCase {
    const char* name;
    const char* onTimeout;
    std::vector<std::pair<qint64, double>> readings;  // ms from the start, value
    const char* outcome;                              // of the wait until in the run log
    std::optional<qint64> pumpOnAt;                   // the step after it
    bool paused;
};

class WaitUntilTest : public ProtocolRunnerTest, public ::testing::WithParamInterface<WaitCase> {};

// The condition: pressure above 5 for a second, within ten; a pump goes on after it.
TEST_P(WaitUntilTest, MeetsTheConditionOrActsOnTheTimeout) {
    const WaitCase& c = GetParam();
    // The sensor command takes the first 100 ms, so the condition begins to wait, and its timeout
    // to count, at 100 ms.
    start(R"({"step": "set", "operation": "switchSensor", "location": "SC11", "sensor": "Pressure",
              "on": true},
             {"step": "waitUntil", "location": "SC11", "sensor": "Pressure", "above": 5,
              "hold": 1, "timeout": 10, "onTimeout": ")" +
          std::string(c.onTimeout) + R"("},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true})");
    Timed sent;
    std::size_t next = 0;
    // Twelve seconds reach past the timeout at 10,100 ms, and steps of 50 ms hit each expected
    // time exactly.
    for (qint64 t = 0; t <= 12000; t += 50) {
        time.clock.advance(Millis{t == 0 ? 0 : 50});
        // Readings go in after the clock has reached their time, so the model dates them with that
        // time. The inner loop feeds all that are due, and next keeps each from being fed twice.
        while (next < c.readings.size() && c.readings[next].first <= t) {
            feedPressure(c.readings[next++].second);
        }
        for (auto& command : newCommands(chip)) {
            sent.emplace_back(t, std::move(command));
        }
    }
    std::optional<qint64> pumpOn;
    for (const auto& [t, command] : sent) {
        if (command == "SC11PON") {
            pumpOn = t;
        }
    }
    EXPECT_EQ(pumpOn, c.pumpOnAt);
    EXPECT_EQ(runner.isPaused(), c.paused);
    const std::vector<QJsonObject> lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    // Index 2 is the waiting step, after the start and the sensor step; the assertion above keeps
    // the access within the list.
    EXPECT_EQ(lines[2]["outcome"].toString(), c.outcome);
    if (!c.readings.empty()) {
        // The log states the last value the condition saw, in the unit of the store: 6 and not
        // 0.006.
        EXPECT_EQ(lines[2]["seen"].toObject()["last"].toDouble(), c.readings.back().second);
    }
    // A timeout that pauses counts as the end of its step, so resuming goes straight to the pump
    // and does not wait for the condition again.
    if (c.paused) {
        runner.resume();
        EXPECT_EQ(commandsOver(Millis{100}), Commands{"SC11PON"});
    }
}

// A reading of 6 at 2000 ms held for 1000 gives 3000. In the second case the 4 at 2500 breaks the
// hold, and it counts anew from 3000 to 4000. Where the condition is not met, the timeout ends the
// step at 100 + 10,000 ms.
INSTANTIATE_TEST_SUITE_P(
    Cases, WaitUntilTest,
    ::testing::Values(
        WaitCase{"Met", "abort", {{2000, 6}}, "met", 3000, false},
        WaitCase{"HoldStartsAgainWhenTheValueDrops",
                 "abort",
                 {{2000, 6}, {2500, 4}, {3000, 6}},
                 "met",
                 4000,
                 false},
        WaitCase{
            "TimedOutContinues", "continue", {{2000, 4}}, "timed out, continued", 10100, false},
        WaitCase{"TimedOutAborts", "abort", {{2000, 4}}, "timed out", std::nullopt, false},
        WaitCase{"TimedOutPauses", "pause", {}, "timed out, paused", std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolRunnerTest, APauseMovesEverythingPlannedAfterItByItsLength) {
    start(R"({"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
             {"step": "wait", "duration": 2},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": false})");
    // The run is now 400 ms into its wait, which began at 100 ms and was to end at 2100.
    time.clock.advance(Millis{500});
    runner.pause();
    EXPECT_TRUE(runner.progress().paused);
    time.clock.advance(Millis{1000});
    runner.resume();
    // These times count from the resume at 1500 ms. The first command had been sent before the
    // pause and appears at 0 because it was collected only now; the second is due at 2100 + 1000,
    // which is 1600 from here.
    EXPECT_EQ(sentOver(Millis{2000}), (Timed{{0, "SC11PON"}, {1600, "SC11POFF"}}));
    const std::vector<QJsonObject> lines = logLines();
    ASSERT_GE(lines.size(), 6u);
    // The log lists the pause and the resume before the wait they interrupted, since a step is
    // written when it is over.
    EXPECT_EQ(lines[2]["event"], "pause");
    EXPECT_EQ(lines[3]["paused ms"].toInteger(), 1000);
    EXPECT_EQ(lines[4]["kind"], "wait");
    EXPECT_EQ(lines[5]["planned ms"].toInteger(), 3100);
}

// The steps must end in the timed step under test, as the pump step is added behind them. Only one
// step may have the given kind, because the test looks it up by that.
struct TimedStepCase {
    const char* name;
    const char* kind;  // of the timed step, in the run log
    const char* steps;
    qint64 pumpOnAt;  // the step after it, later when a command before it holds the board's queue
};

class PausedTimeoutTest : public ProtocolRunnerTest,
                          public ::testing::WithParamInterface<TimedStepCase> {};

// A two-second time-out, paused at 0.5 s for a second, runs out at 3 s: it counts only the time
// the step was not paused, whichever kind of step waits.
TEST_P(PausedTimeoutTest, APauseDuringATimedStepMovesItsTimeoutByThePause) {
    const TimedStepCase& c = GetParam();
    // A minute is far longer than the test runs, so the prompt case can end only by its timeout.
    // The other case asks nothing.
    prompter.after = Millis{60000};
    start(std::string(c.steps) +
          R"(, {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true})");
    time.clock.advance(Millis{500});
    runner.pause();
    time.clock.advance(Millis{1000});
    runner.resume();
    std::optional<qint64> pumpOn;
    for (const auto& [t, command] : sentOver(Millis{3000}, Millis{50})) {
        if (command == "SC11PON") {
            // sentOver counts from the resume, 500 + 1000 ms after the start, and the expected
            // time counts from the start.
            pumpOn = t + 1500;
        }
    }
    EXPECT_EQ(pumpOn, c.pumpOnAt);
    QString outcome;
    for (const QJsonObject& line : logLines()) {
        if (line["kind"] == c.kind) {
            outcome = line["outcome"].toString();
        }
    }
    EXPECT_EQ(outcome, "timed out, continued");
}

// A prompt sends nothing and begins at 0, so 2000 ms of timeout and 1000 of pause make 3000. The
// condition begins after the sensor command at 100, which makes 3100.
INSTANTIATE_TEST_SUITE_P(
    Kinds, PausedTimeoutTest,
    ::testing::Values(
        TimedStepCase{"WaitUntil", "waitUntil",
                      R"({"step": "set", "operation": "switchSensor", "location": "SC11",
                          "sensor": "Pressure", "on": true},
                         {"step": "waitUntil", "location": "SC11", "sensor": "Pressure",
                          "above": 5, "timeout": 2, "onTimeout": "continue"})",
                      3100},
        TimedStepCase{"Prompt", "prompt",
                      R"({"step": "prompt", "text": "Load the sample", "timeout": 2,
                          "onTimeout": "continue"})",
                      3000}),
    [](const auto& info) { return std::string(info.param.name); });

// The answer, when it comes, and what the run makes of it. An empty pumpOnAt stands for a run that
// does not get to the pump.
struct PromptCase {
    const char* name;
    bool answer;
    qint64 answerAfter;
    const char* outcome;
    std::optional<qint64> pumpOnAt;
};

class PromptTest : public ProtocolRunnerTest, public ::testing::WithParamInterface<PromptCase> {};

// Nobody answering within two seconds continues the run.
TEST_P(PromptTest, WaitsForTheAnswerWithoutHoldingTheEventLoop) {
    const PromptCase& c = GetParam();
    prompter.answer = c.answer;
    prompter.after = Millis{c.answerAfter};
    start(R"({"step": "prompt", "text": "Load the sample, then continue", "timeout": 2,
              "onTimeout": "continue"},
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true})");
    std::optional<qint64> pumpOn;
    // Four seconds also take in the answer that comes at 3000 ms, after the timeout. It finds the
    // step already over and must not send the pump command a second time or change the outcome.
    for (const auto& [t, command] : sentOver(Millis{4000}, Millis{50})) {
        if (command == "SC11PON") {
            pumpOn = t;
        }
    }
    EXPECT_EQ(prompter.questions, QStringList{"Load the sample, then continue"});
    // The question names the protocol and its step, and when it stops waiting for an answer.
    ASSERT_EQ(prompter.requests.size(), 1u);
    // The first part is the protocol's name as start() writes it.
    EXPECT_EQ(prompter.requests[0].title, "test · step 1");
    // The text follows from "onTimeout": it tells the user what happens if nobody answers.
    EXPECT_EQ(prompter.requests[0].atDeadline, "the run continues");
    EXPECT_TRUE(prompter.requests[0].deadline.has_value());
    EXPECT_EQ(pumpOn, c.pumpOnAt);
    EXPECT_EQ(logLines()[1]["outcome"].toString(), c.outcome);
}

// An answer at 1500 ms comes before the timeout and moves the run on at once. One due at 3000 is
// too late, so the pump goes on at 2000 although the user would have said yes.
INSTANTIATE_TEST_SUITE_P(
    Cases, PromptTest,
    ::testing::Values(PromptCase{"Confirmed", true, 1500, "confirmed", 1500},
                      PromptCase{"Declined", false, 500, "declined", std::nullopt},
                      PromptCase{"Unanswered", true, 3000, "timed out, continued", 2000}),
    [](const auto& info) { return std::string(info.param.name); });

// The ways a run can end before its last step: stopped by the user, stopped by a step that fails,
// or stopped because the runner itself goes away.
enum class Ending { abort, failedStep, destroyed };

// An empty message means that the test builds the text itself, since it holds the path of a
// temporary folder that is known only at run time.
struct EndingCase {
    const char* name;
    Ending ending;
    RunOutcome outcome;
    const char* message;
};

class SafeStateTest : public ProtocolRunnerTest,
                      public ::testing::WithParamInterface<EndingCase> {};

// Two pumps on, then a minute's wait; at 1 s the run ends early. A logging start to a folder
// fails as a step.
TEST_P(SafeStateTest, AnEarlyEndSwitchesOffWhatTheRunTouched) {
    const EndingCase& c = GetParam();
    // A sensor streams, so the logging step passes the check and fails only when it runs.
    testing::gen3Of(model, chip.path()).switchSensor(Location("SC11"), SensorType::pressure, true);
    newCommands(chip);
    time.clock.advance(Board::kCommandPause);  // the run's first command leaves at once
    // The test needs a runner it can destroy in the middle of a run, which the fixture's member
    // does not allow. The fixture's own runner stays idle meanwhile.
    std::optional<ProtocolRunner> own;
    own.emplace(model);
    own->setLogFolder(logs.path());
    QSignalSpy ended(&*own, &ProtocolRunner::finished);
    // A folder is a valid path as far as the check goes, but a log file cannot be written there.
    // The other two endings come before this step, so their note is not reached.
    const std::string last = c.ending == Ending::failedStep
                                 ? R"({"step": "logging", "action": "start", "path": ")" +
                                       logs.path().toStdString() + R"("})"
                                 : R"({"step": "note", "text": "never"})";
    const ReadResult read = readProtocol(QByteArray::fromStdString(
        R"({"format": 1, "boards": {"chip": {"name": "Chip station", "generation": 3}},
            "steps": [
             {"step": "set", "operation": "switchPump", "location": "SC11P", "on": true},
             {"step": "set", "operation": "switchPump", "location": "P2", "on": true},
             {"step": "wait", "duration": 0.8},)" +
        last + R"(, {"step": "wait", "duration": 60}]})"));
    ASSERT_TRUE(read.errors.empty());
    ASSERT_TRUE(own->start(*read.protocol).ok());
    // The path is read now because in one case the runner is gone by the time the log is examined.
    const QString logPath = own->runLogPath();
    const QString message =
        *c.message != 0 ? QString::fromUtf8(c.message)
                        : QStringLiteral(
                              "Step 4 failed: logging to %1 did not start: The log path is a "
                              "folder, not a file: %1")
                              .arg(logs.path());
    // The two commands hold the board until 200 ms and the wait runs to 1000, so stopping at 900
    // leaves the run inside step 3, the step the messages name.
    EXPECT_EQ(commandsOver(Millis{900}), (Commands{"SC11PON", "P2ON"}));
    if (c.ending == Ending::abort) {
        own->abort();
    } else if (c.ending == Ending::destroyed) {
        // Destroying a runner in mid-run has to send the safe state as well; the commands then
        // leave the board's queue after the runner is gone.
        own.reset();
    }
    // This second covers two things: step 4 falls due 100 ms into it and fails, and the safe
    // commands go out at the board's pace.
    const Commands safe = commandsOver(Millis{1000});
    // Only the presence of the commands is checked, so the safe state may contain others and send
    // them in any order.
    EXPECT_NE(std::find(safe.begin(), safe.end(), "SC11POFF"), safe.end());
    EXPECT_NE(std::find(safe.begin(), safe.end(), "P2OFF"), safe.end());
    // A destroyed runner can no longer be asked, so for that case the log alone has to show how
    // the run ended.
    if (own) {
        ASSERT_EQ(ended.count(), 1);
        EXPECT_EQ(ended.at(0).at(0).value<RunOutcome>(), c.outcome);
        EXPECT_EQ(ended.at(0).at(1).toString(), message);
    }
    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Trimming removes the final newline; without it the last piece would be empty instead of the
    // summary.
    const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
    const QJsonObject summary = QJsonDocument::fromJson(lines.back()).object();
    EXPECT_EQ(summary["message"].toString(), message);
    EXPECT_EQ(summary["problems"].toArray().first().toString(), message);
    EXPECT_TRUE(file.readAll().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeStateTest,
    ::testing::Values(EndingCase{"Abort", Ending::abort, RunOutcome::aborted,
                                 "Aborted at step 3: aborted by the user"},
                      EndingCase{"FailedStep", Ending::failedStep, RunOutcome::failed, ""},
                      EndingCase{"Destroyed", Ending::destroyed, RunOutcome::aborted,
                                 "Aborted at step 3: the program closed during the run"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProtocolRunnerTest, ABoardThatGoesAwayEndsTheRunAndTheOthersGoSafe) {
    // A second board is needed, because one that has hung up cannot show whether the safe state
    // was sent.
    PtyBoard bench;
    ASSERT_TRUE(connect(bench));
    receive(bench.path(), QByteArray("Tessaro v3.2\r\nID=B3E400\r\n") + kChipInventory);
    model.find(bench.path())->rename(QStringLiteral("Bench"));
    time.clock.advance(Millis{2000});
    newCommands(bench);
    start(R"({"step": "set", "board": "chip", "operation": "switchPump", "location": "SC11P",
              "on": true},
             {"step": "set", "board": "bench", "operation": "switchPump", "location": "SC11P",
              "on": true},
             {"step": "wait", "duration": 60})",
          R"("boards": {"chip": {"name": "Chip station", "generation": 3},
                        "bench": {"name": "Bench", "generation": 3}}, )");
    time.clock.advance(Millis{1000});
    chip.hangUp();
    // The hang-up reaches the model through the real event loop and not through the virtual clock,
    // so the test waits for the port to close before it moves time on.
    ASSERT_TRUE(testing::waitUntil([&] { return !model.isPortOpen(chip.path()); }));
    // The safe state goes out at the boards' pace, and the run ends after it.
    time.clock.advance(Millis{1000});
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).value<RunOutcome>(), RunOutcome::failed);
    // The message uses the board's key from the protocol, "chip", and not its name "Chip station".
    EXPECT_EQ(finished.at(0).at(1).toString(), R"(Step 3 failed: board "chip" disconnected)");
    const Commands sent = newCommands(bench);
    EXPECT_NE(std::find(sent.begin(), sent.end(), "SC11POFF"), sent.end());
}

// A protocol's logging steps write a file of their own beside the user's run, which goes on, and
// the protocol's file ends with the run however it ends.
TEST_F(ProtocolRunnerTest, AProtocolLogsBesideTheUsersRunAndItsLogEndsWithTheRun) {
    const QString mine = logs.filePath(QStringLiteral("mine.csv"));
    model.csvLogger().start(mine, QStringLiteral("1"));
    // The user's log must already be writing when the protocol starts; otherwise the test would
    // not show two files open side by side.
    ASSERT_TRUE(testing::waitUntil([&] { return model.csvLogger().isWriting(); }));
    const QString theirs = logs.filePath(QStringLiteral("protocol.csv"));
    start(R"({"step": "set", "operation": "switchSensor", "location": "SC11", "sensor": "Pressure",
              "on": true},
             {"step": "logging", "action": "start", "path": ")" +
          theirs.toStdString() + R"(", "period": 1},
             {"step": "wait", "duration": 60})");
    // The condition moves the clock itself, as the logging step waits for the sensor command
    // before it and is not reached while time stands still.
    ASSERT_TRUE(testing::waitUntil([&] {
        time.clock.advance(Millis{10});
        return model.protocolLogger().isWriting();
    })) << snackTexts().join(QLatin1Char('\n')).toStdString();
    time.clock.advance(Millis{3000});
    runner.abort();
    // The run ends only after its safe state has gone out, and that takes time on the clock.
    time.clock.advance(Millis{2000});
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(model.protocolLogger().isLogging());
    EXPECT_FALSE(model.protocolLogger().isWriting()) << "the protocol's file is closed";
    EXPECT_TRUE(model.csvLogger().isWriting()) << "the user's run goes on";
    EXPECT_EQ(model.csvLogger().currentFile(), mine);
    EXPECT_EQ(runner.loggedTo(), theirs);
    QFile file(theirs);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Lines are counted once the run is over, and counted again three seconds later. With a period
    // of one second, a logger still at work would have added some.
    const qsizetype rows = file.readAll().count('\n');
    time.clock.advance(Millis{3000});
    // The first read left the position at the end of the file, so it has to go back to count from
    // the beginning again.
    file.seek(0);
    EXPECT_EQ(file.readAll().count('\n'), rows) << "nothing written after the run";
    model.csvLogger().stop();
}

// The log says where each command went: a generation-2 safe state names each channel, a group
// is counted from 1 as the file counts it, a socket's valve has its letter, so two lines never
// read the same for two places.
TEST_F(ProtocolRunnerTest, TheRunLogNamesThePlaceOfEveryCommand) {
    PtyBoard rig;
    ASSERT_TRUE(connect(rig));
    receive(rig.path(), "Tessaro v2.7\r\nID=D03C36\r\nDriver:4HD\r\n");
    model.find(rig.path())->rename(QStringLiteral("Prime rig"));
    time.clock.advance(Millis{2000});
    start(R"({"step": "set", "board": "rig", "operation": "setPumpAmplitude", "channel": 3,
              "volts": 100},
             {"step": "set", "board": "rig", "operation": "switchPump", "channel": 2, "on": true},
             {"step": "set", "board": "rig", "operation": "setPumpFrequency", "group": 2,
              "hertz": 100},
             {"step": "set", "board": "chip", "operation": "configureSocket", "location": "SW11",
              "type": "monostable"},
             {"step": "set", "board": "chip", "operation": "switchSocketValve", "location": "SW11",
              "valve": "B", "on": true},
             {"step": "wait", "duration": 60})",
          R"("boards": {"chip": {"name": "Chip station", "generation": 3},
                        "rig": {"name": "Prime rig", "generation": 2}}, )");
    // Half a second is enough for the five settings on the two boards, so the abort falls into the
    // final wait.
    time.clock.advance(Millis{500});
    runner.abort();
    time.clock.advance(Millis{3000});
    ASSERT_EQ(finished.count(), 1);
    QStringList places;
    for (const QJsonObject& line : logLines()) {
        // Commands appear in two shapes: a safe-state line holds the operation itself, while a
        // step's line keeps it inside "sent". Steps that sent nothing give an empty object and are
        // passed over below.
        const QJsonObject sent =
            line["event"] == "safe state sent" ? line : line["sent"].toObject();
        if (sent.contains("operation")) {
            // Absent members become empty text but keep their blanks. That is why the expected
            // entries of steps begin with a blank, for the board, and those without a valve end
            // with one.
            places << QStringLiteral("%1 %2 %3 %4")
                          .arg(line["board"].toString(), sent["operation"].toString(),
                               sent.contains("channel")
                                   ? "channel " + sent["channel"].toVariant().toString()
                               : sent.contains("group")
                                   ? "group " + sent["group"].toVariant().toString()
                                   : sent["location"].toString(),
                               sent["valve"].toString());
        }
    }
    EXPECT_TRUE(places.contains(" switchPump channel 2 ")) << places.join('\n').toStdString();
    EXPECT_TRUE(places.contains(" setPumpFrequency group 2 ")) << places.join('\n').toStdString();
    // The amplitude of a channel that is off only went into the program's state.
    const QJsonObject amplitude = logLines()[1];
    EXPECT_FALSE(amplitude.contains("sent"));
    // The channel is logged as the file counts it, from 1, though the reader keeps it from 0.
    EXPECT_EQ(amplitude["stored"].toObject()["channel"], 3);
    EXPECT_EQ(amplitude["why"],
              "the channel is off; the amplitude goes out when it is switched on");
    EXPECT_TRUE(places.contains(" switchSocketValve SW11 B")) << places.join('\n').toStdString();
    // The safe state switches off each of the rig's four channels, not just channel 2, which the
    // run had on. These entries begin with the board, as a safe-state line names it.
    for (int channel = 1; channel <= 4; ++channel) {
        EXPECT_TRUE(places.contains(QStringLiteral("rig switchPump channel %1 ").arg(channel)))
            << places.join('\n').toStdString();
    }
}

// The examples' boards as the simulator plays them: "Prime rig", a generation-2 board with
// drivers 4HD, and "Chip station", the simulator's demo generation-3 board, whose base pressure
// sensor holds 200 mbar once switched on.
TEST_F(ProtocolRunnerTest, EveryExampleRunsToItsEnd) {
    // The examples look for "Chip station" by name, so the fixture's board gives the name up to
    // the one connected below.
    model.find(chip.path())->rename(QStringLiteral("Spare"));
    PtyBoard rig;
    PtyBoard station;
    ASSERT_TRUE(connect(rig));
    receive(rig.path(), "Tessaro v2.7\r\nID=D03C36\r\nDriver:4HD\r\n");
    model.find(rig.path())->rename(QStringLiteral("Prime rig"));
    ASSERT_TRUE(connect(station));
    receive(station.path(),
            "Tessaro v3.2\r\nID=E1A200\r\nOK: EXTs=3\r\n"
            "Base: Drivers=L|H, Sensors=V|p\r\n"
            "SC1 Drivers=L|H|D|n,Sensors=V|p|n|n\r\nSW1 Sockets=1|1|1|1\r\n"
            "SE1 Sensors=C|v|V,p\r\nOK: END\r\n");
    model.find(station.path())->rename(QStringLiteral("Chip station"));
    time.clock.advance(Millis{2000});

    const QDir examples(testing::sourcePath(QStringLiteral("examples/protocols")));
    for (const QString& name : examples.entryList({QStringLiteral("*.json")}, QDir::Files)) {
        SCOPED_TRACE(name.toStdString());
        const ReadResult read = readProtocolFile(examples.filePath(name));
        ASSERT_TRUE(read.protocol.has_value());
        // The spy collects signals across all the examples, so it is emptied before each one to
        // make the count of 1 below hold.
        finished.clear();
        const CheckResult check = runner.start(*read.protocol);
        ASSERT_TRUE(check.ok()) << check.problems.front().text.toStdString();
        // 18,000 steps of 100 ms allow each example 30 minutes of virtual time. A run that hangs
        // then fails at the count below instead of looping for good.
        for (int i = 0; i < 30 * 600 && finished.isEmpty(); ++i) {
            // The reading is repeated at each step, as a streaming board would do; 0.2 bar is the
            // 200 mbar that the examples wait for.
            receive(station.path(), "p=0.2\r\n");
            time.clock.advance(Millis{100});
        }
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).value<RunOutcome>(), RunOutcome::completed)
            << finished.at(0).at(1).toString().toStdString();
        const QJsonObject summary = logLines().back();
        // All steps have to be done, so a run that left some out does not pass even when it calls
        // itself completed.
        EXPECT_EQ(summary["steps done"], summary["steps"]);
        // Every variable step ended before its timeout: the run took no longer than planned.
        EXPECT_LE(summary["duration ms"].toInteger(), check.total->count());
    }
    // A relative logging path lands in the data folder, whatever the working folder.
    EXPECT_EQ(QDir(storageDirectory()).entryList({QStringLiteral("pressure-*.csv")}).size(), 1);
}

TEST_F(ProtocolRunnerTest, RefusesAProtocolTheCheckFindsFaultWith) {
    const ReadResult read = readProtocol(QByteArray(
        R"({"format": 1, "boards": {"chip": {"name": "Elsewhere", "generation": 3}},
            "steps": [{"step": "note", "text": "x"}]})"));
    ASSERT_TRUE(read.errors.empty());
    // No connected board is called "Elsewhere". The file itself reads without errors, as the
    // reader knows nothing of the boards; the fault shows only when the runner checks it against
    // the model.
    EXPECT_FALSE(runner.start(*read.protocol).ok());
    EXPECT_FALSE(runner.isRunning());
    // An empty path shows that the refusal came before a run log was created.
    EXPECT_TRUE(runner.runLogPath().isEmpty());
}

}  // namespace
}  // namespace pravik::protocol
