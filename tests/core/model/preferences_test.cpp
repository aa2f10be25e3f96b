/*
 * Checks that user preferences survive in the settings store and that damaged or missing entries
 * give usable values. Setters on a model write through to the store that prefs::open() gives, and
 * loadSettings() reads it back into a model, so that store is the state every test shares. The
 * fixture therefore empties it around each test.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/device_model.h"
#include "platform/preferences.h"

namespace pravik {
namespace {

class PreferencesTest : public ::testing::Test {
  protected:
    // The store outlives a model, so a value left by a run that ended early would break the check
    // of the defaults.
    void SetUp() override { prefs::open()->clear(); }
    void TearDown() override { prefs::open()->clear(); }
};

TEST_F(PreferencesTest, AbsentKeysGiveTheDefaults) {
    DeviceModel model;
    model.loadSettings();
    EXPECT_EQ(model.decimalSeparator, ",");
    EXPECT_EQ(model.csvDelimiter, ";");
    EXPECT_EQ(model.chartTimeWindowSeconds, 66);
    EXPECT_FALSE(model.devModeEnabled);
    EXPECT_TRUE(model.showSerialTimestamps);
    EXPECT_FALSE(model.navCollapsedByDefault);
    EXPECT_TRUE(model.rememberWindowSize);
}

TEST_F(PreferencesTest, SettersUpdateNotifyAndPersistAcrossModels) {
    DeviceModel model;
    QSignalSpy changed(&model, &DeviceModel::changed);
    QSignalSpy preferences(&model, &DeviceModel::preferencesChanged);
    model.setDecimalSeparator(".");
    model.setCsvDelimiter(",");
    model.setDevModeEnabled(true);
    model.setShowSerialTimestamps(false);
    model.setNavCollapsedByDefault(true);
    model.setRememberWindowSize(false);
    model.setChartTimeWindowSeconds(120);
    // Seven setter calls, each with a value that differs from the default, give one signal of each
    // kind per call.
    EXPECT_EQ(changed.count(), 7);
    EXPECT_EQ(preferences.count(), 7);

    // The second model shares nothing with the first but the store, so these values must have been
    // written there.
    DeviceModel next;
    next.loadSettings();
    EXPECT_EQ(next.decimalSeparator, ".");
    EXPECT_EQ(next.csvDelimiter, ",");
    EXPECT_TRUE(next.devModeEnabled);
    EXPECT_FALSE(next.showSerialTimestamps);
    EXPECT_TRUE(next.navCollapsedByDefault);
    EXPECT_FALSE(next.rememberWindowSize);
    EXPECT_EQ(next.chartTimeWindowSeconds, 120);
}

TEST_F(PreferencesTest, ChartWindowIsClampedBySetterButNotWhenLoaded) {
    DeviceModel model;
    // The kept range is 10 to 600 seconds: 5 is raised to 10, 1000 is lowered to 600, and both
    // ends stay as they are. The store receives the clamped number, not the given one.
    const std::pair<int, int> cases[] = {{5, 10}, {1000, 600}, {120, 120}, {10, 10}, {600, 600}};
    for (auto [given, kept] : cases) {
        model.setChartTimeWindowSeconds(given);
        EXPECT_EQ(model.chartTimeWindowSeconds, kept);
        EXPECT_EQ(prefs::open()->value(prefs::kChartTimeWindowSeconds).toInt(), kept);
    }
    // Writing to the store directly goes round the setter, so 3 stays below its minimum of 10.
    prefs::open()->setValue(prefs::kChartTimeWindowSeconds, 3);
    model.loadSettings();
    EXPECT_EQ(model.chartTimeWindowSeconds, 3);
}

// A damaged store must not leave an empty chart: what is not a positive whole number of seconds
// falls back to the default, while a positive one is still taken as it stands.
TEST_F(PreferencesTest, InvalidStoredChartWindowFallsBackToTheDefault) {
    // A fraction is refused as a number and as text, not cut to 12, while text that spells a whole
    // number counts as that number.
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
    DeviceModel model;
    for (const auto& [stored, loaded] : cases) {
        prefs::open()->setValue(prefs::kChartTimeWindowSeconds, stored);
        model.loadSettings();
        EXPECT_EQ(model.chartTimeWindowSeconds, loaded) << stored.toString().toStdString();
    }
}

}  // namespace
}  // namespace pravik
