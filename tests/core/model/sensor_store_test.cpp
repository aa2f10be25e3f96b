/*
 * Checks how bytes and readings reach a board's per-sensor lists: parsed, scaled, rounded to three
 * decimals, trimmed by age and count, then reported through the model's changed signal.
 * Generation-2 values mostly enter as text through handleReceivedBytes, while generation-3
 * readings are added straight to the board under a location and sensor type. Two plain tests cover
 * the scaling and rounding functions on their own; the rest share a fixture with a virtual clock,
 * a model with three boards and a signal spy. Time moves only when a test advances it, so ages and
 * chart positions can be stated exactly.
 */
#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <QSignalSpy>

#include <charconv>
#include <cmath>
#include <iomanip>
#include <random>

#include "board/board_series.h"
#include "inventory/sensor_kinds.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "support/board_access.h"
#include "support/quiet_backend.h"

// Named after the file: test files are compiled in bundles (tests/CMakeLists.txt).
namespace pravik::sensor_store_test {
namespace {

const QString kPort = QStringLiteral("COM3");
constexpr Gen2Sensor kPressure = Gen2Sensor::pressure;
constexpr Gen2Sensor kFlow = Gen2Sensor::liquidFlow;
const QString kGen3 = QStringLiteral("COM1");

// A generation-2 board is open on kPort, generation-3 boards on COM1 (kGen3) and COM12; COM4 has
// none.
class SensorStoreTest : public ::testing::Test {
  protected:
    // A port has to be opened with initPort before its bytes count, and the version line then
    // decides which generation of board sits on it. The spy is cleared last, so each test counts
    // only the notifications it causes itself.
    SensorStoreTest() {
        for (const char* port : {"COM3", "COM1", "COM12"}) {
            model.initPort(QLatin1String(port));
        }
        model.handleReceivedBytes(kPort, "Tessaro v2.7\r\n");
        model.handleReceivedBytes(QStringLiteral("COM1"), "Tessaro v3.2\r\n");
        model.handleReceivedBytes(QStringLiteral("COM12"), "Tessaro v3.2\r\n");
        changed.clear();
    }
    Gen2Board& gen2() { return testing::gen2Of(model, kPort); }
    Gen3Board& gen3(const QString& port = kGen3) { return testing::gen3Of(model, port); }
    // The sensor's value line as kPort's board sends it.
    void sensorData(Gen2Sensor sensor, std::string_view text) {
        // Enters as raw bytes rather than a ready reading, so parsing, scaling, storing and
        // notifying all run as they do for a real board.
        model.handleReceivedBytes(kPort, testing::gen2ValueLine(sensor, text));
    }
    // The order of these three members matters: the virtual clock is in place before the model is
    // built and outlives it, and the spy needs a model that already exists.
    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};

