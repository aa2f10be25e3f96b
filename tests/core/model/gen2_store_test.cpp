#include <gtest/gtest.h>

#include <QSignalSpy>

#include <vector>

#include "model/device_model.h"

namespace pravik {
namespace {

const QString kPort = QStringLiteral("COM3");
const QString kOther = QStringLiteral("COM4");

class Gen2StoreTest : public ::testing::Test {
  protected:
    DeviceModel model;
    QSignalSpy changed{&model, &DeviceModel::changed};
};

TEST_F(Gen2StoreTest, ReadingPumpParametersCreatesDefaultsWithoutNotifying) {
    EXPECT_FALSE(model.hasDeviceParameters(kPort));
    EXPECT_DOUBLE_EQ(model.getVoltage(kPort, 0), 250.0);
    EXPECT_TRUE(model.hasDeviceParameters(kPort));

    const DeviceParameters& params = model.deviceParameters(kPort);
    EXPECT_EQ(params.voltages, (std::vector<double>{250.0, 250.0, 250.0, 250.0, 150.0, 250.0}));
    EXPECT_EQ(params.frequencies, (std::vector<double>{100.0, 100.0, 100.0}));
    EXPECT_EQ(params.states, std::vector<bool>(6, false));
    // Signal shapes have their own initialiser; the pump getters leave them absent.
    EXPECT_FALSE(params.signalShapes.has_value());
    EXPECT_DOUBLE_EQ(model.getVoltage(kPort, 4), 150.0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen2StoreTest, InitialisingKeepsListsAlreadyPresent) {
    model.deviceParameters(kPort).voltages = std::vector<double>{1, 2, 3, 4, 5, 6};
    model.initializeDeviceParameters(kPort);
    const DeviceParameters& params = model.deviceParameters(kPort);
    EXPECT_EQ(params.voltages, (std::vector<double>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(params.frequencies, (std::vector<double>{100.0, 100.0, 100.0}));
    EXPECT_EQ(params.states, std::vector<bool>(6, false));

    model.initializeSignalShapes(kOther);
    EXPECT_TRUE(model.hasDeviceParameters(kOther));
    EXPECT_FALSE(model.deviceParameters(kOther).voltages.has_value());
    EXPECT_EQ(model.deviceParameters(kOther).signalShapes, QStringList({"0", "0", "0"}));
    EXPECT_EQ(changed.count(), 0);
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
    EXPECT_EQ(model.deviceParameters(kPort).signalShapes, QStringList({"0", "3", "0"}));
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
    EXPECT_EQ(changed.count(), 4);
}

}  // namespace
}  // namespace pravik
