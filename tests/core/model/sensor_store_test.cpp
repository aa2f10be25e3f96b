#include <gtest/gtest.h>

#include "support/log_capture.h"

#include <QSignalSpy>

#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "support/quiet_backend.h"

namespace pravik {
namespace {

const QString kPort = QStringLiteral("COM3");
const QString kPressure = QStringLiteral("Pressure");
const QString kFlow = QStringLiteral("LiquidFlowRate");

// Boards are open on kPort, COM1 and COM12; COM4 has none.
class SensorStoreTest : public ::testing::Test {
  protected:
    SensorStoreTest() {
        for (const char* port : {"COM3", "COM1", "COM12"}) {
            model.initPort(QLatin1String(port));
        }
        changed.clear();
    }
    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};

    [[nodiscard]] std::vector<double> values(const QString& port, const QString& sensor) const {
        std::vector<double> out;
        if (const ReadingList* list = model.readings(port, sensor)) {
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

TEST(ProcessSensorValueTest, ScalesBySensorAndRoundsToThreeDecimals) {
    struct Case {
        const char* sensor;
        double raw;
        double expected;
    };
    const Case cases[] = {
        {"LiquidFlowRate", 0.0123456, 12.346},
        {"Pressure", 0.5, 500.0},
        {"Pressure", -0.0012344, -1.234},
        {"GasFlowRate", 1.23456, 1.235},
        {"Analog 1", 0.0, 0.0},
        {"Analog 2", 4095.0, 5.0},
        {"Analog 2", 2048.0, 2.501},
        {"Analog 3", 1000.0, 1.221},
        // Generation-3 analog values arrive already in volts.
        {"Analog", 2048.0, 2048.0},
        {"Thermal Conductivity", 3.14159, 3.142},
        {"VOC", 12.0004, 12.0},
        {"CO2", 412.5, 412.5},
        {"Unknown", 7.7777, 7.778},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(DeviceModel::processSensorValue(QLatin1String(c.sensor), c.raw),
                         c.expected)
            << c.sensor << " " << c.raw;
    }
}

TEST_F(SensorStoreTest, ValueTextsAreParsedScaledAndEachNotifies) {
    model.handleSensorData(kPort, kPressure, "0.0123456");
    model.handleSensorData(kPort, kPressure, "abc");
    model.handleSensorData(kPort, kPressure, "");
    model.handleSensorData(kPort, QStringLiteral("Analog 2"), "2048");
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{12.346, 0.0, 0.0}));
    EXPECT_EQ(values(kPort, QStringLiteral("Analog 2")), std::vector<double>{2.501});
    EXPECT_EQ(changed.count(), 4);
    EXPECT_EQ(model.readings(kPort, kPressure)->back().timestamp(), Clock::instance().now());
}

TEST_F(SensorStoreTest, ReadingsOlderThanTheWindowAreTrimmedFromTheReceivingList) {
    ASSERT_EQ(model.preferences().chartTimeWindowSeconds(), 66);
    model.handleSensorData(kPort, kPressure, "1");
    model.handleSensorData(kPort, kFlow, "1");
    time.clock.advance(Millis{66000});
    // Exactly at the cut-off is not older than the window.
    model.handleSensorData(kPort, kPressure, "2");
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{1000.0, 2000.0}));

    time.clock.advance(Millis{4000});
    model.handleSensorData(kPort, kPressure, "3");
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{2000.0, 3000.0}));
    // A sensor that went quiet keeps its last readings until it sends again.
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{1000.0});

    model.preferences().setChartTimeWindowSeconds(10);
    model.handleSensorData(kPort, kFlow, "2");
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{2000.0});
    EXPECT_EQ(values(kPort, kPressure), (std::vector<double>{2000.0, 3000.0}));
}

TEST_F(SensorStoreTest, AFloodWithinTheWindowKeepsTheNewestUpToTheLimitAndSaysSoOnce) {
    model.setMaxReadingsPerSeries(5);
    testing::LogCapture log;
    for (int i = 1; i <= 12; ++i) {
        model.handleSensorData(kPort, QStringLiteral("GasFlowRate"), std::to_string(i));
        model.addGen3Reading(kPort, QStringLiteral("SE11"), QStringLiteral("CO2"), readingNow(i));
    }
    EXPECT_EQ(values(kPort, QStringLiteral("GasFlowRate")),
              (std::vector<double>{8, 9, 10, 11, 12}));
    EXPECT_EQ(model.gen3Readings(kPort, QStringLiteral("SE11"), QStringLiteral("CO2"))->size(), 5U);
    EXPECT_EQ(log.lines().filter("streams faster than any board can").size(), 2);
}

