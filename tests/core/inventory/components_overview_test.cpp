/*
 * Checks how the lines of a COMPONENTS response become an overview of the mainboard and its
 * extension boards, and how the codes and board keys are read and shown. Tests of whole blocks
 * pass a list of lines to parseComponentsOverview() and compare boards, channels and sets. The
 * fixture captures the log, since the parser reports unknown codes, a missing Base line and a
 * wrong board count there. The last two tests need no log and cover the texts made from board
 * keys.
 */
#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <QStringList>

#include <vector>

#include "inventory/board_terminology.h"
#include "inventory/components_overview.h"

namespace pravik {
namespace {

using Sensors = std::vector<SensorType>;
using Drivers = std::vector<DriverType>;

class ComponentsOverviewTest : public ::testing::Test {
  protected:
    testing::LogCapture log;
};

// The missing-Base message is compared in full; for the board count just the start is fixed,
// because the numbers after it vary.
const QString kMissingBase = QStringLiteral("COMPONENTS response missing Base line");
const QString kTruncated = QStringLiteral("Expected ");

// Two boards are announced and two are present, so this block logs no count message. Tests edit it
// by position: index 1 is the Base line and index 2 the first extension board.
QStringList typicalBlock() {
    return {
        QStringLiteral("OK: EXTs=2"),
        QStringLiteral("Base: Drivers=H|D, Sensors=V|p"),
        QStringLiteral("SC1 Drivers=L|n|H|n, Sensors=V|n|n|p"),
        QStringLiteral("SW1 Sockets=1|0|1|1"),
        QStringLiteral("OK: END"),
    };
}

TEST_F(ComponentsOverviewTest, TypicalBlockGivesBaseScaleAndSwitchBoards) {
    const auto overview = parseComponentsOverview(typicalBlock());
    ASSERT_TRUE(overview.has_value());

    EXPECT_EQ(overview->mainboard.drivers.items(),
              (Drivers{DriverType::maxdriver, DriverType::std}));
    EXPECT_EQ(overview->mainboard.sensors.items(),
              (Sensors{SensorType::flow, SensorType::pressure}));

    ASSERT_EQ(overview->scaleBoards.keys(), std::vector<QString>{QStringLiteral("sc1")});
    // A channel takes the driver and the sensor entry at the same position: L with V, n with n, H
    // with n, n with p. An "n" means no driver or an empty sensor set but still takes up a
    // channel, so there are four.
    const auto& channels = overview->scaleBoards.get(QStringLiteral("sc1"))->channels;
    ASSERT_EQ(channels.size(), 4U);
    EXPECT_EQ(channels[0].driver, DriverType::minidriver);
    EXPECT_EQ(channels[0].sensors.items(), Sensors{SensorType::flow});
    EXPECT_EQ(channels[1].driver, DriverType::none);
    EXPECT_TRUE(channels[1].sensors.empty());
    EXPECT_EQ(channels[2].driver, DriverType::maxdriver);
    EXPECT_TRUE(channels[2].sensors.empty());
    EXPECT_EQ(channels[3].driver, DriverType::none);
    EXPECT_EQ(channels[3].sensors.items(), Sensors{SensorType::pressure});

    ASSERT_EQ(overview->switchBoards.keys(), std::vector<QString>{QStringLiteral("sw1")});
    EXPECT_EQ(overview->switchBoards.get(QStringLiteral("sw1"))->sockets,
              (std::vector<bool>{true, false, true, true}));
    EXPECT_TRUE(overview->senseBoards.empty());

    EXPECT_FALSE(log.containsPrefix(kTruncated));
    EXPECT_FALSE(log.contains(kMissingBase));
}

TEST_F(ComponentsOverviewTest, BlockWithoutBaseLineGivesNoInventory) {
    QStringList lines = typicalBlock();
    // Without the Base line the whole result is empty, although the SC1 and SW1 lines are still
    // well formed.
    lines.removeAt(1);
    EXPECT_FALSE(parseComponentsOverview(lines).has_value());
    EXPECT_TRUE(log.contains(kMissingBase));

    log.clear();
    EXPECT_FALSE(parseComponentsOverview({}).has_value());
    EXPECT_TRUE(log.contains(kMissingBase));
}

TEST_F(ComponentsOverviewTest, CountMismatchIsReportedButBoardsAreKept) {
    // The header announces 3 boards, while the block has one SC and one SE: 1 + 0 + 1 = 2. The
    // mismatch is logged and does not discard what was read.
    const auto overview = parseComponentsOverview({
        QStringLiteral("OK: EXTs=3"),
        QStringLiteral("Base: Drivers=H, Sensors=n"),
        QStringLiteral("SC1 Drivers=L, Sensors=V"),
        QStringLiteral("SE1 Sensors=n"),
        QStringLiteral("OK: END"),
    });
    ASSERT_TRUE(overview.has_value());
    EXPECT_TRUE(overview->scaleBoards.contains(QStringLiteral("sc1")));
    EXPECT_TRUE(overview->senseBoards.contains(QStringLiteral("se1")));
    EXPECT_TRUE(log.contains(
        QStringLiteral("Expected 3 extensionboards, got 2 (SC=1, SW=0, SE=1) — response may be "
                       "truncated")));
}

TEST_F(ComponentsOverviewTest, CountMatchingAllThreeKindsIsSilent) {
    const auto overview = parseComponentsOverview({
        QStringLiteral("OK: EXTs=3"),
        QStringLiteral("Base: Drivers=H, Sensors=n"),
        QStringLiteral("SC1 Drivers=L, Sensors=V"),
        QStringLiteral("SW1 Sockets=1"),
        QStringLiteral("SE1 Sensors=n"),
        QStringLiteral("OK: END"),
    });
    ASSERT_TRUE(overview.has_value());
    EXPECT_FALSE(log.containsPrefix(kTruncated));
}

TEST_F(ComponentsOverviewTest, SenseChannelsAlwaysCarryAnalog) {
    // On sense boards "|" separates channels and "," the sensors of one channel, with blanks
    // around the codes ignored. Analog is added after the listed sensors, so "n" still gives one
    // sensor. The block parses without its "OK:" lines too.
    const auto overview = parseComponentsOverview({
        QStringLiteral("Base: Drivers=n, Sensors=n"),
        QStringLiteral("SE1 Sensors=V, p|n| C "),
    });
    ASSERT_TRUE(overview.has_value());
    const auto& channels = overview->senseBoards.get(QStringLiteral("se1"))->channels;
    ASSERT_EQ(channels.size(), 3U);
    EXPECT_EQ(channels[0].sensors.items(),
              (Sensors{SensorType::flow, SensorType::pressure, SensorType::analog}));
    EXPECT_EQ(channels[1].sensors.items(), Sensors{SensorType::analog});
    EXPECT_EQ(channels[2].sensors.items(), (Sensors{SensorType::co2, SensorType::analog}));
}

TEST_F(ComponentsOverviewTest, BaseDriverSetNeverHoldsNone) {
    const auto overview = parseComponentsOverview({
        QStringLiteral("Base: Drivers=n, Sensors=n"),
    });
    ASSERT_TRUE(overview.has_value());
    EXPECT_TRUE(overview->mainboard.drivers.empty());
    EXPECT_TRUE(overview->mainboard.sensors.empty());

    // The unknown X is logged and left out of the set instead of being stored as none, and the
    // second L is a duplicate, so L|X|L leaves one entry.
    const auto unknown = parseComponentsOverview({
        QStringLiteral("Base: Drivers=L|X|L, Sensors=G"),
    });
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->mainboard.drivers.items(), Drivers{DriverType::minidriver});
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown driver code: \"X\"")));
}