    // A list that was never created and one that was emptied both come back as an empty vector.
    // Tests that care about the difference ask readings() for a null pointer instead.
    [[nodiscard]] std::vector<double> values(const QString& port, Gen2Sensor sensor) const {
        std::vector<double> out;
        if (const ReadingList* list = testing::gen2Of(model, port).readings(sensor)) {
            for (const auto& reading : *list) {
                out.push_back(reading.value());
            }
        }
        return out;
    }
    [[nodiscard]] TimeSeriesReading readingNow(double value) const {
        return TimeSeriesReading(Clock::instance().now(), value);
    }
};

// Scaling depends on the sensor. Flow and pressure are multiplied by 1000, so 0.0123456 becomes
// 12.3456 and rounds to 12.346. Generation-2 analog counts of 0 to 4095 map to 0 to 5, so 2048
// gives 2048 * 5 / 4095 = 2.5006, stored as 2.501. The remaining kinds are only rounded.
TEST(ProcessSensorValueTest, ScalesBySensorAndRoundsToThreeDecimals) {
    struct Case {
        SensorKey sensor;
        double raw;
        double expected;
    };
    const Case cases[] = {
        {Gen2Sensor::liquidFlow, 0.0123456, 12.346},
        {Gen2Sensor::pressure, 0.5, 500.0},
        {Gen2Sensor::pressure, -0.0012344, -1.234},
        {Gen2Sensor::gasFlow, 1.23456, 1.235},
        {Gen2Sensor::analog1, 0.0, 0.0},
        {Gen2Sensor::analog2, 4095.0, 5.0},
        {Gen2Sensor::analog2, 2048.0, 2.501},
        {Gen2Sensor::analog3, 1000.0, 1.221},
        // Generation-3 values: flow and pressure scaled like generation 2, analog values already
        // in millivolts.
        {SensorType::flow, 0.0123456, 12.346},
        {SensorType::pressure, 0.5, 500.0},
        {SensorType::analog, 2048.0, 2048.0},
        {Gen2Sensor::thermalConductivity, 3.14159, 3.142},
        {Gen2Sensor::voc, 12.0004, 12.0},
        {SensorType::co2, 412.5, 412.5},
        {SensorType::voc, 7.7777, 7.778},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(processedSensorValue(c.sensor, c.raw), c.expected)
            << sensorName(c.sensor).toStdString() << " " << c.raw;
    }
}

TEST(ProcessSensorValueTest, TheStoredValueIsExactlyTheThreeDecimalText) {
    // Random values of every size a board sends, and values right at or beside a rounding tie,
    // where a shortcut through multiplication could land on the other thousandth.
    std::mt19937_64 rng(7);
    // A decimal such as 1.0005 has no exact binary form, so the double lies slightly to one side
    // of the tie and that side decides the rounding. Multiplying by 1000 first can land exactly on
    // 1000.5 and lose it.
    std::vector<double> values{0.0, -0.0, 0.0005, -0.0005, 1.0005, 2.0015, 1e9, 1e12, -3.9995};
    std::uniform_real_distribution<double> any(-1e6, 1e6);
    std::uniform_int_distribution<int> thousandth(-2000000, 2000000);
    for (int i = 0; i < 20000; ++i) {
        values.push_back(any(rng));
        // A drawn 1000 gives 1000.5 / 1000 = 1.0005, midway between two thousandths; the two
        // nextafter calls add the closest doubles above and below it.
        const double tie = (thousandth(rng) + 0.5) / 1000.0;
        values.push_back(tie);
        values.push_back(std::nextafter(tie, 1e300));
        values.push_back(std::nextafter(tie, -1e300));
    }
    for (double value : values) {
        // Even the largest double needs only 309 digits, a sign, a point and three decimals in
        // fixed notation, so the conversion cannot run out of room.
        char text[400];
        const auto written =
            std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 3);
        double shown = 0.0;
        std::from_chars(text, written.ptr, shown);
        const double stored = processedValue(Scaling::none, value);
        ASSERT_EQ(stored, shown) << std::setprecision(17) << value;
        // Negative zero compares equal to zero, so the check above cannot tell them apart. The
        // text of -0.0 is "-0.000", which reads back as negative zero, and the stored value must
        // keep that sign too.
        ASSERT_EQ(std::signbit(stored), std::signbit(shown)) << value;
    }
}

TEST_F(SensorStoreTest, ValueTextsAreParsedScaledAndEachNotifies) {
    sensorData(kPressure, "0.0123456");
    sensorData(kPressure, "abc");
    sensorData(kPressure, "");
    sensorData(Gen2Sensor::analog2, "2048");
    // What is no number is no reading: never a false zero.
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{12.346}));
    EXPECT_EQ(values(kPort, Gen2Sensor::analog2), std::vector<double>{2.501});
    EXPECT_EQ(changed.count(), 2);
    // The two unreadable texts are counted on the board but send no notification, which is why
    // both this count and the signal count are 2 after four lines.
    EXPECT_EQ(testing::boardOf(model, kPort).unreadableValues(), 2);
    EXPECT_EQ(gen2().readings(kPressure)->back().timestamp(), Clock::instance().now());
}

