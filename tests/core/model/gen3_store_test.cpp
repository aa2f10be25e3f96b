#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/quiet_backend.h"

namespace pravik {
namespace {

const QString kPort = QStringLiteral("COM3");

// A generation-3 board is open on kPort; COM4 has none.
class Gen3StoreTest : public ::testing::Test {
  protected:
    Gen3StoreTest() {
        model.initPort(kPort);
        model.handleReceivedBytes(kPort,
                                  "Tessaro v3.2\r\nOK: EXTs=2\r\nBase: Drivers=H, Sensors=n\r\n"
                                  "SC1 Drivers=H|H,Sensors=n|n\r\nSC2 Drivers=H|H,Sensors=n|n\r\n"
                                  "OK: END\r\n");
        changed.clear();
    }
    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};
};

TEST_F(Gen3StoreTest, ReadingAChannelGivesItsDefaultsAndStoresNothing) {
    const Gen3ChannelState first = model.getGen3ChannelState(kPort, QStringLiteral("P2"), 250.0);
    EXPECT_DOUBLE_EQ(first.voltage, 250.0);
    EXPECT_DOUBLE_EQ(first.frequency, 100.0);
    EXPECT_EQ(first.signalShape, QStringLiteral("0"));
    EXPECT_FALSE(first.on);
    EXPECT_FALSE(model.hasGen3ChannelState(kPort, QStringLiteral("P2")));
    EXPECT_DOUBLE_EQ(model.getGen3ChannelState(kPort, QStringLiteral("P2"), 150.0).voltage, 150.0);
    EXPECT_DOUBLE_EQ(
        model.getGen3ChannelState(QStringLiteral("COM4"), QStringLiteral("P2"), 9.0).voltage, 9.0);
    EXPECT_EQ(model.find(QStringLiteral("COM4")), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, UpdateOfNewChannelFillsTheRestWithZeros) {
    model.updateGen3ChannelState(kPort, QStringLiteral("SC21P"), {.on = true});
    ASSERT_TRUE(model.hasGen3ChannelState(kPort, QStringLiteral("SC21P")));
    const Gen3ChannelState state = model.getGen3ChannelState(kPort, QStringLiteral("SC21P"), 250.0);
    EXPECT_DOUBLE_EQ(state.voltage, 0.0);
    EXPECT_DOUBLE_EQ(state.frequency, 0.0);
    EXPECT_EQ(state.signalShape, QStringLiteral("0"));
    EXPECT_TRUE(state.on);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, UpdateOfExistingChannelChangesOnlyTheGivenFields) {
    model.updateGen3ChannelState(kPort, QStringLiteral("P3"), {.voltage = 200.0});
    model.updateGen3ChannelState(kPort, QStringLiteral("P3"),
                                 {.frequency = 800.0, .signalShape = QStringLiteral("2")});
    const Gen3ChannelState state = model.getGen3ChannelState(kPort, QStringLiteral("P3"), 0.0);
    EXPECT_DOUBLE_EQ(state.voltage, 200.0);
    EXPECT_DOUBLE_EQ(state.frequency, 800.0);
    EXPECT_EQ(state.signalShape, QStringLiteral("2"));
    EXPECT_FALSE(state.on);
    model.clearGen3ChannelStates(kPort);
    EXPECT_FALSE(model.hasGen3ChannelState(kPort, QStringLiteral("P3")));
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, ValveSocketDefaultsAndPartialUpdates) {
    const Gen3ValveSocketState fresh = model.getGen3ValveSocketState(kPort, QStringLiteral("SW12"));
    EXPECT_EQ(fresh.configuredAs, ValveDriverType::none);
    EXPECT_FALSE(fresh.monoA);
    EXPECT_FALSE(fresh.monoB);
    EXPECT_FALSE(fresh.biOpen);

    model.updateGen3ValveSocketState(kPort, QStringLiteral("SW12"),
                                     {.configuredAs = ValveDriverType::monostable, .monoB = true});
    model.updateGen3ValveSocketState(kPort, QStringLiteral("SW13"), {.biOpen = true});
    const Gen3ValveSocketState updated =
        model.getGen3ValveSocketState(kPort, QStringLiteral("SW12"));
    EXPECT_EQ(updated.configuredAs, ValveDriverType::monostable);
    EXPECT_FALSE(updated.monoA);
    EXPECT_TRUE(updated.monoB);
    EXPECT_FALSE(updated.biOpen);

    const Gen3ValveSocketState other = model.getGen3ValveSocketState(kPort, QStringLiteral("SW13"));
    EXPECT_EQ(other.configuredAs, ValveDriverType::none);
    EXPECT_TRUE(other.biOpen);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, RegulationDefaultsAndPartialUpdates) {
    const Gen3RegulanePlusState fresh =
        model.getGen3RegulanePlusState(kPort, QStringLiteral("SC12"));
    EXPECT_EQ(fresh.type, 0);
    EXPECT_DOUBLE_EQ(fresh.target, 0.0);
    EXPECT_DOUBLE_EQ(fresh.kp, 0.0);
    EXPECT_DOUBLE_EQ(fresh.ki, 0.06);
    EXPECT_DOUBLE_EQ(fresh.kd, 0.0);
    EXPECT_EQ(fresh.hysteresis, 5);
    EXPECT_FALSE(fresh.enabled);

    model.updateGen3RegulanePlusState(kPort, QString(), {.type = 6, .hysteresis = 10});
    const Gen3RegulanePlusState base = model.getGen3RegulanePlusState(kPort, QString());
    EXPECT_EQ(base.type, 6);
    EXPECT_EQ(base.hysteresis, 10);
    EXPECT_DOUBLE_EQ(base.ki, 0.06);
    EXPECT_FALSE(base.enabled);
    // The base board's empty identifier is its own key, not shared with any extension channel.
    EXPECT_EQ(model.getGen3RegulanePlusState(kPort, QStringLiteral("SC12")).type, 0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, DoseDoneStoresVolumeDisablesRegulationAndClearNotifiesOnce) {
    model.updateGen3RegulanePlusState(kPort, QStringLiteral("SC21"), {.type = 4, .enabled = true});
    ASSERT_TRUE(model.handleGen3DoseDoneLine(kPort, "SC2C1 DOSE_DONE=250"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(model.getGen3DoseDoneVolume(kPort, QStringLiteral("SC21")), 250);
    EXPECT_FALSE(model.getGen3RegulanePlusState(kPort, QStringLiteral("SC21")).enabled);
    EXPECT_EQ(model.getGen3RegulanePlusState(kPort, QStringLiteral("SC21")).type, 4);

    model.clearGen3DoseDone(kPort, QStringLiteral("SC21"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(model.getGen3DoseDoneVolume(kPort, QStringLiteral("SC21")).has_value());

    model.clearGen3DoseDone(kPort, QStringLiteral("SC21"));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Gen3StoreTest, DoseDoneVolumesAreKeptPerPortAndChannel) {
    ASSERT_TRUE(model.handleGen3DoseDoneLine(kPort, "SC2C1 DOSE_DONE=250"));
    ASSERT_TRUE(model.handleGen3DoseDoneLine(kPort, "SC2C1 DOSE_DONE=300"));
    ASSERT_TRUE(model.handleGen3DoseDoneLine(kPort, "SC1C2 DOSE_DONE=40"));
    EXPECT_EQ(model.getGen3DoseDoneVolume(kPort, QStringLiteral("SC21")), 300);
    EXPECT_FALSE(model.getGen3DoseDoneVolume(QStringLiteral("COM4"), QStringLiteral("SC21")));
    EXPECT_FALSE(model.getGen3DoseDoneVolume(kPort, QString()));

    model.clearGen3DoseDone(kPort, QStringLiteral("SC21"));
    model.clearGen3DoseDone(QStringLiteral("COM4"), QStringLiteral("SC12"));
    EXPECT_EQ(model.getGen3DoseDoneVolume(kPort, QStringLiteral("SC12")), 40);
    EXPECT_EQ(changed.count(), 4);
    EXPECT_FALSE(model.handleGen3DoseDoneLine(QStringLiteral("COM4"), "SC1C2 DOSE_DONE=40"))
        << "no board, no dose";
}

}  // namespace
}  // namespace pravik