TEST_F(ComponentsOverviewTest, ScaleChannelsBeyondTheSensorEntriesHaveNoSensors) {
    // The driver list sets the number of channels: four drivers against two sensor entries give
    // four channels, and the last two have empty sensor sets.
    const auto overview = parseComponentsOverview({
        QStringLiteral("Base: Drivers=D, Sensors=n"),
        QStringLiteral("SC2 Drivers=L|H|D|n, Sensors=V|p"),
    });
    ASSERT_TRUE(overview.has_value());
    const auto& channels = overview->scaleBoards.get(QStringLiteral("sc2"))->channels;
    ASSERT_EQ(channels.size(), 4U);
    EXPECT_EQ(channels[0].sensors.items(), Sensors{SensorType::flow});
    EXPECT_EQ(channels[1].sensors.items(), Sensors{SensorType::pressure});
    EXPECT_TRUE(channels[2].sensors.empty());
    EXPECT_TRUE(channels[3].sensors.empty());
    EXPECT_EQ(channels[2].driver, DriverType::std);
}

TEST_F(ComponentsOverviewTest, LinesAreTrimmedAndBaseNameIgnoresCase) {
    // The Base name is accepted in capitals and without its colon. For sockets, "1" means on and
    // the "2" here does not, so " 1 |0|2 " gives true, false, false.
    const auto overview = parseComponentsOverview({
        QStringLiteral("  OK: EXTs=1 \t"),
        QStringLiteral("\tBASE Drivers=H , Sensors= V|p  "),
        QStringLiteral("  SW2 Sockets= 1 |0|2 "),
        QStringLiteral("OK: END  "),
    });
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(overview->mainboard.drivers.items(), Drivers{DriverType::maxdriver});
    EXPECT_EQ(overview->mainboard.sensors.items(),
              (Sensors{SensorType::flow, SensorType::pressure}));
    EXPECT_EQ(overview->switchBoards.get(QStringLiteral("sw2"))->sockets,
              (std::vector<bool>{true, false, false}));
    EXPECT_FALSE(log.containsPrefix(kTruncated));
}

