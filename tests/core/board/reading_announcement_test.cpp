#include <gtest/gtest.h>

#include <QSignalSpy>

#include "support/connected_model.h"

namespace pravik {
namespace {

using testing::ConnectedModelFixture;
using testing::PtyBoard;

class ReadingAnnouncementTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override { ASSERT_TRUE(connect(board)); }
    PtyBoard board;
};

// Views redraw per announcement: a chunk of many value lines must not become as many redraws.
TEST_F(ReadingAnnouncementTest, AChunkAnnouncesEachSeriesOnceWithItsCount) {
    Board* b = model.find(board.path());
    ASSERT_NE(b, nullptr);
    // The serial monitor's log would tell of every line.
    model.preferences().setDevModeEnabled(false);
    std::vector<std::pair<SeriesKey, int>> added;
    QObject::connect(b, &Board::readingsAdded, b, [&](const SeriesKey& series, int count) {
        added.emplace_back(series, count);
    });
    QSignalSpy changed(b, &Board::changed);
    const SeriesKey flow = Gen2Board::series(Gen2Sensor::liquidFlow);
    const SeriesKey pressure = Gen2Board::series(Gen2Sensor::pressure);

    receive(board.path(), "V=0.1\r\np=0.2\r\nV=0.3\r\nV=0.4\r\np=0.5\r\nnoise\r\nV=0.");
    ASSERT_EQ(added.size(), 2U);
    EXPECT_EQ(added[0], std::pair(flow, 3));
    EXPECT_EQ(added[1], std::pair(pressure, 2));
    EXPECT_EQ(changed.count(), 1);

    // The rest of a split line belongs to the chunk that ends it.
    receive(board.path(), "6\r\n");
    ASSERT_EQ(added.size(), 3U);
    EXPECT_EQ(added[2], std::pair(flow, 1));

    // A chunk without readings announces nothing.
    receive(board.path(), "OK: fine\r\n");
    EXPECT_EQ(added.size(), 3U);
    ASSERT_EQ(b->readings(Gen2Board::series(Gen2Sensor::liquidFlow))->size(), 4U);
}

}  // namespace
}  // namespace pravik
