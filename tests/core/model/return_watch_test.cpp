#include <gtest/gtest.h>

#include "model/return_watch.h"
#include "support/qt_printers.h"

namespace pravik {
namespace {

LostBoard lostAt(const QString& id, SteadyTime when) {
    LostBoard board;
    board.id = id;
    board.port = "/dev/ttyUSB0";
    board.lostAt = when;
    return board;
}

// Only ports that appear after the loss are worth a try, each once while it stays listed; one
// that vanishes and comes back (the board's old name, say) is new again.
TEST(ReturnWatchTest, OffersPortsThatAppearedSinceThePreviousScanOnce) {
    ReturnWatch watch;
    watch.lost(lostAt("A1", SteadyTime{}));
    struct Scan {
        QStringList ports;
        QStringList appeared;
    };
    const std::vector<Scan> scans = {
        {{"/dev/ttyS0", "/dev/ttyUSB1"}, {}},  // there before the board could come back
        {{"/dev/ttyS0", "/dev/ttyUSB1"}, {}},
        {{"/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB1", "/dev/ttyUSB2"}, {"/dev/ttyUSB2"}},
        {{"/dev/ttyS0", "/dev/ttyUSB1", "/dev/ttyUSB2"}, {}},  // tried already
        {{"/dev/ttyS0", "/dev/ttyUSB2"}, {}},
        {{"/dev/ttyS0", "/dev/ttyUSB2", "/dev/ttyUSB1", "/dev/ttyUSB0"},
         {"/dev/ttyUSB1", "/dev/ttyUSB0"}},
    };
    for (std::size_t i = 0; i < scans.size(); ++i) {
        EXPECT_EQ(watch.appeared(scans[i].ports), scans[i].appeared) << "scan " << i;
    }
}

TEST(ReturnWatchTest, LooksForEachBoardAMinuteUntilFoundAndStartsAfreshAfterwards) {
    ReturnWatch watch;
    const SteadyTime start{};
    watch.lost(lostAt("A1", start));
    watch.lost(lostAt("B2", start + Millis{20'000}));
    EXPECT_TRUE(watch.active());
    (void)watch.appeared({"/dev/ttyS0"});

    EXPECT_TRUE(watch.expire(start + ReturnWatch::kWatchFor - Millis{1}).empty());
    const auto expired = watch.expire(start + ReturnWatch::kWatchFor);
    ASSERT_EQ(expired.size(), 1U);
    EXPECT_EQ(expired.front().id, "A1");
    EXPECT_FALSE(watch.contains("A1"));

    ASSERT_TRUE(watch.take("B2"));
    EXPECT_FALSE(watch.take("B2")) << "found once";
    EXPECT_FALSE(watch.active());
    // A later loss does not take what an old scan listed for what was there when it happened.
    watch.lost(lostAt("A1", start + Millis{90'000}));
    EXPECT_TRUE(watch.appeared({"/dev/ttyS0", "/dev/ttyUSB4"}).isEmpty());
    EXPECT_EQ(watch.appeared({"/dev/ttyS0", "/dev/ttyUSB4", "/dev/ttyUSB5"}),
              QStringList{"/dev/ttyUSB5"});

    // A board lost again is looked for from its latest loss.
    watch.lost(lostAt("A1", start + Millis{100'000}));
    EXPECT_TRUE(watch.expire(start + Millis{100'000} + ReturnWatch::kWatchFor - Millis{1}).empty());
    watch.clear();
    EXPECT_FALSE(watch.active());
}

}  // namespace
}  // namespace pravik