TEST_F(ComponentsOverviewTest, LinesAfterEndAreIgnored) {
    QStringList lines = typicalBlock();
    // Both added lines would show in the result if they were read: one adds a board, the other
    // would replace the drivers H|D with L.
    lines << QStringLiteral("SW2 Sockets=1|1") << QStringLiteral("Base: Drivers=L, Sensors=n");
    const auto overview = parseComponentsOverview(lines);
    ASSERT_TRUE(overview.has_value());
    EXPECT_FALSE(overview->switchBoards.contains(QStringLiteral("sw2")));
    EXPECT_EQ(overview->mainboard.drivers.items(),
              (Drivers{DriverType::maxdriver, DriverType::std}));
}

TEST_F(ComponentsOverviewTest, RepeatedKeyReplacesEntryInItsFirstPosition) {
    // The second SC1 line replaces the first entry as a whole, leaving two std channels and no
    // flow sensor from the old V. Replacing does not move the key, so the order stays sc1, sc2. A
    // later Base line likewise replaces the earlier one.
    const auto overview = parseComponentsOverview({
        QStringLiteral("Base: Drivers=L, Sensors=n"),
        QStringLiteral("SC1 Drivers=L, Sensors=V"),
        QStringLiteral("SC2 Drivers=H, Sensors=n"),
        QStringLiteral("SC1 Drivers=D|D, Sensors=n|p"),
        QStringLiteral("Base: Drivers=H, Sensors=C"),
    });
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(overview->scaleBoards.keys(),
              (std::vector<QString>{QStringLiteral("sc1"), QStringLiteral("sc2")}));
    const auto& sc1 = overview->scaleBoards.get(QStringLiteral("sc1"))->channels;
    ASSERT_EQ(sc1.size(), 2U);
    EXPECT_EQ(sc1[0].driver, DriverType::std);
    EXPECT_EQ(sc1[1].sensors.items(), Sensors{SensorType::pressure});
    EXPECT_EQ(overview->mainboard.drivers.items(), Drivers{DriverType::maxdriver});
    EXPECT_EQ(overview->mainboard.sensors.items(), Sensors{SensorType::co2});
}

TEST_F(ComponentsOverviewTest, UnrecognisedLinesAreIgnoredSilently) {
    QStringList lines = typicalBlock();
    lines.insert(2, QStringLiteral("garbage line"));
    lines.insert(3, QStringLiteral("SW Sockets=1"));
    // The count is taken before either parse, so the final check covers the edited block and the
    // plain one. The inserted "SW Sockets=1" is no board line because it lacks the board number.
    const auto messagesBefore = log.lines().size();
    const auto overview = parseComponentsOverview(lines);
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(*overview, *parseComponentsOverview(typicalBlock()));
    EXPECT_EQ(log.lines().size(), messagesBefore);
}