TEST_F(SensorStoreTest, ReadingsOlderThanTheWindowAreTrimmedFromTheReceivingList) {
    // The times below are built on this default of 66 seconds; with another window the cut-offs
    // would fall elsewhere.
    ASSERT_EQ(model.preferences().chartTimeWindowSeconds(), 66);
    sensorData(kPressure, "1");
    sensorData(kFlow, "1");
    time.clock.advance(Millis{66000});
    // Exactly at the cut-off is not older than the window.
    sensorData(kPressure, "2");
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{1000.0, 2000.0}));

    // The time is now 70 s, so the cut-off is at 4 s: the reading from 0 s goes and the one from
    // 66 s stays.
    time.clock.advance(Millis{4000});
    sensorData(kPressure, "3");
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{2000.0, 3000.0}));
    // A sensor that went quiet keeps its last readings until it sends again.
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{1000.0});

    // A shorter window takes effect on a list at its next reading. With 10 seconds the cut-off is
    // at 60 s, which drops the flow reading from 0 s, while the pressure readings from 66 s and 70
    // s are newer than that.
    model.preferences().setChartTimeWindowSeconds(10);
    sensorData(kFlow, "2");
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{2000.0});
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{2000.0, 3000.0}));
}

// The clock stands still here, so no reading ages out and only the limit of 5 removes any: of 1 to
// 12, the values 8 to 12 remain. Seven readings per series go over the limit, yet the log holds
// two messages, one for each of the two series.
TEST_F(SensorStoreTest, AFloodWithinTheWindowKeepsTheNewestUpToTheLimitAndSaysSoOnce) {
    model.setMaxReadingsPerSeries(5);
    testing::LogCapture log;
    for (int i = 1; i <= 12; ++i) {
        sensorData(Gen2Sensor::gasFlow, std::to_string(i));
        gen3().addReading(Location(QStringLiteral("SE11")), SensorType::co2, readingNow(i));
    }
    EXPECT_EQ(values(kPort, Gen2Sensor::gasFlow), (std::vector<double>{8, 9, 10, 11, 12}));
    EXPECT_EQ(gen3().readings(Location(QStringLiteral("SE11")), SensorType::co2)->size(), 5U);
    EXPECT_EQ(log.lines().filter("streams faster than any board can").size(), 2);
}

TEST_F(SensorStoreTest, Gen3ReadingsAreTrimmedAndKeyedByLocation) {
    const SensorType co2 = SensorType::co2;
    gen3().addReading(Location(QStringLiteral("SE11")), co2, readingNow(400));
    gen3().addReading(Location(), co2, readingNow(500));
    EXPECT_EQ(changed.count(), 2);
    // After 70 s both older readings are past the window, but only the SE11 list receives a new
    // one. Its 400 is dropped, while the list without a location keeps its old reading.
    time.clock.advance(Millis{70000});
    gen3().addReading(Location(QStringLiteral("SE11")), co2, readingNow(410));

    const ReadingList* tagged = gen3().readings(Location(QStringLiteral("SE11")), co2);
    ASSERT_NE(tagged, nullptr);
    ASSERT_EQ(tagged->size(), 1U);
    EXPECT_DOUBLE_EQ(tagged->front().value(), 410.0);
    ASSERT_NE(gen3().readings(Location(), co2), nullptr);
    EXPECT_EQ(gen3().readings(Location(), co2)->size(), 1U);
}

TEST_F(SensorStoreTest, SensorValueTextShowsTheLatestWithTwoDecimals) {
    const SeriesKey flow = Gen2Board::series(kFlow);
    // Looks the value up anew on each call, so the same lambda shows the state after every step. A
    // missing list and an emptied one both give "N/A".
    const auto latestValueText = [&] {
        return seriesInfo(flow).cellValue(latestValue(testing::boardOf(model, kPort), flow));
    };
    EXPECT_EQ(latestValueText(), QStringLiteral("N/A"));

    sensorData(kFlow, "0.001");
    sensorData(kFlow, "0.0123456");
    EXPECT_EQ(latestValueText(), QStringLiteral("12.35"));
    sensorData(kFlow, "0.002");
    EXPECT_EQ(latestValueText(), QStringLiteral("2.00"));

    gen2().clearSensor(kFlow);
    ASSERT_NE(gen2().readings(kFlow), nullptr) << "the emptied list stays";
    EXPECT_EQ(latestValueText(), QStringLiteral("N/A"));
}

