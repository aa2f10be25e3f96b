/*
 * Checks how a generation-3 board keeps its channels, valve sockets, closed-loop settings and
 * finished doses, all keyed by a Location. The fixture opens one port and feeds it a version line
 * with a complete inventory block, which gives the board the locations the tests use. Partial
 * updates go in as structs with just some fields set, and reads merge them with defaults. Direct
 * stores are silent here, whereas a dose report from the board and the clearing of a dose emit
 * changed, so the signal count is part of what is checked.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/board_access.h"
#include "support/quiet_backend.h"

// Named after the file: test files are compiled in bundles (tests/CMakeLists.txt).
namespace pravik::gen3_store_test {
namespace {

using testing::boardOf;

const QString kPort = QStringLiteral("COM3");

// A generation-3 board is open on kPort; COM4 has none.
class Gen3StoreTest : public ::testing::Test {
  protected:
    // The inventory names two extension boards with two channels each, giving the locations SC11,
    // SC12, SC21 and SC22. The dose tests send tagged lines for these, so trimming the block would
    // make their data refer to channels the board does not have.
    Gen3StoreTest() {
        model.initPort(kPort);
        model.handleReceivedBytes(kPort,
                                  "Tessaro v3.2\r\nOK: EXTs=2\r\nBase: Drivers=H, Sensors=n\r\n"
                                  "SC1 Drivers=H|H,Sensors=n|n\r\nSC2 Drivers=H|H,Sensors=n|n\r\n"
                                  "OK: END\r\n");
        // Identification and inventory may already have emitted signals; the counts below start
        // after them.
        changed.clear();
    }
    Gen3Board& gen3() { return testing::gen3Of(model, kPort); }

    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};
};

TEST_F(Gen3StoreTest, ReadingAChannelGivesItsDefaultsAndStoresNothing) {
    // The second argument is the voltage to report when nothing is stored; frequency, shape and
    // the on flag have fixed defaults.
    const Gen3ChannelState first = gen3().channelOr(Location(QStringLiteral("P2")), 250.0);
    EXPECT_DOUBLE_EQ(first.voltage, 250.0);
    EXPECT_DOUBLE_EQ(first.frequency, 100.0);
    EXPECT_EQ(first.signalShape, SignalShape::sine);
    EXPECT_FALSE(first.on);
    EXPECT_FALSE(gen3().channel(Location(QStringLiteral("P2"))).has_value());
    // Asking again with another fallback gives 150, not 250, which proves that the first read
    // stored nothing.
    EXPECT_DOUBLE_EQ(gen3().channelOr(Location(QStringLiteral("P2")), 150.0).voltage, 150.0);
    EXPECT_EQ(model.find(QStringLiteral("COM4")), nullptr);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, UpdateOfNewChannelFillsTheRestWithZeros) {
    // Once a channel has an entry, the fallback no longer applies: the voltage reads 0.0 although
    // 250 is passed below. A caller that stores one field first must supply the others too if it
    // wants the defaults.
    gen3().storeChannel(Location(QStringLiteral("SC21P")), {.on = true});
    ASSERT_TRUE(gen3().channel(Location(QStringLiteral("SC21P"))).has_value());
    const Gen3ChannelState state = gen3().channelOr(Location(QStringLiteral("SC21P")), 250.0);
    EXPECT_DOUBLE_EQ(state.voltage, 0.0);
    EXPECT_DOUBLE_EQ(state.frequency, 0.0);
    EXPECT_EQ(state.signalShape, SignalShape::sine);
    EXPECT_TRUE(state.on);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, UpdateOfExistingChannelChangesOnlyTheGivenFields) {
    gen3().storeChannel(Location(QStringLiteral("P3")), {.voltage = 200.0});
    // The second update carries no voltage, so the 200 from the first one stays. An unset field
    // means "leave as it is", not "reset".
    gen3().storeChannel(Location(QStringLiteral("P3")),
                        {.frequency = 800.0, .signalShape = SignalShape::rectLike});
    const Gen3ChannelState state = gen3().channelOr(Location(QStringLiteral("P3")), 0.0);
    EXPECT_DOUBLE_EQ(state.voltage, 200.0);
    EXPECT_DOUBLE_EQ(state.frequency, 800.0);
    EXPECT_EQ(state.signalShape, SignalShape::rectLike);
    EXPECT_FALSE(state.on);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, ValveSocketDefaultsAndPartialUpdates) {
    const Gen3ValveSocketState fresh = gen3().socket(Location(QStringLiteral("SW12")));
    EXPECT_EQ(fresh.configuredAs, ValveDriverType::none);
    EXPECT_FALSE(fresh.monoA);
    EXPECT_FALSE(fresh.monoB);
    EXPECT_FALSE(fresh.biOpen);

    // A field left out of a socket's first update takes its default, so monoA stays false while
    // monoB is set.
    gen3().storeSocket(Location(QStringLiteral("SW12")),
                       {.configuredAs = ValveDriverType::monostable, .monoB = true});
    // A store to SW13 between the write and the read of SW12 shows that the sockets do not share
    // state.
    gen3().storeSocket(Location(QStringLiteral("SW13")), {.biOpen = true});
    const Gen3ValveSocketState updated = gen3().socket(Location(QStringLiteral("SW12")));
    EXPECT_EQ(updated.configuredAs, ValveDriverType::monostable);
    EXPECT_FALSE(updated.monoA);
    EXPECT_TRUE(updated.monoB);
    EXPECT_FALSE(updated.biOpen);

    const Gen3ValveSocketState other = gen3().socket(Location(QStringLiteral("SW13")));
    EXPECT_EQ(other.configuredAs, ValveDriverType::none);
    EXPECT_TRUE(other.biOpen);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, RegulationDefaultsAndPartialUpdates) {
    const Gen3ClosedLoopState fresh = gen3().control(Location(QStringLiteral("SC12")));
    EXPECT_EQ(fresh.type, ControlType::none);
    EXPECT_DOUBLE_EQ(fresh.target, 0.0);
    EXPECT_DOUBLE_EQ(fresh.kp, 0.0);
    EXPECT_DOUBLE_EQ(fresh.ki, 0.06);
    EXPECT_DOUBLE_EQ(fresh.kd, 0.0);
    EXPECT_EQ(fresh.hysteresis, 5);
    EXPECT_FALSE(fresh.enabled);

    // Unlike a new pump channel, a new regulation entry keeps its non-zero defaults: ki stays 0.06
    // although it was not given, while hysteresis goes from 5 to the given 10.
    gen3().storeControl(Location(), {.type = ControlType::staticPressure, .hysteresis = 10});
    const Gen3ClosedLoopState base = gen3().control(Location());
    EXPECT_EQ(base.type, ControlType::staticPressure);
    EXPECT_EQ(base.hysteresis, 10);
    EXPECT_DOUBLE_EQ(base.ki, 0.06);
    EXPECT_FALSE(base.enabled);
    // The base board's empty identifier is its own key, not shared with any extension channel.
    EXPECT_EQ(gen3().control(Location(QStringLiteral("SC12"))).type, ControlType::none);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen3StoreTest, DoseDoneStoresVolumeDisablesRegulationAndClearNotifiesOnce) {
    gen3().storeControl(Location(QStringLiteral("SC21")),
                        {.type = ControlType::volumeDosing, .enabled = true});
    // The tag SC2C1 on the wire is the location SC21 in the store. The line records the volume and
    // switches the regulation off, yet it emits one signal; the chosen type stays.
    boardOf(model, kPort).receive("SC2C1 DOSE_DONE=250\r\n");
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(gen3().doseDone(Location(QStringLiteral("SC21"))), 250);
    EXPECT_FALSE(gen3().control(Location(QStringLiteral("SC21"))).enabled);
    EXPECT_EQ(gen3().control(Location(QStringLiteral("SC21"))).type, ControlType::volumeDosing);

    gen3().clearDoseDone(Location(QStringLiteral("SC21")));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(gen3().doseDone(Location(QStringLiteral("SC21"))).has_value());

    // Nothing is left to clear the second time, so no signal follows and the count stays at 2.
    gen3().clearDoseDone(Location(QStringLiteral("SC21")));
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Gen3StoreTest, DoseDoneVolumesAreKeptPerPortAndChannel) {
    boardOf(model, kPort).receive("SC2C1 DOSE_DONE=250\r\n");
    // A later dose on the same channel replaces the earlier one: 250 becomes 300, they are not
    // added up.
    boardOf(model, kPort).receive("SC2C1 DOSE_DONE=300\r\n");
    boardOf(model, kPort).receive("SC1C2 DOSE_DONE=40\r\n");
    EXPECT_EQ(gen3().doseDone(Location(QStringLiteral("SC21"))), 300);
    EXPECT_FALSE(gen3().doseDone(Location()));

    gen3().clearDoseDone(Location(QStringLiteral("SC21")));
    EXPECT_EQ(gen3().doseDone(Location(QStringLiteral("SC12"))), 40);
    // Three dose lines and one clear make four signals.
    EXPECT_EQ(changed.count(), 4);
    // COM4 was not opened with initPort, so bytes arriving for it must not bring a board into
    // being.
    model.handleReceivedBytes(QStringLiteral("COM4"), "SC1C2 DOSE_DONE=40\r\n");
    EXPECT_EQ(model.find(QStringLiteral("COM4")), nullptr) << "no board, no dose";
}

}  // namespace
}  // namespace pravik::gen3_store_test
