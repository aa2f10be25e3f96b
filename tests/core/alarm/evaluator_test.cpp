/*
 * Checks when an alarm limit fires and which hysteresis is proposed for a list of readings. The
 * first test is a table: each case feeds timed values in order to its own LimitEvaluator and
 * compares the crossings it returns with the expected indexes and bounds. The second builds
 * reading lists with known noise and drift for suggestedHysteresis. Times are computed, so nothing
 * waits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "alarm/evaluator.h"

namespace pravik::alarm {
namespace {

struct Sample {
    int ms;
    double value;
};

struct Case {
    std::string name;
    Limit limit;
    std::vector<Sample> samples;
    // Indexes into samples of the values that fire, with the bound each fires.
    std::vector<std::pair<std::size_t, Bound>> fires;
};

// Sets one side only; with both defaults at 0, the first value past fires and any value inside
// rearms.
Limit upper(double bound, double hysteresis = 0, int holdMs = 0) {
    Limit limit;
    limit.upper = bound;
    limit.hysteresis = hysteresis;
    limit.hold = Millis{holdMs};
    return limit;
}

Limit lower(double bound, double hysteresis = 0, int holdMs = 0) {
    Limit limit;
    limit.lower = bound;
    limit.hysteresis = hysteresis;
    limit.hold = Millis{holdMs};
    return limit;
}

// One hysteresis serves both bounds, and the hold stays at upper()'s default of 0.
Limit both(double low, double high, double hysteresis) {
    Limit limit = upper(high, hysteresis);
    limit.lower = low;
    return limit;
}

TEST(LimitEvaluatorTest, FiresOncePerCrossingAndRearmsPastTheHysteresis) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    // With bound 10 and hysteresis 2, 11 fires, 9 and 8.5 are still above 8 and do not rearm, and
    // exactly 8 does. A hold of 500 ms counts from the first value past: begun at 0 it fires at
    // 500, not at 499, and begun again at 450 it fires at 950. With bounds 0 and 10 and hysteresis
    // 1, -1 fires the lower bound and, being below 9, rearms the upper one, so the next 11 fires
    // again.
    const std::vector<Case> cases{
        {"on the bound is inside",
         upper(10),
         {{0, 9}, {10, 10}, {20, 10.001}},
         {{2, Bound::upper}}},
        {"hold 0 fires with the first value past",
         upper(10),
         {{0, 11}, {10, 12}, {20, 30}},
         {{0, Bound::upper}}},
        {"no second firing while past, nor inside the hysteresis band",
         upper(10, 2),
         {{0, 11}, {10, 9}, {20, 8.5}, {30, 11}, {40, 15}},
         {{0, Bound::upper}}},
        {"back by the hysteresis rearms, the next crossing fires again",
         upper(10, 2),
         {{0, 11}, {10, 8}, {20, 11}, {30, 7}, {40, 10.5}},
         {{0, Bound::upper}, {2, Bound::upper}, {4, Bound::upper}}},
        {"without hysteresis any value inside rearms",
         upper(10),
         {{0, 11}, {10, 10}, {20, 11}},
         {{0, Bound::upper}, {2, Bound::upper}}},
        {"hold: fires once past for the hold time",
         upper(10, 0, 500),
         {{0, 11}, {200, 12}, {499, 12}, {500, 12}, {900, 12}},
         {{3, Bound::upper}}},
        {"hold: a value back inside starts the hold afresh",
         upper(10, 0, 500),
         {{0, 11}, {400, 9}, {450, 11}, {900, 11}, {950, 11}},
         {{4, Bound::upper}}},
        {"lower bound mirrors the upper",
         lower(5, 1),
         {{0, 6}, {10, 4.9}, {20, 5.5}, {30, 4}, {40, 6}, {50, 4.5}},
         {{1, Bound::lower}, {5, Bound::lower}}},
        {"both bounds: each fires for its own crossing",
         both(0, 10, 1),
         {{0, 5}, {10, 11}, {20, -1}, {30, 11}, {40, 5}, {50, 11}},
         {{1, Bound::upper}, {2, Bound::lower}, {3, Bound::upper}, {5, Bound::upper}}},
        {"not a number changes nothing",
         upper(10, 0, 100),
         {{0, 11}, {50, kNaN}, {100, 11}},
         {{2, Bound::upper}}},
        {"no bound, nothing fires", Limit{}, {{0, 1e9}, {10, -1e9}}, {}},
    };
    for (const Case& c : cases) {
        // Each case needs a new evaluator, as it remembers between values what has fired and since
        // when a hold runs.
        LimitEvaluator evaluator(c.limit);
        std::vector<std::pair<std::size_t, Bound>> fired;
        for (std::size_t i = 0; i < c.samples.size(); ++i) {
            const auto crossing =
                evaluator.feed(c.samples[i].value, SteadyTime{} + Millis{c.samples[i].ms});
            if (crossing) {
                fired.emplace_back(i, crossing->bound);
                EXPECT_EQ(crossing->value, c.samples[i].value) << c.name;
                EXPECT_EQ(crossing->limit,
                          crossing->bound == Bound::upper ? *c.limit.upper : *c.limit.lower)
                    << c.name;
            }
        }
        EXPECT_EQ(fired, c.fires) << c.name;
    }
}

// The proposed hysteresis reads the noise from neighbouring readings, so a slow drift is no
// noise, and looks at the latest minute only.
TEST(SuggestedHysteresisTest, ComesFromTheRecentNoiseAlone) {
    const TimePoint start{std::chrono::seconds{1'800'000'000}};
    // Readings lie 100 ms apart, so 40 of them cover 3.9 s.
    auto series = [&](int count, auto value, Millis from = Millis{0}) {
        ReadingList list;
        for (int i = 0; i < count; ++i) {
            list.push_back({start + from + Millis{100 * i}, value(i)});
        }
        return list;
    };
    auto noisyDrift = [](int i) { return 0.01 * i + (i % 2 == 0 ? 1.0 : -1.0); };
    // Steps of 2.01 and -1.99: a noise of sqrt(2), three times that rounded up is 4.3.
    EXPECT_NEAR(suggestedHysteresis(series(40, noisyDrift)).value_or(0), 4.3, 1e-9);
    EXPECT_FALSE(suggestedHysteresis(series(40, [](int) { return 5.0; })));
    // Nine readings are too few, although the same pattern gives 4.3 with 40.
    EXPECT_FALSE(suggestedHysteresis(series(9, noisyDrift)));
    EXPECT_FALSE(suggestedHysteresis(ReadingList{}));

    // Noise of two minutes ago, then a minute of a steady value: nothing to propose.
    ReadingList earlier = series(40, noisyDrift);
    // These run from 120.0 to 121.9 s while the noise ended at 3.9 s, so none of it lies within a
    // minute of the latest reading.
    for (int i = 0; i < 20; ++i) {
        earlier.push_back({start + Millis{120'000 + 100 * i}, 7.0});
    }
    EXPECT_FALSE(suggestedHysteresis(earlier));
}

}  // namespace
}  // namespace pravik::alarm
