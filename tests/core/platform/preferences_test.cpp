/*
 * Checks that preferences set on one model reach the shared store and come back in a later model.
 * Each test goes the same way: set or damage values, load a model, then compare what it holds with
 * what was expected. The store opened by prefs::open() is the state shared by the tests, so the
 * fixture empties it around each one. Some tests write to the store directly, which goes past the
 * setters and their clamping, to show what loading does with values that no setter would have
 * kept.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/preferences.h"

namespace pravik {
namespace {

// Clearing before the test drops whatever an earlier process left behind, and clearing after it
// keeps the values from reaching the next user of the store. A test that relies on absent keys
// would otherwise depend on the order of execution.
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
    // The spy is attached before the first setter, since it counts only the signals sent while it
    // exists.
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
    // Ten setters were called, each with a value that differs from the default, so each one
    // announces a change. A new setter added above raises this number by one.
    EXPECT_EQ(changed.count(), 10);

    // A second model has seen none of the setters, so what it reports after load() can only have
    // come through the store.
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
    // Each pair is the value given and the value kept, with 10 and 600 as the inclusive limits. 5
    // rises to 10, 1000 falls to 600, and the limits themselves pass unchanged. Neighbouring cases
    // keep different values, so each call really has something to store.
    const std::pair<int, int> cases[] = {{5, 10}, {1000, 600}, {120, 120}, {10, 10}, {600, 600}};
    for (auto [given, kept] : cases) {
        preferences.setChartTimeWindowSeconds(given);
        EXPECT_EQ(preferences.chartTimeWindowSeconds(), kept);
        // The stored number is the clamped one, not the one given: after 1000 the store holds 600.
        EXPECT_EQ(prefs::open()->value(prefs::kChartTimeWindowSeconds).toInt(), kept);
    }
    // Writing 3 straight into the store bypasses the setter. It lies below the setter's minimum of
    // 10, yet load() takes it as it stands, so code that reads the window must cope with values
    // outside 10 to 600.
    prefs::open()->setValue(prefs::kChartTimeWindowSeconds, 3);
    preferences.load();
    EXPECT_EQ(preferences.chartTimeWindowSeconds(), 3);
}

// A damaged store must not leave an empty chart: what is not a positive whole number of seconds
// falls back to the default, while a positive one is still taken as it stands.
TEST_F(PreferencesTest, InvalidStoredChartWindowFallsBackToTheDefault) {
    // The stored type matters less than its meaning: the text "120" is accepted like a number,
    // while 12.5 is refused both as a number and as text instead of being cut to 12.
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
        // The stored value is printed on failure because the cases share this one line.
        EXPECT_EQ(preferences.chartTimeWindowSeconds(), loaded) << stored.toString().toStdString();
    }
}

// A group is tidied as a whole, told once however many of its values move and not at all when it
// comes out as it was, and what a fresh load reads back is what the setter kept.
TEST_F(PreferencesTest, GroupsAreTidiedToldOncePerChangeAndReadBack) {
    // One model goes through all the cases, so each case starts from the values the previous one
    // kept. Reordering the rows changes the expected signal counts.
    Preferences preferences;
    const struct {
        RemotePreferences given;
        RemotePreferences kept;
        int told;
    } remoteCases[] = {
        {{true, 70000, " 0.0.0.0 ", {"http://lab.example"}},
         {true, 65535, "0.0.0.0", {"http://lab.example"}},
         1},
        {{true, 99999, "0.0.0.0 ", {"http://lab.example"}},
         {true, 65535, "0.0.0.0", {"http://lab.example"}},
         0},
        {{false, -4, "  ", {}}, {false, 1, "127.0.0.1", {}}, 1},
        {{false, 1, "", {}}, {false, 1, "127.0.0.1", {}}, 0},
    };
    for (const auto& c : remoteCases) {
        SCOPED_TRACE(c.given.address.toStdString());
        // A new spy for each case starts its count at zero.
        QSignalSpy changed(&preferences, &Preferences::changed);
        preferences.setRemote(c.given);
        EXPECT_EQ(changed.count(), c.told);
        EXPECT_EQ(preferences.remote(), c.kept);
        Preferences next;
        next.load();
        EXPECT_EQ(next.remote(), c.kept);
    }
    EXPECT_EQ(prefs::open()->value(prefs::kRemotePort).toInt(), 1);
    EXPECT_EQ(prefs::open()->value(prefs::kRemoteAddress).toString(), "127.0.0.1");

    // Days are held within 1 to 3650 and gigabytes within 0.1 to 10000. The second row, -9 days
    // and 0.05 gigabytes, lands on the same limits as the first, so it tells nothing.
    const struct {
        RecordingPreferences given;
        RecordingPreferences kept;
        int told;
    } recordingCases[] = {
        {{false, 0, 0.01}, {false, 1, 0.1}, 1},
        {{false, -9, 0.05}, {false, 1, 0.1}, 0},
        {{true, 5000, 20000}, {true, 3650, 10000}, 1},
        {{true, 7, 0.5}, {true, 7, 0.5}, 1},
    };
    for (const auto& c : recordingCases) {
        SCOPED_TRACE(c.given.keepDays);
        QSignalSpy changed(&preferences, &Preferences::changed);
        preferences.setRecording(c.given);
        EXPECT_EQ(changed.count(), c.told);
        EXPECT_EQ(preferences.recording(), c.kept);
        Preferences next;
        next.load();
        EXPECT_EQ(next.recording(), c.kept);
    }
    // These are the values of the last row, read from the store itself.
    EXPECT_EQ(prefs::open()->value(prefs::kRecordingKeepDays).toInt(), 7);
    EXPECT_DOUBLE_EQ(prefs::open()->value(prefs::kRecordingKeepGigabytes).toDouble(), 0.5);
}

// Only the values that moved are written: what the user never set stays out of the store.
TEST_F(PreferencesTest, AGroupStoresOnlyTheValuesThatMoved) {
    Preferences preferences;
    RemotePreferences remote;
    remote.port = 9000;
    preferences.setRemote(remote);
    RecordingPreferences recording;
    recording.enabled = false;
    preferences.setRecording(recording);
    const auto store = prefs::open();
    EXPECT_EQ(store->value(prefs::kRemotePort).toInt(), 9000);
    EXPECT_FALSE(store->value(prefs::kRecording).toBool());
    // The check is on the key's presence, because reading a value through a model would give the
    // default whether or not it had been stored.
    for (const char* untouched :
         {prefs::kRemoteControl, prefs::kRemoteAddress, prefs::kRemoteOrigins,
          prefs::kRecordingKeepDays, prefs::kRecordingKeepGigabytes}) {
        EXPECT_FALSE(store->contains(QLatin1String(untouched))) << untouched;
    }
}

// A damaged stored value of a group gives its default and leaves the group's other values alone.
TEST_F(PreferencesTest, DamagedStoredGroupValuesGiveTheirDefaults) {
    // Most numbers sit just outside a limit: 65536 is one above the highest port, 3651 one above
    // the longest keeping time, and 0.05 lies under the least 0.1 gigabytes.
    const std::pair<const char*, QVariant> damaged[] = {
        {prefs::kRemotePort, 0},
        {prefs::kRemotePort, 65536},
        {prefs::kRemotePort, QStringLiteral("abc")},
        {prefs::kRemoteAddress, QStringLiteral("   ")},
        {prefs::kRecordingKeepDays, 0},
        {prefs::kRecordingKeepDays, 3651},
        {prefs::kRecordingKeepDays, QStringLiteral("7.5")},
        {prefs::kRecordingKeepGigabytes, 0.05},
        {prefs::kRecordingKeepGigabytes, QStringLiteral("lots")},
    };
    const RemotePreferences storedRemote{true, 9000, "0.0.0.0", {"http://localhost:8888"}};
    const RecordingPreferences storedRecording{false, 7, 0.5};
    for (const auto& [key, value] : damaged) {
        SCOPED_TRACE(key);
        // The damage of the previous case must go before the good values are written again.
        prefs::open()->clear();
        Preferences writer;
        writer.setRemote(storedRemote);
        writer.setRecording(storedRecording);
        // The damage comes after the writer has stored its groups, as the setters would otherwise
        // overwrite it.
        prefs::open()->setValue(QLatin1String(key), value);
        Preferences preferences;
        preferences.load();
        // The expectation starts as a full copy of the stored groups, and only the damaged member
        // is swapped for its default. Comparing whole groups then also shows that the neighbours
        // survived.
        RemotePreferences remote = storedRemote;
        RecordingPreferences recording = storedRecording;
        if (QLatin1String(key) == QLatin1String(prefs::kRemotePort)) {
            remote.port = prefs::kDefaultRemotePort;
        } else if (QLatin1String(key) == QLatin1String(prefs::kRemoteAddress)) {
            remote.address = QLatin1String(prefs::kDefaultRemoteAddress);
        } else if (QLatin1String(key) == QLatin1String(prefs::kRecordingKeepDays)) {
            recording.keepDays = prefs::kDefaultRecordingKeepDays;
        } else {
            // This branch takes whatever key is left, which is the gigabytes for the list above. A
            // damaged case for another key needs its own branch.
            recording.keepGigabytes = prefs::kDefaultRecordingKeepGigabytes;
        }
        EXPECT_EQ(preferences.remote(), remote);
        EXPECT_EQ(preferences.recording(), recording);
    }
}

}  // namespace
}  // namespace pravik
