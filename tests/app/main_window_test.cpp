/*
 * Checks how the main window gets its first size and when a resize reaches the preferences store.
 * A saved size, or none, goes through applyInitialGeometry to the window; the tests then read the
 * window for its size and the store for what was saved. The fixture runs on a virtual clock and
 * empties the store before and after each test, since the tests share it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "main_window.h"
#include "model/device_model.h"
#include "platform/preferences.h"
#include "startup.h"

namespace pravik::ui {
namespace {

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override { prefs::open()->clear(); }
    void TearDown() override { prefs::open()->clear(); }
    ScopedVirtualClock time;
};

TEST_F(WindowTest, FirstStartGetsDefaultSizeTitleAndMinimum) {
    DeviceModel model;
    model.preferences().load();
    MainWindow window(model);
    applyInitialGeometry(window, readSavedWindowSize());
    window.show();
    EXPECT_EQ(window.size(), kDefaultWindowSize);
    EXPECT_EQ(window.minimumSize(), kMinimumWindowSize);
    EXPECT_EQ(window.windowTitle(), "Corvane Pravik - Corvane Ostrel GmbH");
    EXPECT_EQ(model.preferences().chartTimeWindowSeconds(), 66);

    window.resize(800, 400);
    EXPECT_EQ(window.size(), kMinimumWindowSize);
}

TEST_F(WindowTest, SavedSizeIsUsedOnlyWhenCompleteAndRemembered) {
    auto store = prefs::open();
    store->setValue(prefs::kWindowWidth, 1400.0);
    EXPECT_FALSE(readSavedWindowSize());
    store->setValue(prefs::kWindowHeight, 900.0);
    ASSERT_TRUE(readSavedWindowSize());
    EXPECT_EQ(*readSavedWindowSize(), QSizeF(1400, 900));
    store->setValue(prefs::kRememberWindowSize, false);
    EXPECT_FALSE(readSavedWindowSize());
}

TEST_F(WindowTest, ResizingSavesOnceHalfASecondAfterTheLastChange) {
    DeviceModel model;
    MainWindow window(model);
    applyInitialGeometry(window, std::nullopt);
    window.show();
    // Emptied here so that a width found below can come from the resize series alone.
    prefs::open()->clear();

    for (int i = 0; i < 10; ++i) {
        window.resize(1100 + i * 10, 700);
        time.clock.advance(Millis{100});
        EXPECT_FALSE(prefs::open()->contains(prefs::kWindowWidth)) << "saved during the series";
    }
    // The last of the ten resizes, to 1100 + 9 * 10 = 1190, was already followed by 100 ms in the
    // loop; 399 more make 499, and the next 1 completes the 500.
    time.clock.advance(Millis{399});
    EXPECT_FALSE(prefs::open()->contains(prefs::kWindowWidth));
    time.clock.advance(Millis{1});
    EXPECT_EQ(prefs::open()->value(prefs::kWindowWidth).toDouble(), 1190.0);
    EXPECT_EQ(prefs::open()->value(prefs::kWindowHeight).toDouble(), 700.0);
}

TEST_F(WindowTest, ResizingWritesNothingWhenSizeMemoryIsOff) {
    DeviceModel model;
    model.preferences().setRememberWindowSize(false);
    MainWindow window(model);
    window.show();
    window.resize(1200, 700);
    time.clock.advance(Millis{1000});
    EXPECT_FALSE(prefs::open()->contains(prefs::kWindowWidth));
}

}  // namespace
}  // namespace pravik::ui
