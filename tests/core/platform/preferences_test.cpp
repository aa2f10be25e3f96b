#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/preferences.h"

namespace pravik {
namespace {

class PreferencesTest : public ::testing::Test {
  protected:
    void SetUp() override { prefs::open()->clear(); }
    void TearDown() override { prefs::open()->clear(); }
};

TEST_F(PreferencesTest, AbsentKeysGiveTheDefaults) {
    Preferences preferences;
    preferences.load();
    EXPECT_EQ(preferences.decimalSeparator(), ",");
    EXPECT_EQ(preferences.csvDelimiter(), ";");
    EXPECT_EQ(preferences.chartTimeWindowSeconds(), 66);
    EXPECT_FALSE(preferences.devModeEnabled());
    EXPECT_TRUE(preferences.showSerialTimestamps());
    EXPECT_FALSE(preferences.navCollapsedByDefault());
    EXPECT_TRUE(preferences.rememberWindowSize());
    EXPECT_FALSE(preferences.debugOutput());
    EXPECT_TRUE(preferences.lastLogPath().isEmpty());
    EXPECT_TRUE(preferences.reconnectReturningBoards());
}

TEST_F(PreferencesTest, SettersUpdateNotifyAndPersistAcrossModels) {
    Preferences preferences;
    QSignalSpy changed(&preferences, &Preferences::changed);
    preferences.setDecimalSeparator(".");
    preferences.setCsvDelimiter(",");
    preferences.setDevModeEnabled(true);
    preferences.setShowSerialTimestamps(false);
    preferences.setNavCollapsedByDefault(true);
    preferences.setRememberWindowSize(false);
    preferences.setChartTimeWindowSeconds(120);
    preferences.setDebugOutput(true);
    preferences.setLastLogPath("/data/run 3.csv");
    preferences.setReconnectReturningBoards(false);
    EXPECT_EQ(changed.count(), 10);

    Preferences next;
    next.load();
    EXPECT_EQ(next.decimalSeparator(), ".");
    EXPECT_EQ(next.csvDelimiter(), ",");
    EXPECT_TRUE(next.devModeEnabled());
    EXPECT_FALSE(next.showSerialTimestamps());
    EXPECT_TRUE(next.navCollapsedByDefault());
    EXPECT_FALSE(next.rememberWindowSize());
    EXPECT_EQ(next.chartTimeWindowSeconds(), 120);
    EXPECT_TRUE(next.debugOutput());
    EXPECT_EQ(next.lastLogPath(), "/data/run 3.csv");
    EXPECT_FALSE(next.reconnectReturningBoards());
}

TEST_F(PreferencesTest, ChartWindowIsClampedBySetterButNotWhenLoaded) {
    Preferences preferences;
    const std::pair<int, int> cases[] = {{5, 10}, {1000, 600}, {120, 120}, {10, 10}, {600, 600}};
    for (auto [given, kept] : cases) {
        preferences.setChartTimeWindowSeconds(given);
        EXPECT_EQ(preferences.chartTimeWindowSeconds(), kept);
        EXPECT_EQ(prefs::open()->value(prefs::kChartTimeWindowSeconds).toInt(), kept);
    }
    prefs::open()->setValue(prefs::kChartTimeWindowSeconds, 3);
    preferences.load();
    EXPECT_EQ(preferences.chartTimeWindowSeconds(), 3);
}

// A damaged store must not leave an empty chart: what is not a positive whole number of seconds
// falls back to the default, while a positive one is still taken as it stands.
TEST_F(PreferencesTest, InvalidStoredChartWindowFallsBackToTheDefault) {
    const std::pair<QVariant, int> cases[] = {
        {0, 66},
        {-5, 66},
        {QStringLiteral("abc"), 66},
        {QStringLiteral(""), 66},
        {12.5, 66},
        {QStringLiteral("12.5"), 66},
        {QStringLiteral("120"), 120},
        {3, 3},
    };
    Preferences preferences;
    for (const auto& [stored, loaded] : cases) {
        prefs::open()->setValue(prefs::kChartTimeWindowSeconds, stored);
        preferences.load();
        EXPECT_EQ(preferences.chartTimeWindowSeconds(), loaded) << stored.toString().toStdString();
    }
}

}  // namespace
}  // namespace pravik
