#include <gtest/gtest.h>

#include <QTest>

#include <optional>

#include "platform/clock.h"
#include "support/log_capture.h"

namespace pravik {
namespace {

// Deadlines are taken on the steady time, so on virtual time it must move exactly as now() does,
// also inside calls fired on the way.
TEST(ClockTest, VirtualSteadyTimeMovesWithAdvance) {
    ScopedVirtualClock time;
    Clock& clock = Clock::instance();
    const SteadyTime start = clock.steadyNow();
    const TimePoint wallStart = clock.now();
    SteadyTime seenInCall{};
    clock.callAfter(Millis{250}, nullptr, [&] { seenInCall = clock.steadyNow(); });

    time.clock.advance(Millis{1000});
    EXPECT_EQ(seenInCall - start, Millis{250});
    EXPECT_EQ(clock.steadyNow() - start, Millis{1000});
    EXPECT_EQ(clock.now() - wallStart, Millis{1000});
}

// A delay longer than one timer can count (a protocol's 30-day wait) is waited out in steps, each
// measured against the deadline: it neither fires early nor is refused.
TEST(ClockTest, RealClockWaitsOutADelayLongerThanOneTimerInSteps) {
    testing::LogCapture log;
    RealClock longWaits;
    bool monthOver = false;
    longWaits.callAfter(Millis{std::chrono::days{30}}, nullptr, [&] { monthOver = true; });

    RealClock shortSteps(Millis{20});
    const SteadyTime start = shortSteps.steadyNow();
    std::optional<SteadyTime> firedAt;
    shortSteps.callAfter(Millis{90}, nullptr, [&] { firedAt = shortSteps.steadyNow(); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return firedAt.has_value(); }, 5000));
    EXPECT_GE(*firedAt - start, Millis{90});
    EXPECT_FALSE(monthOver);
    EXPECT_TRUE(log.lines().filter(QStringLiteral("Timers cannot")).isEmpty())
        << log.lines().join('\n').toStdString();
}

}  // namespace
}  // namespace pravik
