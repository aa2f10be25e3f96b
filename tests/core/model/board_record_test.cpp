/*
 * Checks how long the model's record of a board lives and that it stays in step with what the
 * board is sent. The tests feed bytes in with receive, act on the Gen2Board or Gen3Board behind a
 * port, and compare its state with the commands the pseudo-terminal took in. Closing a port takes
 * the board out of the model at once, while the object itself is deleted later from the event
 * loop, and the next connection gets a new one. Commands leave through a timed queue, so they have
 * to be let out and pumped before they are compared.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include "support/connected_model.h"

namespace pravik {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::PtyBoard;

class BoardRecordTest : public ::testing::Test, public ConnectedModelFixture {};

constexpr char kInventory[] =
    "OK: EXTs=2\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "SC1 Drivers=H|n,Sensors=p|n\r\n"
    "SW1 Sockets=1|0\r\n"
    "OK: END\r\n";

// The first half only fills the record, with ASSERTs showing that there is something to lose; the
// second half closes the port, connects again and expects defaults. Neither connection receives an
// ID line, which is what declared_setup_test.cpp brings a setup back by, so nothing may be
// restored here.
TEST_F(BoardRecordTest, AReconnectStartsFromACleanRecordAndIdentifiesNormally) {
    PtyBoard board;
    const QString port = board.path();
    ASSERT_TRUE(connect(board));

    // Touch every kind of state the model keeps for a board: first as the generation-2 board the
    // port starts out as, then as the generation-3 board it turns into.
    receive(port, "Tessaro v2.7\r\n");
    Gen2Board& gen2 = gen2Of(model, port);
    gen2.storeAmplitude(0, 120.0);
    gen2.setValveType(ValveDriverType::bistable);
    gen2.chooseFlowControlType(ControlType::lowFlow);
    // The chosen type is held back for this delay, so the clock has to pass it before the choice
    // is complete.
    time.clock.advance(Gen2Board::kFlowControlTypeDelay);
    ASSERT_FALSE(gen2.flowControl().reservedSlots.isEmpty());
    gen2.storeSensorOn(Gen2Sensor::pressure, true);
    receive(port, "V=0.5\r\n");
    ASSERT_NE(gen2.readings(Gen2Sensor::liquidFlow), nullptr);

    // A new version line on the open port turns the board into a generation-3 one with no close in
    // between, so state of both generations piles up during a single connection.
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory);
    ASSERT_TRUE(model.deviceInfoFor(port)->componentsOverview.has_value());
    Gen3Board& gen3 = gen3Of(model, port);
    gen3.setPumpVoltage(Location("P2"), 80.0);
    gen3.configureSocket(Location("SW11"), ValveDriverType::bistable);
    gen3.setControlType(Location("SC11"), static_cast<ControlType>(4));
    gen3.switchSensor(Location("SC11"), SensorType::pressure, true);
    gen3.setSensorCharted(Location("SC11"), SensorType::pressure, true);
    // The V= line that gave the generation-2 board a liquidFlow reading is filed here as flow
    // under the empty Location, and SC1C1 in a line becomes Location SC11.
    receive(port, "V=0.5\r\nSC1C1 p=0.2\r\nSC1C1 DOSE_DONE=40\r\n");
    // An inventory block cut off by the unplug: its capture must not swallow the next version.
    receive(port, "OK: EXTs=1\r\nBase: Drivers=L, Sensors=\r\n");
    ASSERT_NE(gen3.readings(Location("SC11"), SensorType::pressure), nullptr);
    ASSERT_NE(gen3.readings(Location(), SensorType::flow), nullptr);
    ASSERT_TRUE(gen3.doseDone(Location("SC11")));
    // A QPointer turns null when its object is destroyed, so the old board's end can be checked
    // later without touching freed memory.
    QPointer<Board> before = model.find(port);

    model.closePort(port);
    EXPECT_FALSE(model.isPortOpen(port));
    EXPECT_EQ(model.deviceInfoFor(port), nullptr);
    EXPECT_EQ(model.find(port), nullptr);

    ASSERT_TRUE(connect(board));
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory);
    const DeviceInfo* info = model.deviceInfoFor(port);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->componentsOverview.has_value()) << "identified after the cut-off block";
    EXPECT_EQ(before, nullptr) << "the old board went away with its port";

    // The generation-2 state is checked although the board is now generation 3: leftovers from the
    // port's first phase would not show through the generation-3 accessors below.
    const Board& fresh = boardOf(model, port);
    const Gen2State& gen2State = fresh.gen2State();
    EXPECT_FALSE(gen2State.parameters.voltages);
    EXPECT_FALSE(gen2State.valves);
    EXPECT_FALSE(gen2State.flowControl.type);
    EXPECT_TRUE(gen2State.flowControl.inUseChannels.isEmpty());
    EXPECT_TRUE(gen2State.sensorSelected.empty());
    EXPECT_TRUE(testing::boardOf(model, port).readings().empty());
    const Gen3Board& fresh3 = gen3Of(model, port);
    EXPECT_FALSE(fresh3.channel(Location("P2")));
    EXPECT_EQ(fresh3.socket(Location("SW11")).configuredAs, ValveDriverType::none);
    EXPECT_EQ(fresh3.control(Location("SC11")).type, ControlType::none);
    EXPECT_FALSE(fresh3.sensorSelected(Location("SC11"), SensorType::pressure));
    EXPECT_FALSE(fresh3.sensorCharted(Location("SC11"), SensorType::pressure));
    EXPECT_EQ(fresh3.readings(Location("SC11"), SensorType::pressure), nullptr);
    EXPECT_EQ(fresh3.readings(Location(), SensorType::flow), nullptr);
    EXPECT_FALSE(fresh3.doseDone(Location("SC11")));
    // This is the command that configuring SW11 as bistable sent during the first connection, so
    // finding it would mean the old log was carried over.
    EXPECT_FALSE(logged(port, "> SW11T2")) << "the serial log started anew";
}

TEST_F(BoardRecordTest, UserActionsStoreAndSendTogether) {
    PtyBoard board3;
    PtyBoard board2;
    const QString port3 = board3.path();
    const QString port2 = board2.path();
    ASSERT_TRUE(connect(board3));
    ASSERT_TRUE(connect(board2));
    receive(port3, "Tessaro v3.2\r\n");
    receive(port2, "Tessaro v2.7\r\n");
    board3.pump();
    board2.pump();
    // Identification may have sent commands of its own. They are pumped in first, and these counts
    // mark where the commands of the test begin.
    const auto before3 = board3.commands().size();
    const auto before2 = board2.commands().size();
    model.preferences().setDevModeEnabled(
        false);  // the serial log would notify each echoed command
    // The spies start after identification and after the preference change, so they count only the
    // eight calls below.
    QSignalSpy settings(&model, &DeviceModel::boardSettingsChanged);
    QSignalSpy changed(&model, &DeviceModel::changed);

    Gen3Board& gen3 = gen3Of(model, port3);
    gen3.setPumpFrequency(Location("SC12P"), 400.0);
    gen3.switchPump(Location("SC12P"), true);
    gen3.switchSocketValve(Location("SW21"), SocketValve::b, true);
    gen3.setControlGain(Location(), GainTerm::integral, 0.05);
    gen3.switchControl(Location(), true);
    Gen2Board& gen2 = gen2Of(model, port2);
    gen2.setPumpFrequency(1, 250.0);
    gen2.switchPump(4, true);
    gen2.switchValve(1, true);
    // Commands leave one pause apart, so the queues need time to empty before the terminals are
    // read.
    letQueuedCommandsLeave();
    board3.pump();
    board2.pump();

    // Copies the commands after the first `before` ones. The count must come from the same board
    // and must not exceed what it holds now, or the range would start past the end.
    const auto sentSince = [](PtyBoard& board, std::size_t before) {
        return std::vector<std::string>(board.commands().begin() + static_cast<long>(before),
                                        board.commands().end());
    };
    EXPECT_EQ(sentSince(board3, before3),
              (std::vector<std::string>{"SC12PF400", "SC12PON", "SW21BON", "CI0.05", "CON"}));
    // Pumps and valves count from 0 in the calls but from 1 in these switch commands: pump 4 goes
    // out as P5 and valve 1 as V2. The frequency index is sent unchanged, as F1. Switching a pump
    // on sends its voltage, here one that the test never set.
    EXPECT_EQ(sentSince(board2, before2), (std::vector<std::string>{"F1=250", "P5V150", "V2ON"}));
    EXPECT_DOUBLE_EQ(gen3.channelOr(Location("SC12P"), 0).frequency, 400.0);
    EXPECT_TRUE(gen3.channelOr(Location("SC12P"), 0).on);
    EXPECT_TRUE(gen3.socket(Location("SW21")).monoB);
    EXPECT_DOUBLE_EQ(gen3.control(Location()).ki, 0.05);
    EXPECT_TRUE(gen3.control(Location()).enabled);
    EXPECT_DOUBLE_EQ(gen2.frequency(1), 250.0);
    EXPECT_TRUE(gen2.pumpOn(4));
    EXPECT_TRUE(gen2.valveStates()[1]);
    // Five generation-3 calls and three generation-2 calls give one settings signal each, 5 + 3 =
    // 8. Only the three generation-2 calls raise the general signal as well.
    EXPECT_EQ(settings.count(), 8);
    EXPECT_EQ(changed.count(), 3) << "generation-3 records notify only their narrow signal";
}

// Covers the gap between closing a port and deleting its board. A caller may still hold the object
// during that time, and neither using it nor late bytes may send anything or bring the port back
// into the model.
TEST_F(BoardRecordTest, ReadingABoardThatClosedCreatesNothing) {
    PtyBoard board;
    const QString port = board.path();
    ASSERT_TRUE(connect(board));
    receive(port, QByteArray("Tessaro v3.2\r\n") + kInventory + "SC1C1 p=0.2\r\nV=0.5\r\n");
    QPointer<Board> held = model.find(port);
    ASSERT_NE(held, nullptr);
    // Reads in everything that has left so far, so that a command arriving after the close cannot
    // be mistaken for an earlier one.
    board.pump();
    const auto sentBefore = board.commands().size();
    // Cleared before the close, so the check below also covers messages that closing itself might
    // raise about this port.
    snackBars.clear();
    model.closePort(port);

    // A view catching up with the close looks its board up again and finds none.
    EXPECT_EQ(model.find(port), nullptr);
    EXPECT_EQ(model.deviceInfoFor(port), nullptr);
    // A view that still holds the board until the loop runs reads it and clicks on it: the reads
    // see the old board, and what the clicks send goes nowhere and is told to nobody.
    ASSERT_NE(held, nullptr) << "deleted only once control is back in the loop";
    Gen3Board* gen3 = held->gen3();
    ASSERT_NE(gen3, nullptr);
    (void)gen3->channelOr(Location("P2"), 250.0);
    (void)gen3->socket(Location("SW11"));
    (void)gen3->control(Location("SC11"));
    (void)gen3->sensorSelected(Location("SC11"), SensorType::pressure);
    (void)gen3->doseDone(Location("SC11"));
    (void)gen3->readings(Location("SC11"), SensorType::pressure);
    // Unlike the reads above, these two calls would send commands on an open port, so they are
    // what the unchanged command count below puts to the test.
    gen3->setPumpVoltage(Location("P2"), 80.0);
    gen3->switchSensor(Location("SC11"), SensorType::pressure, true);
    // Nor do bytes still on their way for the port.
    model.handleReceivedBytes(port, "Tessaro v3.2\r\nSC1C1 p=0.3\r\nV=0.6\r\n");
    board.pump();
    EXPECT_EQ(board.commands().size(), sentBefore);
    EXPECT_TRUE(snackTexts().filter(port).isEmpty()) << snackTexts().join(", ").toStdString();

    EXPECT_EQ(model.find(port), nullptr);
    EXPECT_TRUE(model.boards().isEmpty());
    EXPECT_TRUE(model.openPorts().isEmpty());
    EXPECT_TRUE(model.identifiedPorts().isEmpty());
    QCoreApplication::processEvents();
    // Qt does not carry out deferred deletions from a processEvents call made outside a running
    // event loop, so they are delivered explicitly. Without this the held pointer would stay set.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(held, nullptr) << "the closed board is gone once control is back in the loop";
    // Asked again after the loop has run, in case the late version line led to a board being made
    // from a queued event.
    EXPECT_EQ(model.find(port), nullptr) << "nothing made it again";
    EXPECT_TRUE(model.boards().isEmpty());
}

}  // namespace
}  // namespace pravik
