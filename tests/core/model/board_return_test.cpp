#include <gtest/gtest.h>

#include "model/device_model.h"
#include "support/connected_model.h"
#include "support/qt_printers.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::waitUntil;

class BoardReturnTest : public ::testing::Test, public testing::ConnectedModelFixture {};

// The user is told that the program looks for the board, and when it stops looking.
TEST_F(BoardReturnTest, ABoardThatDoesNotComeBackWithinAMinuteIsLeftToTheUser) {
    PtyBoard board;
    identifyGen2(board);
    receive(board.path(), "ID=5E11AB\r\n");
    model.renameDevice(board.path(), "Bench pump");
    board.hangUp();
    ASSERT_TRUE(waitUntil([&] { return model.openPorts().isEmpty(); }));
    const SteadyTime lostAt = Clock::instance().steadyNow();
    EXPECT_TRUE(snackTexts().contains(
        QStringLiteral("Bench pump was lost on %1: it is connected again if it comes back within "
                       "a minute")
            .arg(board.path())));

    // A minute of the program's clock with nothing new among the ports.
    const auto gaveUp = [&] { return snackTexts().filter("did not come back").size() == 1; };
    ASSERT_TRUE(waitUntil(
        [&] {
            time.clock.advance(Millis{1000});
            return gaveUp();
        },
        30000));
    const auto looked = Clock::instance().steadyNow() - lostAt;
    EXPECT_GE(looked, ReturnWatch::kWatchFor);
    EXPECT_LT(looked, ReturnWatch::kWatchFor + Millis{3000});
    EXPECT_TRUE(snackTexts().contains(
        "Bench pump did not come back within a minute: connect it once it is plugged in again"));
}

}  // namespace
}  // namespace pravik
