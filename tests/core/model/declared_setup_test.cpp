/*
 * Checks that what a user declared for a board comes back when the board does: valve types, ticked
 * and charted sensors, and its name. A helper declares a setup and closes the port; the test then
 * identifies a board again, with the same ID or another, and looks at both the record and the
 * commands sent. The setup is kept by board ID, not by port, and is applied once the board has
 * identified. The record shows it at once, while the commands follow one pause apart. Pumps, open
 * valves and running controls are not restored.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/connected_model.h"
#include "support/log_capture.h"

namespace pravik {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::LogCapture;
using testing::PtyBoard;
using Commands = std::vector<std::string>;

using testing::kChipInventory;
// The same board after its switch and scale extensions were taken off.
constexpr char kBaseOnly[] =
    "OK: EXTs=0\r\n"
    "Base: Drivers=H, Sensors=V\r\n"
    "OK: END\r\n";

// Boards played on pseudo-terminals and on virtual time; a board is the same board when it sends
// the same ID, whichever terminal it comes back on.
class DeclaredSetupTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Sends version, ID and inventory in one go and checks that the inventory was taken. A failed
    // ASSERT leaves only this helper, and the calling test goes on.
    void identify3(PtyBoard& board, const QByteArray& id, const char* inventory = kChipInventory) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), "Tessaro v3.2\r\nID=" + id + "\r\n" + inventory);
        ASSERT_TRUE(model.deviceInfoFor(board.path())->componentsOverview.has_value());
        // Throws away what the terminal has received so far, including commands from an earlier
        // connection of the same PtyBoard. Commands that restore a setup are not lost here, since
        // they leave only when the clock moves on.
        newCommands(board);
    }
    // The generation-2 counterpart, with a driver line instead of an inventory block. It does not
    // check that identification succeeded.
    void identify2(PtyBoard& board, const QByteArray& id) {
        ASSERT_TRUE(connect(board));
        receive(board.path(), "Tessaro v2.7\r\nID=" + id + "\r\nDriver:4HD\r\n");
        newCommands(board);
    }
    // What the board received while time moved on by steps of the command pause.
    Commands sentOver(PtyBoard& board, int pauses) {
        Commands all;
        for (int i = 0; i < pauses; ++i) {
            // Moves one pause at a time and reads after each step, so the commands are collected
            // in the order they left. Asking for more pauses than there are expected commands also
            // reveals surplus ones.
            time.clock.advance(Board::kCommandPause);
            for (auto& command : newCommands(board)) {
                all.push_back(std::move(command));
            }
        }
        return all;
    }
    // A gen-3 board with every kind of declaration and some runtime state, then closed.
    void declareOnGen3AndClose(PtyBoard& board) {
        identify3(board, "B0A4D1");
        Gen3Board& gen3 = gen3Of(model, board.path());
        gen3.configureSocket(Location("SW11"), ValveDriverType::monostable);
        // Runtime state, mixed in on purpose: the open valve, the pump and the control must not
        // come back, while the valve types and sensors around them must.
        gen3.switchSocketValve(Location("SW11"), SocketValve::a, true);
        gen3.configureSocket(Location("SW12"), ValveDriverType::bistable);
        gen3.switchSensor(Location("SC11"), SensorType::pressure, true);
        gen3.setSensorCharted(Location("SC11"), SensorType::pressure, true);
        // Ticked but not charted, so the tests can tell whether the two settings are kept apart.
        gen3.switchSensor(Location(), SensorType::flow, true);
        gen3.setPumpVoltage(Location("P2"), 120.0);
        gen3.switchPump(Location("P2"), true);
        gen3.setControlType(Location("SC11"), ControlType::staticPressure);
        gen3.switchControl(Location("SC11"), true);
        model.renameDevice(board.path(), "Left rig");
        model.closePort(board.path());
    }
};

TEST_F(DeclaredSetupTest, AGen3BoardBackOnAnotherPortGetsWhatWasDeclaredAndNothingElse) {
    PtyBoard first;
    declareOnGen3AndClose(first);

    // The first terminal still exists here, so this one has a different path and only the ID links
    // the two connections.
    PtyBoard second;
    identify3(second, "B0A4D1");
    const QString port = second.path();
    const Gen3Board& gen3 = gen3Of(model, port);
    // Shown at once, before the board has been told.
    EXPECT_EQ(model.displayName(port), "Left rig");
    EXPECT_EQ(gen3.socket(Location("SW11")).configuredAs, ValveDriverType::monostable);
    EXPECT_EQ(gen3.socket(Location("SW12")).configuredAs, ValveDriverType::bistable);
    EXPECT_TRUE(gen3.sensorSelected(Location("SC11"), SensorType::pressure));
    EXPECT_TRUE(gen3.sensorCharted(Location("SC11"), SensorType::pressure));
    EXPECT_TRUE(gen3.sensorSelected(Location(), SensorType::flow));
    EXPECT_FALSE(gen3.sensorCharted(Location(), SensorType::flow));
    // What the board reset itself starts from its defaults.
    EXPECT_FALSE(gen3.socket(Location("SW11")).monoA);
    EXPECT_FALSE(gen3.channel(Location("P2")));
    EXPECT_FALSE(gen3.control(Location("SC11")).enabled);
    // The control type is left out along with its enabled flag, although staticPressure had been
    // set before the close.
    EXPECT_EQ(gen3.control(Location("SC11")).type, ControlType::none);

    // The record above is already filled in, but nothing has reached the board before the first
    // pause has passed.
    EXPECT_EQ(newCommands(second), Commands{});
    // Monostable is sent as T1 and bistable as T2. Ten pauses are more than these four commands
    // need, so a further pump, valve or control command would be caught.
    EXPECT_EQ(sentOver(second, 10), (Commands{"SW11T1", "SW12T2", "SC11DPON", "DFON"}))
        << "one command per pause; no pump, valve or control command";
}

TEST_F(DeclaredSetupTest, AnotherBoardOnThePortGetsNothingOfIt) {
    PtyBoard board;
    const QString port = board.path();
    declareOnGen3AndClose(board);

    // The same terminal and path as before but another ID, so anything kept by port would show up
    // here.
    identify3(board, "C0FFEE");
    const Gen3Board& gen3 = gen3Of(model, port);
    // The new name went with the old ID, so the port is back to the name of a board that was not
    // renamed.
    EXPECT_EQ(model.displayName(port), "Cirrex");
    EXPECT_EQ(gen3.socket(Location("SW11")).configuredAs, ValveDriverType::none);
    EXPECT_FALSE(gen3.sensorSelected(Location("SC11"), SensorType::pressure));
    EXPECT_FALSE(gen3.sensorCharted(Location("SC11"), SensorType::pressure));
    EXPECT_EQ(sentOver(board, 10), Commands{});
}

TEST_F(DeclaredSetupTest, WhatTheBoardLacksIsSkippedAndKeptForWhenItIsBack) {
    PtyBoard board;
    declareOnGen3AndClose(board);

    // Has to exist before the board identifies, since the skipped entries are logged while the
    // setup is applied.
    LogCapture log;
    identify3(board, "B0A4D1", kBaseOnly);
    const QString port = board.path();
    const Gen3Board& gen3 = gen3Of(model, port);
    EXPECT_TRUE(gen3.sensorSelected(Location(), SensorType::flow));
    // A skipped entry leaves the record at its default, so the page does not show a valve type for
    // a socket the board lacks.
    EXPECT_EQ(gen3.socket(Location("SW11")).configuredAs, ValveDriverType::none);
    EXPECT_FALSE(gen3.sensorSelected(Location("SC11"), SensorType::pressure));
    EXPECT_TRUE(log.contains(QStringLiteral("[%1] Skipping declared valve type for \"SW11\" — not "
                                            "present on this hardware.")
                                 .arg(port)));
    EXPECT_TRUE(log.contains(QStringLiteral("[%1] Skipping declared sensor for \"SC11|Pressure\" "
                                            "— not present on this hardware.")
                                 .arg(port)));
    EXPECT_EQ(sentOver(board, 10), Commands{"DFON"});

    // What was declared on the extensions waits for them; a change on the base board counts.
    gen3Of(model, port).switchSensor(Location(), SensorType::flow, false);
    // At this close the record has no valve type for SW11 and no sensor on SC11, only because they
    // were skipped. Saving it as it stands would wipe those declarations, so only the flow sensor,
    // which the board does have, may be updated.
    model.closePort(port);
    identify3(board, "B0A4D1");
    const Gen3Board& whole = gen3Of(model, port);
    EXPECT_EQ(whole.socket(Location("SW11")).configuredAs, ValveDriverType::monostable);
    EXPECT_TRUE(whole.sensorSelected(Location("SC11"), SensorType::pressure));
    EXPECT_TRUE(whole.sensorCharted(Location("SC11"), SensorType::pressure));
    // Flow was switched off while the extensions were missing, and this later choice wins over the
    // first declaration.
    EXPECT_FALSE(whole.sensorSelected(Location(), SensorType::flow));
}

TEST_F(DeclaredSetupTest, AConnectionThatEndsBeforeTheBoardIdentifiedForgetsNothing) {
    PtyBoard board;
    const QString port = board.path();
    declareOnGen3AndClose(board);

    // Its ID came, its inventory never did: nothing was applied, so nothing is taken from it.
    ASSERT_TRUE(connect(board));
    receive(port, "Tessaro v3.2\r\nID=B0A4D1\r\n");
    // The record is still at its defaults at this close. Taking it for the user's choice would
    // overwrite the valve type and the name kept under this ID.
    model.closePort(port);

    identify3(board, "B0A4D1");
    EXPECT_EQ(gen3Of(model, port).socket(Location("SW11")).configuredAs,
              ValveDriverType::monostable);
    EXPECT_EQ(model.displayName(port), "Left rig");
}

TEST_F(DeclaredSetupTest, AGen2BoardGetsItsValveTypeSensorsAndNameBackButNotItsPumps) {
    PtyBoard first;
    identify2(first, "0A0B0C");
    Gen2Board& before = gen2Of(model, first.path());
    before.setValveType(ValveDriverType::bistable);
    before.switchSensor(Gen2Sensor::co2, true);
    before.switchSensor(Gen2Sensor::pressure, true);
    before.switchSensor(Gen2Sensor::gasFlow, true);
    // Ticked and unticked again, so gas flow must be missing from both the restored sensors and
    // the commands.
    before.switchSensor(Gen2Sensor::gasFlow, false);
    before.switchPump(0, true);
    model.renameDevice(first.path(), "Bench B");
    model.closePort(first.path());

    PtyBoard second;
    identify2(second, "0A0B0C");
    const Gen2Board& gen2 = gen2Of(model, second.path());
    EXPECT_EQ(model.displayName(second.path()), "Bench B");
    EXPECT_EQ(gen2.valveType(), ValveDriverType::bistable);
    // The order matters as well as the content, because the start commands below go out in the
    // same order.
    EXPECT_EQ(gen2.activeSensors(),
              (std::vector<Gen2Sensor>{Gen2Sensor::co2, Gen2Sensor::pressure}))
        << "in the order they were first ticked";
    EXPECT_FALSE(gen2.pumpOn(0));
    // The valve type is back in the record but sends no command on this generation, unlike SW11T1
    // on generation 3, so only the two sensor starts are expected.
    EXPECT_EQ(sentOver(second, 10), (Commands{"DCO2ON", "DPON"}));
}

}  // namespace
}  // namespace pravik
