/*
 * Checks how a protocol's steps are laid out in time and how the resulting durations are worded.
 * Most tests pass JSON steps through `read`, plan the protocol with `planSchedule`, then compare
 * the offsets, anchors and totals of the flat step list. The last test calls the duration
 * functions directly, without a protocol.
 */
#include <gtest/gtest.h>

#include "protocol/protocol_reader.h"
#include "protocol/schedule.h"
#include "support/qt_printers.h"

namespace pravik::protocol {
namespace {

Protocol read(const std::string& steps) {
    const ReadResult result = readProtocol(QByteArray::fromStdString(
        R"({"format": 1, "boards": {"chip": {"name": "Chip", "generation": 3}}, "steps": [)" +
        steps + "]}"));
    // The streamed message is evaluated only when the expectation fails, so `front()` is not
    // called on an empty list. A failure here doesn't stop the test; it goes on with an empty
    // protocol if none was read.
    EXPECT_TRUE(result.errors.empty()) << result.errors.front().text.toStdString();
    return result.protocol.value_or(Protocol{});
}

// Has no trailing comma, so the steps appended to it must begin with one.
constexpr const char* kSet =
    R"({"step": "set", "operation": "switchPump", "location": "P1", "on": true})";

TEST(ScheduleTest, FixedStepsStartAtTheSumOfWhatCameBefore) {
    const Protocol p = read(std::string(kSet) + R"(,
        {"step": "wait", "duration": 2},
        {"step": "ramp", "operation": "setPumpVoltage", "location": "P1", "from": 0, "to": 10,
         "duration": 3},
        {"step": "note", "text": "done"})");
    const Schedule s = planSchedule(p);
    ASSERT_EQ(s.steps.size(), 4u);
    // A set takes one command pause; a ramp its duration and the pause after its last value.
    const Millis starts[] = {Millis{0}, Millis{100}, Millis{2100}, Millis{5200}};
    // The starts add up as 0, 0 + 100, 100 + 2000 and 2100 + 3000 + 100 ms. Anchor -1 means the
    // offset counts from the start of the run, so offset and latest start agree.
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.steps[i].anchor, -1);
        EXPECT_EQ(s.steps[i].offset, starts[i]);
        EXPECT_EQ(s.steps[i].latestStart, starts[i]);
    }
    EXPECT_EQ(s.total, Millis{5200});
    // Part seconds round up here: 5.2 s reads as 0:06.
    EXPECT_EQ(durationText(s.total), "0:06");
}

TEST(ScheduleTest, RepeatsUnrollWithTheirRounds) {
    const Protocol p = read(R"({"step": "repeat", "times": 2, "steps": [
        {"step": "wait", "duration": 1},
        {"step": "repeat", "times": 3, "steps": [{"step": "wait", "duration": 2}]}]})");
    const Schedule s = planSchedule(p);
    // Repeats get no entry of their own: each outer round gives one wait plus three inner ones, so
    // 2 * 4 = 8.
    ASSERT_EQ(s.steps.size(), 8u);
    EXPECT_EQ(s.steps[0].rounds, (std::vector<int>{1}));
    EXPECT_EQ(s.steps[3].rounds, (std::vector<int>{1, 3}));
    EXPECT_EQ(s.steps[3].step->number, "1.2.1");
    EXPECT_EQ(s.steps[4].rounds, (std::vector<int>{2}));
    // The second round starts after 1 + 3 * 2 = 7 s.
    EXPECT_EQ(s.steps[4].offset, Millis{7000});
    EXPECT_EQ(s.total, Millis{14000});
}

TEST(ScheduleTest, StepsAfterAVariableStepArePlannedFromItsEnd) {
    const Protocol p = read(R"({"step": "wait", "duration": 1},
        {"step": "waitUntil", "location": "", "sensor": "Pressure", "above": 5, "timeout": 10},
        {"step": "wait", "duration": 2},
        {"step": "note", "text": "x"},
        {"step": "prompt", "text": "Go on?"},
        {"step": "wait", "duration": 3})");
    const Schedule s = planSchedule(p);
    ASSERT_EQ(s.steps.size(), 6u);
    EXPECT_TRUE(s.steps[1].variable);
    EXPECT_EQ(s.steps[1].duration, Millis{10000});
    // The anchor is the index of the variable step whose end the offset counts from.
    EXPECT_EQ(s.steps[2].anchor, 1);
    EXPECT_EQ(s.steps[2].offset, Millis{0});
    EXPECT_EQ(s.steps[3].offset, Millis{2000});
    // The longest case: the condition met only at its timeout.
    EXPECT_EQ(s.steps[3].latestStart, Millis{13000});
    // Nothing after a prompt without timeout can be placed on the run's clock, nor the end.
    EXPECT_EQ(s.steps[5].anchor, 4);
    EXPECT_FALSE(s.steps[5].latestStart.has_value());
    EXPECT_FALSE(s.total.has_value());
    EXPECT_EQ(durationText(s.total), "open-ended");
    // As hoped: the condition holds at once and the prompt is answered at once.
    EXPECT_EQ(s.shortest, Millis{6000});
    EXPECT_EQ(plannedDurationText(s.shortest, s.total), "about 6 s, open-ended");
}

TEST(ScheduleTest, TheExpectedAndTheLongestRunAreToldApart) {
    // A hold is waited out even when the condition holds from the start.
    const Protocol p = read(R"({"step": "wait", "duration": 200},
        {"step": "waitUntil", "location": "", "sensor": "Pressure", "above": 5, "hold": 40,
         "timeout": 660})");
    const Schedule s = planSchedule(p);
    // 200 + 40 s at the shortest. The longest is 200 + 660 s: the hold isn't added to the timeout.
    EXPECT_EQ(s.shortest, Millis{240'000});
    EXPECT_EQ(s.total, Millis{860'000});
    EXPECT_EQ(plannedDurationText(s.shortest, s.total), "about 4 min, at most 14 min 20 s");
    // Without a variable step there is only one figure.
    EXPECT_EQ(plannedDurationText(Millis{5200}, Millis{5200}), "5.2 s");
}

TEST(ScheduleTest, CommandCountsAndDurationTexts) {
    SetAction gains;
    gains.operation = Operation::setFlowControlGains;
    // Three command pauses of 100 ms, where `switchPump` takes one.
    EXPECT_EQ(plannedDuration(gains), Millis{300});
    EXPECT_EQ(durationText(Millis{3723000}), "1:02:03");
    EXPECT_EQ(durationText(Millis{1}), "0:01");
    const struct {
        Millis duration;
        const char* spoken;
    } spoken[] = {
        {Millis{500}, "0.5 s"},          {Millis{1}, "0.001 s"},
        {Millis{59'999}, "59.999 s"},    {Millis{60'000}, "1 min"},
        {Millis{150'000}, "2 min 30 s"}, {Millis{3'723'000}, "1 h 2 min"},
        {Millis{90'000'000}, "1 d 1 h"}, {Millis{30LL * 86'400'000}, "30 d"},
    };
    // From a minute up, at most two units are spoken and the rest is dropped: 3723 s loses its 3
    // s. A zero second unit is left out.
    for (const auto& c : spoken) {
        EXPECT_EQ(spokenDuration(c.duration), c.spoken) << c.duration.count();
    }
}

}  // namespace
}  // namespace pravik::protocol
