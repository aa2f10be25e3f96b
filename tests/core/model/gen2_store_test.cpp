#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/quiet_backend.h"

namespace pravik {
namespace {

const QString kPort = QStringLiteral("COM3");
const QString kOther = QStringLiteral("COM4");

// kPort has a board open on it; kOther has none.
class Gen2StoreTest : public ::testing::Test {
  protected:
    Gen2StoreTest() {
        model.initPort(kPort);
        model.handleReceivedBytes(kPort, "Tessaro v2.7\r\n");
        changed.clear();
    }
    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};
};

TEST_F(Gen2StoreTest, ReadingCreatesNothing) {
    for (const QString& port : {kPort, kOther}) {
        EXPECT_DOUBLE_EQ(model.getVoltage(port, 0), 250.0);
        EXPECT_DOUBLE_EQ(model.getVoltage(port, 4), 150.0);
        EXPECT_DOUBLE_EQ(model.getFrequency(port, 2), 100.0);
        EXPECT_FALSE(model.getState(port, 5));
        EXPECT_EQ(model.getSignalShape(port, 1), QStringLiteral("0"));
        EXPECT_FALSE(model.getVoltage(port, 6) != 0.0) << "outside the board reads as nothing";
        EXPECT_FALSE(model.hasDeviceParameters(port));
    }
    EXPECT_EQ(model.find(kOther), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen2StoreTest, AStoredListKeepsTheOthersAtTheirDefaults) {
    model.setVoltage(kPort, 1, 12.0);
    EXPECT_TRUE(model.hasDeviceParameters(kPort));
    const DeviceParameters params = model.find(kPort)->gen2()->pumpParameters();
    EXPECT_EQ(params.voltages, (std::vector<double>{250.0, 12.0, 250.0, 250.0, 150.0, 250.0}));
    EXPECT_EQ(params.frequencies, (std::vector<double>{100.0, 100.0, 100.0}));
    EXPECT_EQ(params.states, std::vector<bool>(6, false));
    EXPECT_EQ(params.signalShapes, QStringList({"0", "0", "0"}));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Gen2StoreTest, PumpSettersStorePerPortAndNotifyEach) {
    model.setFrequency(kPort, 2, 400.0);
    model.setVoltage(kPort, 5, 120.5);
    model.setState(kPort, 3, true);
    EXPECT_EQ(changed.count(), 3);

    EXPECT_DOUBLE_EQ(model.getFrequency(kPort, 2), 400.0);
    EXPECT_DOUBLE_EQ(model.getFrequency(kPort, 0), 100.0);
    EXPECT_DOUBLE_EQ(model.getVoltage(kPort, 5), 120.5);
    EXPECT_DOUBLE_EQ(model.getVoltage(kPort, 4), 150.0);
    EXPECT_TRUE(model.getState(kPort, 3));
    EXPECT_FALSE(model.getState(kPort, 2));

    EXPECT_DOUBLE_EQ(model.getFrequency(kOther, 2), 100.0);
    EXPECT_DOUBLE_EQ(model.getVoltage(kOther, 5), 250.0);
    EXPECT_FALSE(model.getState(kOther, 3));
}

TEST_F(Gen2StoreTest, SignalShapeIndexIsGuarded) {
    EXPECT_EQ(model.getSignalShape(kPort, 1), QStringLiteral("0"));
    model.setSignalShape(kPort, 1, QStringLiteral("3"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getSignalShape(kPort, 1), QStringLiteral("3"));

    for (int index : {3, -1}) {
        model.setSignalShape(kPort, index, QStringLiteral("2"));
        EXPECT_FALSE(model.getSignalShape(kPort, index).has_value()) << index;
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getSignalShape(kPort, 0), QStringLiteral("0"));
    EXPECT_EQ(model.getSignalShape(kPort, 2), QStringLiteral("0"));
}

TEST_F(Gen2StoreTest, ValveDefaultsAndSetters) {
    EXPECT_FALSE(model.getSelectedValveType(kPort).has_value());
    EXPECT_EQ(model.getValveStates(kPort), (std::vector<bool>{false, false}));
    EXPECT_EQ(changed.count(), 0);

    model.setSelectedValveType(kPort, QStringLiteral("Bistable Valve"));
    model.setValveState(kPort, 1, true);
    model.updateValveState(kPort, 0, true);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(model.getSelectedValveType(kPort), QStringLiteral("Bistable Valve"));
    EXPECT_EQ(model.getValveStates(kPort), (std::vector<bool>{true, true}));

    model.updateValveState(kPort, 0, false);
    EXPECT_EQ(model.getValveStates(kPort), (std::vector<bool>{false, true}));
    EXPECT_EQ(model.getValveStates(kOther), (std::vector<bool>{false, false}));
}

TEST_F(Gen2StoreTest, ValveStateBeyondTheTwoValvesChangesNothing) {
    model.setValveState(kPort, 2, true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(model.getValveStates(kPort), (std::vector<bool>{false, false}));
}

TEST_F(Gen2StoreTest, CheckboxStatesOfUnknownPortAreNotCreatedByReading) {
    EXPECT_TRUE(model.getCheckboxStatesForPort(kPort).empty());
    EXPECT_FALSE(model.getCheckboxState(kPort, QStringLiteral("Pressure")));
    EXPECT_TRUE(model.getActiveSensors(kPort).isEmpty());

    model.setCheckboxState(kPort, QStringLiteral("Pressure"), true);
    model.setCheckboxState(kPort, QStringLiteral("VOC"), false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(model.getCheckboxState(kPort, QStringLiteral("Pressure")));
    EXPECT_FALSE(model.getCheckboxState(kPort, QStringLiteral("VOC")));
    EXPECT_FALSE(model.getCheckboxState(kPort, QStringLiteral("CO2")));
    EXPECT_EQ(model.getCheckboxStatesForPort(kPort).keys(),
              (std::vector<QString>{QStringLiteral("Pressure"), QStringLiteral("VOC")}));
    EXPECT_FALSE(model.getCheckboxState(kOther, QStringLiteral("Pressure")));
}

TEST_F(Gen2StoreTest, FlowControlGettersGiveDefaultsWithoutStoringThem) {
    EXPECT_FALSE(model.getSelectedFlowControlType(kPort).has_value());
    EXPECT_EQ(model.getTargetFlowRate(kPort), 0);
    EXPECT_FALSE(model.getDosingState(kPort));
    EXPECT_DOUBLE_EQ(model.getPidKp(kPort), 1.0);
    EXPECT_DOUBLE_EQ(model.getPidKi(kPort), 0.1);
    EXPECT_DOUBLE_EQ(model.getPidKd(kPort), 0.0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen2StoreTest, FlowControlSettersStorePerPortAndNotifyEach) {
    model.setSelectedFlowControlType(kPort, QStringLiteral("Low Flow Control"));
    model.setTargetFlowRate(kPort, 42);
    model.setDosingState(kPort, true);
    model.setPidKp(kPort, 2.5);
    model.setPidKi(kPort, 0.5);
    model.setPidKd(kPort, 0.25);
    EXPECT_EQ(changed.count(), 6);

    EXPECT_EQ(model.getSelectedFlowControlType(kPort), QStringLiteral("Low Flow Control"));
    EXPECT_EQ(model.getTargetFlowRate(kPort), 42);
    EXPECT_TRUE(model.getDosingState(kPort));
    EXPECT_DOUBLE_EQ(model.getPidKp(kPort), 2.5);
    EXPECT_DOUBLE_EQ(model.getPidKi(kPort), 0.5);
    EXPECT_DOUBLE_EQ(model.getPidKd(kPort), 0.25);

    EXPECT_DOUBLE_EQ(model.getPidKi(kOther), 0.1);
    EXPECT_EQ(model.getTargetFlowRate(kOther), 0);

    // A stored zero is a value, not an absence that falls back to the default.
    model.setPidKp(kPort, 0.0);
    EXPECT_DOUBLE_EQ(model.getPidKp(kPort), 0.0);
}

TEST_F(Gen2StoreTest, LockedChannelsArePerPort) {
    model.lockChannel(kPort, 1);
    model.lockChannel(kPort, 2);
    EXPECT_EQ(model.inUseChannels(kPort), (QSet<int>{1, 2}));
    EXPECT_TRUE(model.inUseChannels(kOther).isEmpty());
    model.unlockChannel(kPort, 1);
    model.unlockChannel(kOther, 1);
    EXPECT_EQ(model.inUseChannels(kPort), (QSet<int>{2}));
    EXPECT_EQ(changed.count(), 3) << "a port without a board changes nothing";
}

}  // namespace
}  // namespace pravik