TEST_F(SensorStoreTest, Gen3ReadingsAreTrimmedAndKeyedByLocation) {
    const QString co2 = QStringLiteral("CO2");
    model.addGen3Reading(kPort, QStringLiteral("SE11"), co2, readingNow(400));
    model.addGen3Reading(kPort, QString(), co2, readingNow(500));
    EXPECT_EQ(changed.count(), 2);
    time.clock.advance(Millis{70000});
    model.addGen3Reading(kPort, QStringLiteral("SE11"), co2, readingNow(410));

    const ReadingList* tagged = model.gen3Readings(kPort, QStringLiteral("SE11"), co2);
    ASSERT_NE(tagged, nullptr);
    ASSERT_EQ(tagged->size(), 1U);
    EXPECT_DOUBLE_EQ(tagged->front().value(), 410.0);
    ASSERT_NE(model.gen3Readings(kPort, QString(), co2), nullptr);
    EXPECT_EQ(model.gen3Readings(kPort, QString(), co2)->size(), 1U);
}

TEST_F(SensorStoreTest, SensorValueTextShowsTheLatestWithTwoDecimals) {
    testing::LogCapture log;
    EXPECT_EQ(model.getSensorValue(kPort, kFlow), QStringLiteral("N/A"));
    EXPECT_TRUE(log.contains(QStringLiteral("No data for LiquidFlowRate on port: COM3")));

    model.handleSensorData(kPort, kFlow, "0.001");
    model.handleSensorData(kPort, kFlow, "0.0123456");
    EXPECT_EQ(model.getSensorValue(kPort, kFlow), QStringLiteral("12.35"));
    model.handleSensorData(kPort, kFlow, "0.002");
    EXPECT_EQ(model.getSensorValue(kPort, kFlow), QStringLiteral("2.00"));

    model.clearSensorData(kPort, kFlow);
    log.clear();
    EXPECT_EQ(model.getSensorValue(kPort, kFlow), QStringLiteral("N/A"));
    EXPECT_TRUE(log.contains(QStringLiteral("No values found for LiquidFlowRate on port: COM3")));
}

TEST_F(SensorStoreTest, ClearingAPortWithoutDataChangesNothing) {
    model.setCheckboxState(kPort, kPressure, true);
    changed.clear();
    model.clearSensorData(kPort, kPressure);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(model.getCheckboxState(kPort, kPressure));
}

TEST_F(SensorStoreTest, ClearingASensorForgetsItsReadingsAndCheckbox) {
    model.setCheckboxState(kPort, kPressure, true);
    model.setCheckboxState(kPort, kFlow, true);
    model.handleSensorData(kPort, kPressure, "1");
    model.handleSensorData(kPort, kFlow, "1");
    changed.clear();

    model.clearSensorData(kPort, kPressure);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(values(kPort, kPressure).empty());
    EXPECT_EQ(values(kPort, kFlow), std::vector<double>{1000.0});
    EXPECT_FALSE(model.getCheckboxState(kPort, kPressure));
    EXPECT_EQ(model.getActiveSensors(kPort), QStringList{kFlow});

    // Removing the last checkbox entry removes the port's map: the port is then unknown.
    model.clearSensorData(kPort, kFlow);
    testing::LogCapture log;
    EXPECT_TRUE(model.getActiveSensors(kPort).isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("No checkbox states found for port: COM3")));
}

TEST_F(SensorStoreTest, ActiveSensorsFollowFirstSelectionOrder) {
    model.setCheckboxState(kPort, QStringLiteral("CO2"), true);
    model.setCheckboxState(kPort, kPressure, false);
    model.setCheckboxState(kPort, QStringLiteral("Analog 1"), true);
    model.setCheckboxState(kPort, kFlow, true);
    model.setCheckboxState(kPort, QStringLiteral("CO2"), false);
    model.setCheckboxState(kPort, QStringLiteral("CO2"), true);
    model.setCheckboxState(kPort, kPressure, true);
    EXPECT_EQ(model.getActiveSensors(kPort),
              QStringList({"CO2", "Pressure", "Analog 1", "LiquidFlowRate"}));
    EXPECT_TRUE(model.getActiveSensors(QStringLiteral("COM4")).isEmpty());
}

