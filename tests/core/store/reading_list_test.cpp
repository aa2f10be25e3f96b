#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <vector>

#include "store/reading_store.h"
#include "store/time_series_reading.h"

namespace pravik {
namespace {

using std::chrono::microseconds;

struct Plain {
    TimePoint time;
    double value;
    bool operator==(const Plain&) const = default;
};

std::vector<Plain> forwards(const ReadingList& list) {
    std::vector<Plain> out;
    for (const TimeSeriesReading& r : list) {
        out.push_back({r.timestamp(), r.value()});
    }
    return out;
}

// The packed list must give back exactly what a plain deque of readings would, whatever the
// times do: steady, jumping hours ahead, going backwards, or repeating.
TEST(ReadingListTest, GivesBackExactlyWhatWasStoredInEveryAccess) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> steps;  // microseconds from one reading to the next
    };
    const std::int64_t hour = 3'600'000'000;
    const Case cases[] = {
        {"steady 10 ms", {10'000}},
        {"same microsecond", {0}},
        {"gaps beyond a block's span", {1, 2 * hour, 5, 72 * 60'000'000LL}},
        {"clock set back", {1000, -hour, 1000, 1000, -1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 rng(3);
        ReadingList list;
        std::deque<Plain> model;
        TimePoint t{microseconds(1'700'000'000'000'000)};
        std::size_t step = 0;
        // Enough to span several blocks, trimming as the chart window would.
        for (int i = 0; i < 5000; ++i) {
            t += microseconds(c.steps[step++ % c.steps.size()]);
            const double value = i % 7 == 0 ? std::numeric_limits<double>::quiet_NaN()
                                            : std::ldexp(static_cast<double>(rng()), -13);
            list.push_back(TimeSeriesReading(t, value));
            model.push_back({t, value});
            if (i % 3 == 0) {
                list.pop_front();
                model.pop_front();
            }
        }
        ASSERT_EQ(list.size(), model.size());
        auto same = [](const Plain& a, const Plain& b) {
            return a.time == b.time &&
                   (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
        };
        const std::vector<Plain> all = forwards(list);
        for (std::size_t i = 0; i < model.size(); ++i) {
            ASSERT_TRUE(same(all[i], model[i])) << i;
            const TimeSeriesReading indexed = list[i];
            ASSERT_TRUE(same({indexed.timestamp(), indexed.value()}, model[i])) << i;
        }
        std::size_t back = model.size();
        for (auto it = list.rbegin(); it != list.rend(); ++it) {
            --back;
            ASSERT_TRUE(same({it->timestamp(), it->value()}, model[back])) << back;
        }
        EXPECT_EQ(back, 0U);
        EXPECT_TRUE(same({list.front().timestamp(), list.front().value()}, model.front()));
        EXPECT_TRUE(same({list.back().timestamp(), list.back().value()}, model.back()));

        // Emptied by trimming and by clearing, it starts again like a new list.
        while (!list.empty()) {
            list.pop_front();
        }
        EXPECT_EQ(list.begin(), list.end());
        list.push_back(TimeSeriesReading(t, 1.5));
        list.clear();
        list.push_back(TimeSeriesReading(t, 2.5));
        ASSERT_EQ(list.size(), 1U);
        EXPECT_EQ(list[0].value(), 2.5);
        EXPECT_EQ(list.front().timestamp(), t);
    }
}

// A store keeps one list per series, in the order series first arrive; each list is trimmed to
// the window and to its cap on its own, and emptying one keeps its place.
TEST(ReadingStoreTest, SeriesAreTrimmedAndCappedEachOnTheirOwn) {
    const TimePoint t0{std::chrono::seconds{1000}};
    const SeriesKey pressure{Location(), Gen2Sensor::pressure};
    const SeriesKey tagged{Location("SC12"), SensorType::pressure};
    const SeriesKey base{Location(), SensorType::pressure};
    ReadingStore store;
    auto values = [&](const SeriesKey& key) {
        std::vector<double> out;
        if (const ReadingList* list = store.find(key)) {
            for (const TimeSeriesReading& r : *list) {
                out.push_back(r.value());
            }
        }
        return out;
    };

    EXPECT_FALSE(store.add(tagged, {t0, 1}, t0, 3));
    EXPECT_FALSE(store.add(pressure, {t0, 2}, t0, 3));
    EXPECT_FALSE(store.add(base, {t0 + microseconds{10}, 3}, t0, 3));
    // The window's cut-off drops what is older, only from the series that took the reading.
    EXPECT_FALSE(store.add(tagged, {t0 + microseconds{20}, 4}, t0 + microseconds{5}, 3));
    EXPECT_EQ(values(tagged), std::vector<double>{4});
    EXPECT_EQ(values(pressure), std::vector<double>{2});
    // Past the cap the oldest goes, and the store says so.
    for (int i = 5; i <= 7; ++i) {
        const bool capped = store.add(base, {t0 + microseconds{20 + i}, double(i)}, t0, 3);
        EXPECT_EQ(capped, i == 7) << i;
    }
    EXPECT_EQ(values(base), (std::vector<double>{5, 6, 7}));

    store.clear(pressure);
    ASSERT_NE(store.find(pressure), nullptr);
    EXPECT_TRUE(store.find(pressure)->empty());
    std::vector<SeriesKey> order;
    for (const auto& [key, list] : store) {
        order.push_back(key);
    }
    EXPECT_EQ(order, (std::vector<SeriesKey>{tagged, pressure, base}));
    EXPECT_EQ(store.find({Location("SC13"), SensorType::pressure}), nullptr);
}

}  // namespace
}  // namespace pravik
