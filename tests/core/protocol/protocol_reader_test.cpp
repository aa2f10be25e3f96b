/*
 * Feeds JSON text to the protocol reader and checks the typed steps or the errors that come out.
 * Valid files must give a protocol and no errors; faulty ones must give no protocol, and errors
 * that name the step, the member and the full message. Most tests wrap their steps in fileWith,
 * which supplies the format and two boards, so a step can address either generation. The remaining
 * tests cover the limits on nesting, step count and file size, and the arithmetic of ramp points.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "protocol/protocol_reader.h"
#include "support/qt_printers.h"

namespace pravik::protocol {
namespace {

// A file around the given steps, with one generation-3 board "chip" and one generation-2 "rig".
QByteArray fileWith(const std::string& steps, const std::string& extra = {}) {
    // The extra members are placed directly before "steps", so a non-empty extra has to end with
    // its own comma. The steps are given without the brackets of their list.
    return QByteArray::fromStdString(
        R"({"format": 1, "boards": {"chip": {"name": "Chip", "generation": 3},
            "rig": {"id": "00AB", "generation": 2}}, )" +
        extra + R"("steps": [)" + steps + "]}");
}

TEST(ProtocolReaderTest, ReadsEveryStepKindIntoTypedSteps) {
    const ReadResult result = readProtocol(fileWith(R"(
        {"step": "set", "board": "chip", "operation": "setPumpVoltage", "location": "SC12P",
         "volts": 120.5},
        {"step": "set", "board": "rig", "operation": "switchPump", "channel": 6, "on": true},
        {"step": "ramp", "board": "rig", "operation": "setPumpFrequency", "group": 2,
         "from": 50, "to": 100, "duration": 2},
        {"step": "wait", "duration": 1.25},
        {"step": "waitUntil", "board": "chip", "location": "SE13", "sensor": "Pressure",
         "within": [10, 20], "hold": 3, "timeout": 60, "onTimeout": "pause"},
        {"step": "repeat", "times": 4, "steps": [
            {"step": "note", "text": "round"},
            {"step": "repeat", "times": 2, "steps": [{"step": "wait", "duration": 1}]}]},
        {"step": "logging", "action": "start", "path": "run-{time}.csv", "period": 2},
        {"step": "logging", "action": "stop"},
        {"step": "prompt", "text": "Load the sample, then continue"}
    )",
                                                    R"("name": "All", "safeState": [
        {"step": "set", "board": "chip", "operation": "switchControl", "location": "", "on": false}],
    )"));
    // The message operand is evaluated only when the assertion fails, so front() is not called on
    // an empty list.
    ASSERT_TRUE(result.errors.empty()) << result.errors.front().text.toStdString();
    const Protocol& p = *result.protocol;
    EXPECT_EQ(p.name, "All");
    ASSERT_EQ(p.boards.size(), 2u);
    // Boards keep the order of the file, and the steps refer to them by that position.
    EXPECT_EQ(p.boards[0].name, "Chip");
    EXPECT_EQ(p.boards[1].id, "00AB");
    EXPECT_EQ(p.boards[1].generation, Generation::gen2);
    ASSERT_TRUE(p.safeState.has_value());
    EXPECT_EQ(p.safeState->front().operation, Operation::switchControl);
    ASSERT_EQ(p.steps.size(), 9u);

    const SetAction& volts = p.steps[0].set;
    EXPECT_EQ(volts.operation, Operation::setPumpVoltage);
    EXPECT_EQ(volts.location.text(), "SC12P");
    EXPECT_DOUBLE_EQ(volts.number, 120.5);
    // "rig" is the second board of the file, hence index 1.
    EXPECT_EQ(p.steps[1].set.board, 1u);
    EXPECT_EQ(p.steps[1].set.index, 5);  // channel 6 counted from 1 in the file
    EXPECT_TRUE(p.steps[1].set.on);

    const Ramp& ramp = p.steps[2].ramp;
    // Group 2 of the file becomes index 1, as with channels.
    EXPECT_EQ(ramp.action.index, 1);
    // Files give durations in seconds and the reader turns them into milliseconds, so 2 becomes
    // 2000 and 1.25 becomes 1250.
    EXPECT_EQ(ramp.duration, Millis{2000});
    EXPECT_EQ(ramp.period, Millis{100});  // the default
    EXPECT_EQ(p.steps[3].wait.duration, Millis{1250});

    const WaitUntil& until = p.steps[4].waitUntil;
    EXPECT_EQ(until.comparison, Comparison::within);
    EXPECT_EQ(until.sensor, SensorKey{SensorType::pressure});
    EXPECT_EQ(until.hold, Millis{3000});
    EXPECT_EQ(until.timeout, Millis{60000});
    EXPECT_EQ(until.onTimeout, TimeoutAction::pause);
    // Both ends of "within" belong to the range: 10 and 20 hold, 20.01 no longer does.
    EXPECT_TRUE(until.holds(10) && until.holds(20));
    EXPECT_FALSE(until.holds(20.01));

    const Step& repeat = p.steps[5];
    EXPECT_EQ(repeat.repeat.times, 4);
    // Numbers count from 1 at each level and are joined by dots. The inner repeat is the second
    // step inside step 6, so it is 6.2 and its wait is 6.2.1.
    EXPECT_EQ(repeat.repeat.steps[1].number, "6.2");
    EXPECT_EQ(repeat.repeat.steps[1].repeat.steps[0].number, "6.2.1");
    EXPECT_EQ(p.steps[6].kind, StepKind::loggingStart);
    EXPECT_EQ(p.steps[6].loggingStart.periodSeconds, 2);
    // The placeholder stays in the path that was read and is filled in only when a time is
    // supplied.
    EXPECT_EQ(
        loggingPath(p.steps[6].loggingStart.path, QDateTime(QDate(2026, 12, 16), QTime(17, 30, 5))),
        "run-20261216-173005.csv");
    EXPECT_EQ(p.steps[7].kind, StepKind::loggingStop);
    EXPECT_EQ(p.steps[8].prompt.text, "Load the sample, then continue");
    EXPECT_FALSE(p.steps[8].prompt.timeout.has_value());
}

TEST(ProtocolReaderTest, ABoardNeedNotBeNamedWhenThereIsOnlyOne) {
    // The step leaves out "board" altogether, which works because the file has a single one to
    // mean.
    const ReadResult result = readProtocol(R"({"format": 1,
        "boards": {"only": {"name": "Only", "generation": 3}},
        "steps": [{"step": "set", "operation": "switchPump", "location": "P1", "on": true}]})");
    ASSERT_TRUE(result.protocol.has_value());
    EXPECT_EQ(result.protocol->steps[0].set.board, 0u);
}

// One faulty set of steps and the single error it must give. The text is compared in full, so
// rewording a message means changing it here too.
struct ErrorCase {
    const char* what;
    std::string steps;
    const char* step;
    const char* member;
    const char* text;
};

// GoogleTest finds this by its name and argument type and prints the case through it. Without it a
// failure would show the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* out) {
    *out << c.what;
}

class ProtocolReaderErrorTest : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ProtocolReaderErrorTest, NamesTheStepAndTheMember) {
    const ErrorCase& c = GetParam();
    const ReadResult result = readProtocol(fileWith(c.steps));
    EXPECT_FALSE(result.protocol.has_value());
    // Exactly one error is expected, so a fault in one member must not bring further complaints
    // about the same step.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].step, c.step);
    EXPECT_EQ(result.errors[0].member, c.member);
    EXPECT_EQ(result.errors[0].text, c.text);
}

// The steps are numbered as a reader of the file would count them: 1.2.1 is the first step within
// the repeat that comes second within step 1. Some messages list all the operations or sensors on
// offer, so adding one to those lists changes the expected text.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ProtocolReaderErrorTest,
    ::testing::Values(
        ErrorCase{"unknown member", R"({"step": "wait", "duration": 1, "colour": "red"})", "1",
                  "colour", R"(Step 1: unknown member "colour")"},
        ErrorCase{"wrong type",
                  R"({"step": "wait", "duration": 1},
                     {"step": "set", "board": "chip", "operation": "setPumpVoltage",
                      "location": "P1", "volts": "120"})",
                  "2", "volts", R"(Step 2: "volts" must be a number, not a text)"},
        ErrorCase{"out of range",
                  R"({"step": "set", "board": "rig", "operation": "setPumpAmplitude",
                      "channel": 7, "volts": 10})",
                  "1", "channel", R"(Step 1: "channel" 7 is out of range (1 to 6))"},
        ErrorCase{"missing", R"({"step": "repeat", "times": 2, "steps": [{"step": "wait"}]})",
                  "1.1", "duration", R"(Step 1.1: "duration" is missing)"},
        ErrorCase{"nested deeper",
                  R"({"step": "repeat", "times": 2, "steps": [{"step": "note", "text": "a"},
                     {"step": "repeat", "times": 2, "steps": [
                       {"step": "wait", "duration": -1}]}]})",
                  "1.2.1", "duration",
                  R"(Step 1.2.1: "duration" -1 is out of range (0 to 2592000 seconds))"},
        ErrorCase{
            "unknown kind", R"({"step": "jump"})", "1", "step",
            R"(Step 1: "step" "jump" is not one of set, ramp, wait, waitUntil, repeat, logging, prompt, note)"},
        ErrorCase{"operation of the other generation",
                  R"({"step": "set", "board": "rig", "operation": "setPumpVoltage",
                      "location": "P1", "volts": 1})",
                  "1", "operation",
                  "Step 1: \"operation\" \"setPumpVoltage\" is not one a generation-2 board "
                  "offers: setPumpAmplitude, setPumpFrequency, setPumpSignalShape, switchPump, "
                  "switchBistableValve, setValveType, switchValve, chooseFlowControlType, "
                  "setFlowControlTarget, setFlowControlGains, switchFlowControl, switchSensor"},
        ErrorCase{"ramp faster than the board takes commands",
                  R"({"step": "ramp", "board": "chip", "operation": "setPumpVoltage",
                      "location": "P1", "from": 0, "to": 10, "duration": 1, "period": 0.05})",
                  "1", "period",
                  R"(Step 1: "period" 0.05 is out of range (0.1 to 2592000 seconds))"},
        ErrorCase{"unknown board",
                  R"({"step": "set", "board": "pump", "operation": "switchPump",
                      "location": "P1", "on": true})",
                  "1", "board", R"(Step 1: "board" "pump" is not one of "boards")"},
        ErrorCase{"two conditions",
                  R"({"step": "waitUntil", "board": "chip", "location": "", "sensor": "Pressure",
                      "above": 1, "below": 2})",
                  "1", "within",
                  R"(Step 1: give exactly one condition: "above", "below" or "within")"},
        ErrorCase{"action without timeout",
                  R"({"step": "prompt", "text": "Go", "onTimeout": "continue"})", "1", "onTimeout",
                  R"(Step 1: "onTimeout" needs a "timeout")"},
        ErrorCase{"unknown sensor",
                  R"({"step": "set", "board": "rig", "operation": "switchSensor",
                      "sensor": "Pressure!", "on": true})",
                  "1", "sensor",
                  "Step 1: \"sensor\" \"Pressure!\" is not one of LiquidFlowRate, Pressure, "
                  "GasFlowRate, Analog 1, Analog 2, Analog 3, Thermal Conductivity, VOC, CO2"}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so
        // "unknown member" becomes "unknown_member". Two descriptions must not become equal this
        // way, as the names have to be unique.
        std::string name = info.param.what;
        for (char& c : name) {
            // The cast keeps a negative char from reaching std::isalnum, whose behaviour is
            // undefined for it.
            if (!std::isalnum(static_cast<unsigned char>(c))) {
                c = '_';
            }
        }
        return name;
    });

TEST(ProtocolReaderTest, ReportsEveryErrorNotOnlyTheFirst) {
    const ReadResult result = readProtocol(fileWith(
        R"({"step": "wait"}, {"step": "note", "text": ""}, {"step": "wait", "duration": 1, "x": 1})"));
    // The three faults are a missing duration, an empty text and an unknown member. Each step has
    // one, so the errors also show that reading goes on after a faulty step, in the order of the
    // file.
    ASSERT_EQ(result.errors.size(), 3u);
    EXPECT_EQ(result.errors[0].step, "1");
    EXPECT_EQ(result.errors[1].step, "2");
    EXPECT_EQ(result.errors[2].member, "x");
}

TEST(ProtocolReaderTest, TopLevelAndBoardErrors) {
    // These files are broken outside the ordinary steps, so each case gives the whole text instead
    // of going through fileWith.
    struct Case {
        QByteArray text;
        const char* member;
        const char* error;
    };
    const Case cases[] = {
        {"[]", "", "the file must hold a JSON object, not a list"},
        {R"({"format": 2, "boards": {}, "steps": []})", "format",
         R"("format" 2 is not a format this program reads (it reads 1))"},
        {R"({"format": 1, "boards": {"a": {"generation": 3}}, "steps": []})", "name",
         R"(Board "a": needs a "name" or an "id")"},
        {R"({"format": 1, "boards": {"a": {"name": "A", "generation": 4}}, "steps": []})",
         "generation", R"(Board "a": "generation" 4 is out of range (2 to 3))"},
        {R"({"format": 1, "boards": {"a": {"name": "A", "generation": 3}}, "steps": {}})", "steps",
         R"("steps" must be a list of steps, not an object)"},
        {R"({"format": 1, "boards": {"a": {"name": "A", "generation": 3}}, "steps": [],
             "safeState": [{"step": "wait", "duration": 1}]})",
         "step", R"(Safe state step 1: "step" "wait" is not one of set)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const ReadResult result = readProtocol(c.text);
        ASSERT_FALSE(result.errors.empty());
        // Only the first error is compared, since a fault at this level may leave others behind
        // it. No step number is checked here; the message alone tells a board or a safe-state step
        // from an ordinary one.
        EXPECT_EQ(result.errors[0].member, c.member);
        EXPECT_EQ(result.errors[0].text, c.error);
    }
}

TEST(ProtocolReaderTest, BoundsNestingAndThePlannedStepCount) {
    // Repeats nested one level too deep.
    std::string steps = R"({"step": "wait", "duration": 1})";
    // The loop includes its bound, so it wraps the wait in kMaxRepeatDepth + 1 repeats, one more
    // than allowed.
    for (int i = 0; i <= kMaxRepeatDepth; ++i) {
        steps = R"({"step": "repeat", "times": 2, "steps": [)" + steps + "]}";
    }
    ReadResult result = readProtocol(fileWith(steps));
    ASSERT_FALSE(result.errors.empty());
    // The limit is filled in from the constant, but the step number is written out. Changing
    // kMaxRepeatDepth changes the depth at which the error falls, and this literal has to follow.
    EXPECT_EQ(result.errors[0].text,
              QStringLiteral("Step 1.1.1.1.1.1.1.1.1: repeats nest deeper than %1 levels")
                  .arg(kMaxRepeatDepth));

    // Counts each within bounds whose product is not.
    result = readProtocol(fileWith(
        R"({"step": "repeat", "times": 1000, "steps": [{"step": "repeat", "times": 1000,
            "steps": [{"step": "wait", "duration": 1}]}]})"));
    // 1000 rounds of 1000 waits make 1,000,000 steps, though either count alone is accepted. The
    // error falls on the outer repeat, at its "times", where the product is known.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_EQ(result.errors[0].step, "1");
    EXPECT_EQ(result.errors[0].member, "times");

    // As many plain steps: refused at the step that passes the limit, not cut short.
    std::string many;
    // One step more than the limit, again because the loop includes its bound. Only the first has
    // no comma before it, which keeps the list valid JSON.
    for (std::int64_t i = 0; i <= kMaxPlannedSteps; ++i) {
        many += i == 0 ? R"({"step": "note", "text": "a"})" : R"(,{"step": "note", "text": "a"})";
    }
    result = readProtocol(fileWith(many));
    ASSERT_EQ(result.errors.size(), 1u);
    // The error names the first step past the limit, and it is the only one.
    EXPECT_EQ(result.errors[0].step, QString::number(kMaxPlannedSteps + 1));

    // JSON nested far beyond what any protocol needs is refused before it is walked.
    result = readProtocol(QByteArray(100000, '['));
    // 100,000 opening brackets are not valid JSON either. The expected message is about nesting,
    // so the depth has to be noticed before the missing ends are.
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(result.errors[0].text.startsWith("the file nests"));
}

TEST(ProtocolReaderTest, ReadsAFileOnlyWhenItIsASmallRegularFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("big.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte over the limit is enough. The content is only blanks, so the message below has to
    // come from the size and not from what the file holds.
    file.write(QByteArray(kMaxProtocolFileBytes + 1, ' '));
    // Closing writes out what QFile still buffers; before that the file on disk could be shorter
    // than the limit.
    file.close();
    ReadResult result = readProtocolFile(path);
    ASSERT_EQ(result.errors.size(), 1u);
    EXPECT_TRUE(result.errors[0].text.contains("protocol file"))
        << result.errors[0].text.toStdString();
    // A folder exists and can be named, but it is not a regular file.
    result = readProtocolFile(dir.path());
    EXPECT_FALSE(result.errors.empty());
}

TEST(ProtocolReaderTest, RampPointsEndExactlyAtTheTarget) {
    // The period does not divide the duration here, so the last interval is shorter than the
    // others.
    Ramp ramp;
    ramp.from = 0;
    ramp.to = 100;
    ramp.duration = Millis{1050};
    ramp.period = Millis{100};
    // 0, 100, ..., 1000 and the end at 1050.
    ASSERT_EQ(rampPointCount(ramp), 12);
    EXPECT_EQ(rampPoint(ramp, 0).value, 0);
    EXPECT_EQ(rampPoint(ramp, 10).offset, Millis{1000});
    // Values follow the time actually passed, not the number of the point: 1000 of 1050 ms gives
    // about 95.24, where ten elevenths of the way would give about 90.9.
    EXPECT_NEAR(rampPoint(ramp, 10).value, 100.0 * 1000 / 1050, 1e-9);
    EXPECT_EQ(rampPoint(ramp, 11).offset, Millis{1050});
    // The last value is compared exactly, unlike the one before, because the target must be
    // reached without a rounding error.
    EXPECT_EQ(rampPoint(ramp, 11).value, 100);
    // Now the period divides the duration, so the point at 1000 ms is itself the end and no extra
    // one is added.
    ramp.duration = Millis{1000};
    EXPECT_EQ(rampPointCount(ramp), 11);
    EXPECT_EQ(rampPoint(ramp, 10).value, 100);
    ramp.duration = Millis{0};  // a jump: the target at once
    EXPECT_EQ(rampPointCount(ramp), 1);
    EXPECT_EQ(rampPoint(ramp, 0).value, 100);
}

}  // namespace
}  // namespace pravik::protocol