TEST_F(SensorStoreTest, APortWithoutABoardStoresNothing) {
    const QString none = QStringLiteral("COM4");
    model.handleSensorData(none, kPressure, "1");
    model.addGen3Reading(none, QString(), kFlow, readingNow(2));
    model.setCheckboxState(none, kPressure, true);
    model.setGen3SensorSelected(none, QString(), kFlow, true);
    EXPECT_EQ(model.readings(none, kPressure), nullptr);
    EXPECT_EQ(model.gen3Readings(none, QString(), kFlow), nullptr);
    EXPECT_FALSE(model.getCheckboxState(none, kPressure));
    EXPECT_EQ(model.find(none), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(SensorStoreTest, ClearingGen3DataOfAPortSparesPortsWithLongerNames) {
    const QString com1 = QStringLiteral("COM1");
    const QString com12 = QStringLiteral("COM12");
    for (const QString& port : {com1, com12}) {
        model.addGen3Reading(port, QStringLiteral("SE11"), kPressure, readingNow(1));
        model.addGen3Reading(port, QString(), kFlow, readingNow(2));
        model.setGen3SensorSelected(port, QStringLiteral("SE11"), kPressure, true);
        model.setGen3SensorCharted(port, QString(), kFlow, true);
    }
    changed.clear();

    model.clearGen3SensorData(com1);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.gen3Readings(com1, QStringLiteral("SE11"), kPressure), nullptr);
    EXPECT_EQ(model.gen3Readings(com1, QString(), kFlow), nullptr);
    EXPECT_FALSE(model.getGen3SensorSelected(com1, QStringLiteral("SE11"), kPressure));
    EXPECT_FALSE(model.getGen3SensorCharted(com1, QString(), kFlow));

    EXPECT_NE(model.gen3Readings(com12, QStringLiteral("SE11"), kPressure), nullptr);
    EXPECT_NE(model.gen3Readings(com12, QString(), kFlow), nullptr);
    EXPECT_TRUE(model.getGen3SensorSelected(com12, QStringLiteral("SE11"), kPressure));
    EXPECT_TRUE(model.getGen3SensorCharted(com12, QString(), kFlow));
}

TEST_F(SensorStoreTest, Gen3FlagsDefaultToOffAndSettersNotify) {
    EXPECT_FALSE(model.getGen3SensorSelected(kPort, QStringLiteral("SC11"), kFlow));
    EXPECT_FALSE(model.getGen3SensorCharted(kPort, QStringLiteral("SC11"), kFlow));
    model.setGen3SensorSelected(kPort, QStringLiteral("SC11"), kFlow, true);
    model.setGen3SensorCharted(kPort, QStringLiteral("SC11"), kFlow, true);
    model.setGen3SensorCharted(kPort, QStringLiteral("SC11"), kFlow, false);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_TRUE(model.getGen3SensorSelected(kPort, QStringLiteral("SC11"), kFlow));
    EXPECT_FALSE(model.getGen3SensorCharted(kPort, QStringLiteral("SC11"), kFlow));
    // Flags are per location: the base board's sensor of the same name is a different one.
    EXPECT_FALSE(model.getGen3SensorSelected(kPort, QString(), kFlow));
}

TEST_F(SensorStoreTest, ChartXCountsSecondsFromTheProgramsFirstReading) {
    TimeSeriesReading::resetReferenceTimeForTests();
    model.handleSensorData(kPort, kPressure, "0.001");
    time.clock.advance(Millis{1500});
    model.handleSensorData(kPort, kPressure, "0.002");

    const ReadingList& list = *model.readings(kPort, kPressure);
    EXPECT_EQ(list[0].chartPoint(), QPointF(0.0, 1.0));
    EXPECT_EQ(list[1].chartPoint(), QPointF(1.5, 2.0));

    // Clearing data does not move the reference time.
    model.clearSensorData(kPort, kPressure);
    time.clock.advance(Millis{2250});
    model.handleSensorData(kPort, kPressure, "0.003");
    EXPECT_EQ(model.readings(kPort, kPressure)->back().chartPoint(), QPointF(3.75, 3.0));
}

TEST_F(SensorStoreTest, ChartXHasWholeMillisecondResolution) {
    TimeSeriesReading::resetReferenceTimeForTests();
    const TimePoint start = Clock::instance().now();
    const TimeSeriesReading first(start, 0.0);
    const TimeSeriesReading later(start + std::chrono::microseconds{1'234'999}, 0.0);
    EXPECT_DOUBLE_EQ(first.chartPoint().x(), 0.0);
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
    model.csvLogger().stop();
    EXPECT_FALSE(model.csvLogger().isLogging());
    EXPECT_EQ(changed.count(), 3);
}

}  // namespace
}  // namespace pravik
