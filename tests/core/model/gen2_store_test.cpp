/*
 * Checks how a generation-2 board's settings are read, stored and announced on a per-port basis.
 * The fixture opens two ports and feeds both the same version banner, then the tests write through
 * the board of kPort and read back through both boards. Two things are watched together: the value
 * a getter returns and the number of changed signals the model has emitted since the fixture
 * cleared the spy. Reads have to leave that count at zero, while accepted stores raise it.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include <functional>
#include <vector>

#include "model/device_model.h"
#include "platform/clock.h"
#include "support/board_access.h"
#include "support/quiet_backend.h"

namespace pravik {
namespace {

using testing::boardOf;

const QString kPort = QStringLiteral("COM3");
const QString kOther = QStringLiteral("COM4");

// Generation-2 boards are open on kPort and kOther; the tests change kPort's and expect kOther's
// to stay as it was.
class Gen2StoreTest : public ::testing::Test {
  protected:
    // The banner line is what turns an opened port into a generation-2 board, so it has to follow
    // initPort and come before the first gen2() call.
    Gen2StoreTest() {
        for (const QString& port : {kPort, kOther}) {
            model.initPort(port);
            model.handleReceivedBytes(port, "Tessaro v2.7\r\n");
        }
        // Drops whatever the setup itself emitted, so the tests can compare changed.count() with
        // exact numbers starting from zero.
        changed.clear();
    }
    Gen2Board& gen2(const QString& port = kPort) { return testing::gen2Of(model, port); }

    // Members are built top to bottom and destroyed in reverse. The virtual clock therefore exists
    // before the model and outlives it, and the spy is attached to a model that is already built.
    // Keep this order.
    ScopedVirtualClock time;
    DeviceModel model{std::make_unique<testing::QuietBackend>()};
    QSignalSpy changed{&model, &DeviceModel::changed};
};

TEST_F(Gen2StoreTest, ReadingCreatesNothing) {
    for (const QString& port : {kPort, kOther}) {
        EXPECT_DOUBLE_EQ(gen2(port).amplitude(0), 250.0);
        // Channel 4 has its own default of 150, whereas the other channels start at 250.
        EXPECT_DOUBLE_EQ(gen2(port).amplitude(4), 150.0);
        EXPECT_DOUBLE_EQ(gen2(port).frequency(2), 100.0);
        EXPECT_FALSE(gen2(port).pumpOn(5));
        EXPECT_EQ(gen2(port).signalShape(1), SignalShape::sine);
        // Valid channels are 0 to 5, so 6 is the first index past the end; it reads as 0.0, not as
        // the 250 default.
        EXPECT_FALSE(gen2(port).amplitude(6) != 0.0) << "outside the board reads as nothing";
        EXPECT_FALSE(gen2(port).hasPumpParameters());
    }
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen2StoreTest, AStoredListKeepsTheOthersAtTheirDefaults) {
    // Storing one channel brings whole lists into being: voltages become 250, 12, 250, 250, 150,
    // 250, and the frequencies, states and shapes are filled with their defaults. It still counts
    // as one change.
    gen2().storeAmplitude(1, 12.0);
    EXPECT_TRUE(gen2().hasPumpParameters());
    const DeviceParameters params = gen2().pumpParameters();
    EXPECT_EQ(params.voltages, (std::vector<double>{250.0, 12.0, 250.0, 250.0, 150.0, 250.0}));
    EXPECT_EQ(params.frequencies, (std::vector<double>{100.0, 100.0, 100.0}));
    EXPECT_EQ(params.states, std::vector<bool>(6, false));
    EXPECT_EQ(params.signalShapes, std::vector<SignalShape>(3, SignalShape::sine));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Gen2StoreTest, PumpSettersStorePerPortAndNotifyEach) {
    // Three stores to three different lists give three signals; nothing is merged or deferred.
    gen2().storeFrequency(2, 400.0);
    gen2().storeAmplitude(5, 120.5);
    gen2().storePumpOn(3, true);
    EXPECT_EQ(changed.count(), 3);

    EXPECT_DOUBLE_EQ(gen2().frequency(2), 400.0);
    // The neighbouring index shows that a store touches its own element and leaves the rest of the
    // list at the defaults.
    EXPECT_DOUBLE_EQ(gen2().frequency(0), 100.0);
    EXPECT_DOUBLE_EQ(gen2().amplitude(5), 120.5);
    EXPECT_DOUBLE_EQ(gen2().amplitude(4), 150.0);
    EXPECT_TRUE(gen2().pumpOn(3));
    EXPECT_FALSE(gen2().pumpOn(2));

    EXPECT_DOUBLE_EQ(gen2(kOther).frequency(2), 100.0);
    EXPECT_DOUBLE_EQ(gen2(kOther).amplitude(5), 250.0);
    EXPECT_FALSE(gen2(kOther).pumpOn(3));
}

TEST_F(Gen2StoreTest, SignalShapeIndexIsGuarded) {
    EXPECT_EQ(gen2().signalShape(1), SignalShape::sine);
    // The enum value 3 is rect, which the read below relies on. Changing the numbering of
    // SignalShape would break this expectation.
    gen2().storeSignalShape(1, static_cast<SignalShape>(3));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(gen2().signalShape(1), SignalShape::rect);

    // Shapes have indices 0 to 2, so 3 and -1 lie just outside on either side. The store is
    // ignored without a signal, and the read returns an empty optional instead of a default shape.
    for (int index : {3, -1}) {
        gen2().storeSignalShape(index, static_cast<SignalShape>(2));
        EXPECT_FALSE(gen2().signalShape(index).has_value()) << index;
    }
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(gen2().signalShape(0), SignalShape::sine);
    EXPECT_EQ(gen2().signalShape(2), SignalShape::sine);
}

TEST_F(Gen2StoreTest, ValveDefaultsAndSetters) {
    EXPECT_EQ(gen2().valveType(), ValveDriverType::none);
    EXPECT_EQ(gen2().valveStates(), (std::vector<bool>{false, false}));
    EXPECT_EQ(changed.count(), 0);

    gen2().setValveType(ValveDriverType::bistable);
    // The valves are set in reverse order to show that the index, not the order of calls, picks
    // the element.
    gen2().storeValveState(1, true);
    gen2().storeValveState(0, true);
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(gen2().valveType(), ValveDriverType::bistable);
    EXPECT_EQ(gen2().valveStates(), (std::vector<bool>{true, true}));

    gen2().storeValveState(0, false);
    EXPECT_EQ(gen2().valveStates(), (std::vector<bool>{false, true}));
    EXPECT_EQ(gen2(kOther).valveStates(), (std::vector<bool>{false, false}));
}

TEST_F(Gen2StoreTest, ValveStateBeyondTheTwoValvesChangesNothing) {
    // Two valves mean indices 0 and 1. Index 2 must neither lengthen the list nor emit a signal.
    gen2().storeValveState(2, true);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(gen2().valveStates(), (std::vector<bool>{false, false}));
}

TEST_F(Gen2StoreTest, CheckboxStatesOfUnknownPortAreNotCreatedByReading) {
    // Looks at the stored map directly, because sensorOn() returns false both for a missing entry
    // and for one stored as false.
    EXPECT_TRUE(boardOf(model, kPort).gen2State().sensorSelected.empty());
    EXPECT_FALSE(gen2().sensorOn(Gen2Sensor::pressure));
    EXPECT_TRUE(gen2().activeSensors().empty());

    gen2().storeSensorOn(Gen2Sensor::pressure, true);
    // Storing false still makes an entry and a signal. That is why voc appears among the keys
    // below, while co2, which was merely read, does not.
    gen2().storeSensorOn(Gen2Sensor::voc, false);
    EXPECT_EQ(changed.count(), 2);
    EXPECT_TRUE(gen2().sensorOn(Gen2Sensor::pressure));
    EXPECT_FALSE(gen2().sensorOn(Gen2Sensor::voc));
    EXPECT_FALSE(gen2().sensorOn(Gen2Sensor::co2));
    EXPECT_EQ(boardOf(model, kPort).gen2State().sensorSelected.keys(),
              (std::vector<Gen2Sensor>{Gen2Sensor::pressure, Gen2Sensor::voc}));
    EXPECT_FALSE(gen2(kOther).sensorOn(Gen2Sensor::pressure));
}

TEST_F(Gen2StoreTest, FlowControlGettersGiveDefaultsWithoutStoringThem) {
    EXPECT_FALSE(gen2().flowControl().type.has_value());
    EXPECT_EQ(gen2().flowControl().target, 0);
    EXPECT_FALSE(gen2().flowControl().running);
    EXPECT_DOUBLE_EQ(gen2().flowControl().kp, 1.0);
    EXPECT_DOUBLE_EQ(gen2().flowControl().ki, 0.1);
    EXPECT_DOUBLE_EQ(gen2().flowControl().kd, 0.0);
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(Gen2StoreTest, FlowControlOperationsStorePerPortAndNotify) {
    // Compares the count before and after the operation, so it demands at least one signal and
    // tolerates several.
    const auto tells = [&](const std::function<void()>& operation) {
        const auto before = changed.count();
        operation();
        return changed.count() > before;
    };
    EXPECT_TRUE(tells([&] { gen2().setFlowControlTarget(42); }));
    EXPECT_TRUE(tells([&] { gen2().switchFlowControl(true); }));
    EXPECT_TRUE(tells([&] { gen2().setFlowControlGains(2.5, 0.5, 0.25); }));

    EXPECT_EQ(gen2().flowControl().target, 42);
    EXPECT_TRUE(gen2().flowControl().running);
    EXPECT_DOUBLE_EQ(gen2().flowControl().kp, 2.5);
    EXPECT_DOUBLE_EQ(gen2().flowControl().ki, 0.5);
    EXPECT_DOUBLE_EQ(gen2().flowControl().kd, 0.25);

    EXPECT_DOUBLE_EQ(gen2(kOther).flowControl().ki, 0.1);
    EXPECT_EQ(gen2(kOther).flowControl().target, 0);

    // A zero is a value, not an absence that falls back to the default.
    gen2().setFlowControlGains(0.0, 0.5, 0.25);
    EXPECT_DOUBLE_EQ(gen2().flowControl().kp, 0.0);
}

// A type that regulates on a sensor takes its driver slot once the board was told the type;
// none gives every slot back. Another board's slots are its own.
TEST_F(Gen2StoreTest, AFlowControlTypeReservesItsDriverSlotOnItsOwnBoard) {
    // The type is visible at once, but the slot is taken after kFlowControlTypeDelay has passed on
    // the virtual clock. Without the advance the reserved set would not yet be due.
    gen2().chooseFlowControlType(ControlType::lowFlow);
    EXPECT_EQ(gen2().flowControl().type, ControlType::lowFlow);
    time.clock.advance(Gen2Board::kFlowControlTypeDelay);
    EXPECT_EQ(gen2().flowControl().reservedSlots,
              (QSet<int>{flowControlType(ControlType::lowFlow).reservedSlot}));
    EXPECT_TRUE(gen2(kOther).flowControl().reservedSlots.isEmpty());
    // Releasing needs no advance: the set is empty as soon as the call returns.
    gen2().chooseFlowControlType(ControlType::none);
    EXPECT_TRUE(gen2().flowControl().reservedSlots.isEmpty());
}

}  // namespace
}  // namespace pravik
