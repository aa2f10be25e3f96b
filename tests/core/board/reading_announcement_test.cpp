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
    QSignalSpy added(b, &Board::readingsAdded);
    QSignalSpy changed(b, &Board::changed);

    receive(board.path(), "V=0.1\r\np=0.2\r\nV=0.3\r\nV=0.4\r\np=0.5\r\nnoise\r\nV=0.");
    ASSERT_EQ(added.count(), 2);
    EXPECT_EQ(added[0], (QVariantList{QString(), QStringLiteral("LiquidFlowRate"), 3}));
    EXPECT_EQ(added[1], (QVariantList{QString(), QStringLiteral("Pressure"), 2}));
    EXPECT_EQ(changed.count(), 1);

    // The rest of a split line belongs to the chunk that ends it.
    receive(board.path(), "6\r\n");
    ASSERT_EQ(added.count(), 3);
    EXPECT_EQ(added[2], (QVariantList{QString(), QStringLiteral("LiquidFlowRate"), 1}));

    // A chunk without readings announces nothing.
    receive(board.path(), "OK: fine\r\n");
    EXPECT_EQ(added.count(), 3);
    ASSERT_EQ(b->gen2State().readings.get(QStringLiteral("LiquidFlowRate"))->size(), 4U);
}

}  // namespace
}  // namespace pravik