TEST_F(ComponentsOverviewTest, DriverCodes) {
    const std::pair<const char*, DriverType> cases[] = {
        {"L", DriverType::minidriver},
        {"H", DriverType::maxdriver},
        {"D", DriverType::std},
        {"n", DriverType::none},
    };
    for (const auto& [code, type] : cases) {
        EXPECT_EQ(parseDriver(QLatin1String(code)), type) << code;
    }
    EXPECT_TRUE(log.lines().isEmpty());

    // Wrong case, a leading blank and an empty code give the same none as a valid "n", so the log
    // message is what tells the two apart.
    for (const char* code : {"l", "N", " H", ""}) {
        log.clear();
        EXPECT_EQ(parseDriver(QLatin1String(code)), DriverType::none) << code;
        EXPECT_TRUE(log.contains(QStringLiteral("Unknown driver code: \"%1\"").arg(code))) << code;
    }
}

TEST_F(ComponentsOverviewTest, SensorCodesAreCaseSensitive) {
    const std::pair<const char*, SensorType> cases[] = {
        {"V", SensorType::flow},   {"p", SensorType::pressure}, {"G", SensorType::gas},
        {"A", SensorType::analog}, {"C", SensorType::co2},      {"v", SensorType::voc},
    };
    for (const auto& [code, type] : cases) {
        EXPECT_EQ(parseSensorCode(QLatin1String(code)), type) << code;
    }
    EXPECT_TRUE(log.lines().isEmpty());

    // "n" is no sensor code by itself; it is the field parsers that give an empty set for it.
    for (const char* code : {"P", "g", "c", "n", " V", ""}) {
        log.clear();
        EXPECT_FALSE(parseSensorCode(QLatin1String(code)).has_value()) << code;
        EXPECT_TRUE(log.contains(QStringLiteral("Unknown sensor code: \"%1\"").arg(code))) << code;
    }
}

TEST_F(ComponentsOverviewTest, SensorFieldsSkipUnknownCodesAndDuplicates) {
    EXPECT_TRUE(parseSensors(QStringLiteral("n")).empty());
    // First appearance sets the order, voc before flow; X is skipped and the second v adds
    // nothing.
    EXPECT_EQ(parseSensors(QStringLiteral("v|X|V|v")).items(),
              (Sensors{SensorType::voc, SensorType::flow}));
    // Base and scale fields are compared as they stand: a blank makes the code unknown.
    EXPECT_EQ(parseSensors(QStringLiteral("G| A")).items(), Sensors{SensorType::gas});

    EXPECT_TRUE(parseChannelSensorField(QStringLiteral("n")).empty());
    // This field is split at commas and its entries are trimmed. The empty result for "n" above
    // shows that the analog sensor of sense channels is added outside this function.
    EXPECT_EQ(parseChannelSensorField(QStringLiteral(" G , A,Z,G")).items(),
              (Sensors{SensorType::gas, SensorType::analog}));
    EXPECT_TRUE(log.contains(QStringLiteral("Unknown sensor code: \"Z\"")));
}

TEST(BoardTerminologyTest, DisplayNames) {
    // A long name needs sc, sw or se in lower case, then digits up to the end of the key; two
    // spaces precede the number. Other keys, such as "SC1", "sc" or "sc1a", come back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        {"sc2", "Scale Extension  2"},
        {"sw3", "Switch Extension  3"},
        {"se1", "Sense Extension  1"},
        {"sc12", "Scale Extension  12"},
        {"mainboard", "mainboard"},
        {"base", "base"},
        {"xy1", "xy1"},
        {"SC1", "SC1"},
        {"sc", "sc"},
        {"sc1a", "sc1a"},
    };
    for (const auto& [key, name] : cases) {
        EXPECT_EQ(BoardTerminology::displayName(QLatin1String(key)), QLatin1String(name)) << key;
    }
}

TEST(BoardTerminologyTest, DisplayLabels) {
    // Labels are the key in capitals with no check of its form, so "xy1" and "base" are converted
    // as well.
    const std::pair<const char*, const char*> cases[] = {
        {"se1", "SE1"},   {"sc12", "SC12"}, {"sw2", "SW2"},
        {"base", "BASE"}, {"xy1", "XY1"},   {"Sc1", "SC1"},
    };
    for (const auto& [key, label] : cases) {
        EXPECT_EQ(BoardTerminology::displayLabel(QLatin1String(key)), QLatin1String(label)) << key;
    }
}

}  // namespace
}  // namespace pravik