// With no readings to remove, clearSensor does nothing at all: it sends no notification and even
// leaves the checkbox on, unlike the case with data in the next test.
TEST_F(SensorStoreTest, ClearingAPortWithoutDataChangesNothing) {
    gen2().storeSensorOn(kPressure, true);
    changed.clear();
    gen2().clearSensor(kPressure);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(gen2().sensorOn(kPressure));
}

TEST_F(SensorStoreTest, ClearingASensorForgetsItsReadingsAndCheckbox) {
    gen2().storeSensorOn(kPressure, true);
    gen2().storeSensorOn(kFlow, true);
    sensorData(kPressure, "1");
    sensorData(kFlow, "1");
    changed.clear();

    gen2().clearSensor(kPressure);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(values(kPort, kPressure).empty());
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{1000.0});
    EXPECT_FALSE(gen2().sensorOn(kPressure));
    EXPECT_EQ(gen2().activeSensors(), std::vector<Gen2Sensor>{kFlow});

    // Removing the last checkbox entry leaves no selection at all.
    gen2().clearSensor(kFlow);
    EXPECT_TRUE(gen2().activeSensors().empty());
    EXPECT_TRUE(testing::boardOf(model, kPort).gen2State().sensorSelected.empty());
}

// A sensor takes its place when its state is first stored, even if that state is off. Pressure
// therefore comes second although it is switched on last, and co2 keeps first place after being
// switched off and on again.
TEST_F(SensorStoreTest, ActiveSensorsFollowFirstSelectionOrder) {
    gen2().storeSensorOn(Gen2Sensor::co2, true);
    gen2().storeSensorOn(kPressure, false);
    gen2().storeSensorOn(Gen2Sensor::analog1, true);
    gen2().storeSensorOn(kFlow, true);
    gen2().storeSensorOn(Gen2Sensor::co2, false);
    gen2().storeSensorOn(Gen2Sensor::co2, true);
    gen2().storeSensorOn(kPressure, true);
    EXPECT_EQ(gen2().activeSensors(),
              (std::vector<Gen2Sensor>{Gen2Sensor::co2, kPressure, Gen2Sensor::analog1, kFlow}));
}

// Port COM4 was never opened, so even a valid version line creates no board, and the value lines
// after it have nowhere to go.
TEST_F(SensorStoreTest, APortWithoutABoardStoresNothing) {
    const QString none = QStringLiteral("COM4");
    model.handleReceivedBytes(none, "Tessaro v3.2\r\np=1\r\nV=2\r\nSC1C1 p=0.2\r\n");
    EXPECT_EQ(model.find(none), nullptr);
    EXPECT_EQ(model.boards().size(), 3);
    EXPECT_EQ(changed.count(), 0);
}

// "COM1" is a prefix of "COM12", so clearing by a name prefix would also wipe the second board.
TEST_F(SensorStoreTest, ClearingGen3DataOfAPortSparesPortsWithLongerNames) {
    const QString com1 = QStringLiteral("COM1");
    const QString com12 = QStringLiteral("COM12");
    for (const QString& port : {com1, com12}) {
        gen3(port).addReading(Location(QStringLiteral("SE11")), SensorType::pressure,
                              readingNow(1));
        gen3(port).addReading(Location(), SensorType::flow, readingNow(2));
        gen3(port).storeSensorSelected(Location(QStringLiteral("SE11")), SensorType::pressure,
                                       true);
        gen3(port).setSensorCharted(Location(), SensorType::flow, true);
    }
    changed.clear();

    // Differs from clearSensor on a generation-2 board in two ways: it sends no notification, and
    // the lists are gone (null) instead of staying behind empty.
    gen3(com1).clearSensors();
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(gen3(com1).readings(Location(QStringLiteral("SE11")), SensorType::pressure), nullptr);
    EXPECT_EQ(gen3(com1).readings(Location(), SensorType::flow), nullptr);
    EXPECT_FALSE(gen3(com1).sensorSelected(Location(QStringLiteral("SE11")), SensorType::pressure));
    EXPECT_FALSE(gen3(com1).sensorCharted(Location(), SensorType::flow));

    EXPECT_NE(gen3(com12).readings(Location(QStringLiteral("SE11")), SensorType::pressure),
              nullptr);
    EXPECT_NE(gen3(com12).readings(Location(), SensorType::flow), nullptr);
    EXPECT_TRUE(gen3(com12).sensorSelected(Location(QStringLiteral("SE11")), SensorType::pressure));
    EXPECT_TRUE(gen3(com12).sensorCharted(Location(), SensorType::flow));
}

