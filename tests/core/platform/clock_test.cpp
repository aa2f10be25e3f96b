#include <gtest/gtest.h>

#include "platform/clock.h"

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

}  // namespace
}  // namespace pravik
