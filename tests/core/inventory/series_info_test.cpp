/*
 * Checks the texts that seriesInfo derives from a SeriesKey: names, units, labels, formatted
 * values and CSV headers. Each test runs a table of keys from both board generations through
 * seriesInfo and compares the result with literal texts. The literals are UTF-8, for the micro
 * sign and the middle dot, so they pass through QString::fromUtf8 before the comparison.
 */
#include "inventory/series_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/qt_printers.h"

namespace pravik {
namespace {

// A generation-2 key is told apart by its sensor alone; the Location stays at its default.
SeriesKey gen2(Gen2Sensor sensor) {
    return SeriesKey{Location(), sensor};
}
// An empty location is the base of the board, shown as "Base".
SeriesKey gen3(const char* location, SensorType sensor) {
    return SeriesKey{Location(QString::fromUtf8(location)), sensor};
}

// What every consumer shows or writes of a series, for both generations' forms.
TEST(SeriesInfoTest, NamesASeriesOfEitherGeneration) {
    struct Case {
        SeriesKey series;
        const char* name;
        const char* place;
        const char* unit;
        const char* csvLabel;
        const char* locationCode;
        const char* sensorName;
    };
    // For the CSV label a code such as SC12 splits into prefix SC1 and channel 2, while
    // locationCode keeps it whole. SC123 therefore also reads SC1 Ch2, without its last digit, and
    // SC1 has no channel to split off. Flow has the sensorName LiquidFlowRate in either
    // generation, although the shown names differ.
    const Case cases[] = {
        {gen2(Gen2Sensor::liquidFlow), "Liquid Flow Rate", "", "µl/min", "LiquidFlowRate", "",
         "LiquidFlowRate"},
        {gen2(Gen2Sensor::voc), "VOC", "", "", "VOC", "", "VOC"},
        {gen3("", SensorType::flow), "Base · Flow", "Base", "µl/min", "Cirrex Base Flow", "",
         "LiquidFlowRate"},
        {gen3("SC12", SensorType::pressure), "SC12 · Pressure", "SC12", "mbar", "SC1 Ch2 Pressure",
         "SC12", "Pressure"},
        {gen3("SE11", SensorType::gas), "SE11 · Gas flow", "SE11", "sccm", "SE1 Ch1 Gas", "SE11",
         "GasFlowRate"},
        // A prefix holds one channel digit; one too short to hold a channel is written as it is.
        {gen3("SC123", SensorType::flow), "SC123 · Flow", "SC123", "µl/min", "SC1 Ch2 Flow",
         "SC123", "LiquidFlowRate"},
        {gen3("SC1", SensorType::analog), "SC1 · Analog", "SC1", "mV", "SC1 Analog", "SC1",
         "Analog"},
    };
    for (const Case& c : cases) {
        const SeriesInfo info = seriesInfo(c.series);
        EXPECT_EQ(info.name, QString::fromUtf8(c.name));
        EXPECT_EQ(info.place, QString::fromUtf8(c.place)) << c.name;
        EXPECT_EQ(info.unit, QString::fromUtf8(c.unit)) << c.name;
        EXPECT_EQ(info.csvLabel, QString::fromUtf8(c.csvLabel)) << c.name;
        EXPECT_EQ(info.locationCode, QString::fromUtf8(c.locationCode)) << c.name;
        EXPECT_EQ(info.sensorName, QString::fromUtf8(c.sensorName)) << c.name;
        EXPECT_EQ(info.decimals, 2) << c.name;
    }
}

// The generation-2 rows keep the unit after "N/A" and a blank before an empty unit.
TEST(SeriesInfoTest, ValueTextsFollowEachGenerationsForm) {
    struct Case {
        SeriesKey series;
        std::optional<double> latest;
        const char* shown;
        const char* cell;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // 12.346 rounds to two decimals, 12.35. A missing value and a NaN reading are different
    // things: the first gives N/A from both functions, the second nan from shownValue and NaN from
    // cellValue. Cells leave out the unit.
    const Case cases[] = {
        {gen2(Gen2Sensor::liquidFlow), 12.346, "12.35 µl/min", "12.35"},
        {gen2(Gen2Sensor::liquidFlow), std::nullopt, "N/A µl/min", "N/A"},
        {gen2(Gen2Sensor::voc), 0.4, "0.40 ", "0.40"},
        {gen3("SC12", SensorType::pressure), 1.25, "1.25 mbar", "1.25"},
        {gen3("SC12", SensorType::pressure), std::nullopt, "N/A", "N/A"},
        {gen3("", SensorType::voc), 0.4, "0.40", "0.40"},
        {gen3("", SensorType::voc), nan, "nan", "NaN"},
    };
    for (const Case& c : cases) {
        const SeriesInfo info = seriesInfo(c.series);
        EXPECT_EQ(info.shownValue(c.latest), QString::fromUtf8(c.shown)) << c.shown;
        EXPECT_EQ(info.cellValue(c.latest), QString::fromUtf8(c.cell)) << c.shown;
    }
}

TEST(SeriesInfoTest, CsvHeadersWriteTheBoardNameOnce) {
    struct Case {
        SeriesKey series;
        const char* board;
        const char* qualifier;
        const char* expected;
    };
    const SeriesKey baseFlow = gen3("", SensorType::flow);
    const SeriesKey channelFlow = gen3("SC12", SensorType::flow);
    // Generation-2 headers join board and label with a dash. For generation 3, leading words of
    // the label that repeat the board name are written once, and a qualifier goes between that
    // name and the rest. "Lab 2" shares no word with the label, so the whole label follows it. A
    // channel label holds no board name and is simply appended.
    const Case cases[] = {
        {gen2(Gen2Sensor::pressure), "Tessaro2", "", "Tessaro2 - Pressure"},
        {gen2(Gen2Sensor::pressure), "Lab", "(COM4)", "Lab (COM4) - Pressure"},
        {baseFlow, "Cirrex", "", "Cirrex Base Flow"},
        {baseFlow, "Cirrex", "(COM4)", "Cirrex (COM4) Base Flow"},
        {channelFlow, "Cirrex", "", "Cirrex SC1 Ch2 Flow"},
        {channelFlow, "Cirrex", "(COM4)", "Cirrex (COM4) SC1 Ch2 Flow"},
        {baseFlow, "Cirrex Base", "", "Cirrex Base Flow"},
        {baseFlow, "Lab 2", "", "Lab 2 Cirrex Base Flow"},
        // Only a whole word is the same name.
        {baseFlow, "Cirr", "", "Cirr Cirrex Base Flow"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(seriesInfo(c.series).csvHeader(QString::fromUtf8(c.board),
                                                 QString::fromUtf8(c.qualifier)),
                  QString::fromUtf8(c.expected))
            << c.expected;
    }
}

}  // namespace
}  // namespace pravik