TEST_F(SensorStoreTest, Gen3FlagsDefaultToOffAndSettersNotify) {
    EXPECT_FALSE(gen3().sensorSelected(Location(QStringLiteral("SC11")), SensorType::flow));
    EXPECT_FALSE(gen3().sensorCharted(Location(QStringLiteral("SC11")), SensorType::flow));
    gen3().storeSensorSelected(Location(QStringLiteral("SC11")), SensorType::flow, true);
    gen3().setSensorCharted(Location(QStringLiteral("SC11")), SensorType::flow, true);
    // Switching the chart flag off again notifies as well, which makes three signals from three
    // setter calls.
    gen3().setSensorCharted(Location(QStringLiteral("SC11")), SensorType::flow, false);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(gen3().sensorSelected(Location(QStringLiteral("SC11")), SensorType::flow));
    EXPECT_FALSE(gen3().sensorCharted(Location(QStringLiteral("SC11")), SensorType::flow));
    // Flags are per location: the base board's sensor of the same name is a different one.
    EXPECT_FALSE(gen3().sensorSelected(Location(), SensorType::flow));
}

TEST_F(SensorStoreTest, ChartXCountsSecondsFromTheProgramsFirstReading) {
    // The reference time is shared by the whole program, so readings from earlier tests may have
    // set it. After the reset, the next reading becomes x = 0.
    TimeSeriesReading::resetReferenceTimeForTests();
    sensorData(kPressure, "0.001");
    time.clock.advance(Millis{1500});
    sensorData(kPressure, "0.002");

    const ReadingList& list = *gen2().readings(kPressure);
    EXPECT_EQ(list[0].chartPoint(), QPointF(0.0, 1.0));
    EXPECT_EQ(list[1].chartPoint(), QPointF(1.5, 2.0));

    // Clearing data does not move the reference time.
    gen2().clearSensor(kPressure);
    time.clock.advance(Millis{2250});
    sensorData(kPressure, "0.003");
    // 1.5 s plus 2.25 s since the first reading gives 3.75, although that first reading has been
    // cleared.
    EXPECT_EQ(gen2().readings(kPressure)->back().chartPoint(), QPointF(3.75, 3.0));
}

TEST_F(SensorStoreTest, ChartXHasWholeMillisecondResolution) {
    TimeSeriesReading::resetReferenceTimeForTests();
    const TimePoint start = Clock::instance().now();
    const TimeSeriesReading first(start, 0.0);
    const TimeSeriesReading later(start + std::chrono::microseconds{1'234'999}, 0.0);
    EXPECT_DOUBLE_EQ(first.chartPoint().x(), 0.0);
    // The offset is 1234.999 ms; the part below a millisecond is cut off rather than rounded,
    // giving 1.234 and not 1.235.
    EXPECT_DOUBLE_EQ(later.chartPoint().x(), 1.234);
}

TEST_F(SensorStoreTest, LoggingStateSettersNotify) {
    EXPECT_TRUE(model.csvLogger().filePath().isEmpty());
    EXPECT_EQ(model.csvLogger().sampleRate(), 1);
    EXPECT_FALSE(model.csvLogger().isLogging());
    model.csvLogger().setFilePath(QStringLiteral("/tmp/log.csv"));
    model.csvLogger().setSampleRate(5);
    EXPECT_EQ(model.csvLogger().filePath(), QStringLiteral("/tmp/log.csv"));
    EXPECT_EQ(model.csvLogger().sampleRate(), 5);
    // Stopping a logger that is not running still notifies, so the count of 3 is made up of the
    // path, the sample rate and this call. All of them arrive through the model's own changed
    // signal.
    model.csvLogger().stop();
    EXPECT_FALSE(model.csvLogger().isLogging());
    EXPECT_EQ(changed.count(), 3);
}

}  // namespace
}  // namespace pravik::sensor_store_test
