/*
 * Checks that what the user set up for a board follows the board's identity and not its port. One
 * DeviceModel lives through three simulator runs: the first takes the user's choices, the second
 * brings the same boards back on other ports, and the third puts different boards on the second
 * run's ports. Each run goes through connectBoards, and the first two end in unplug, which sees
 * the ports closed before the next simulator starts.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "model/device_model.h"
#include "pages/gen2_valves/gen2_valve_page.h"
#include "pages/gen3_valves/gen3_valve_page.h"
#include "pages/gen3_valves/socket_card.h"
#include "support/connected_model.h"
#include "support/sim_process.h"
#include "support/ui_input.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::gen2Of;
using testing::gen3Of;
using testing::PendingInit;
using testing::SimProcess;
using testing::waitUntil;

// The simulator's boards take their IDs from the seed and their place in the list, so a second
// simulator started with the same seed plays the same boards on other pseudo-terminals, and one
// with another seed plays other boards.
class ReconnectTest : public ::testing::Test {
  protected:
    // Connects the simulator's two boards (generation 3, then 2); their ports, or none.
    QStringList connectBoards(SimProcess& sim) {
        const auto boards = sim.boards(2);
        if (boards.size() != 2) {
            return {};
        }
        QStringList ports;
        for (const auto& board : boards) {
            // Boards are taken one after the other, so the result keeps the simulator's order:
            // index 0 is the generation 3 board, index 1 the generation 2 board.
            const auto pending = PendingInit::start(model, board.port);
            const bool identified = waitUntil(
                [&] {
                    // Looked up anew at every poll, as there may be no info yet. A generation 2
                    // board must also have its components before it counts as ready.
                    const DeviceInfo* info = model.deviceInfoFor(board.port);
                    return pending.done() && info != nullptr && info->deviceId &&
                           info->isFullyIdentified() && (info->isGen3() || info->components);
                },
                15000);
            // One board that misses the 15 s limit empties the whole result, so callers need only
            // check for a size of 2.
            if (!identified) {
                return {};
            }
            ports << board.port;
        }
        return ports;
    }
    void unplug(SimProcess& sim) {
        sim.stop();
        ASSERT_TRUE(waitUntil([&] { return model.openPorts().isEmpty(); }, 10000));
    }
    // Waits until the board behind the port has received the command.
    static bool received(const SimProcess& sim, const QString& port, const QString& command) {
        return waitUntil([&] { return sim.commandsOf(port).contains(command); }, 5000);
    }

    DeviceModel model;
};

TEST_F(ReconnectTest, BoardsBackOnOtherPortsShowWhatTheUserDeclaredAndOtherBoardsDoNot) {
    const QStringList boards{"--board", "gen3", "--board", "gen2"};
    SimProcess before(QStringList{"--seed", "11"} + boards);
    const QStringList first = connectBoards(before);
    ASSERT_EQ(first.size(), 2);
    {
        // Both pages are gone at the end of this block, before the simulator stops, so the choices
        // must survive in something that outlives them.
        Gen3ValvePage page(model, first[0]);
        page.show();
        QTest::mouseClick(page.card("SW12")->monostableButton(), Qt::LeftButton);
        QTest::mouseClick(page.card("SW12")->valveSwitch(0), Qt::LeftButton);
        Gen2ValvePage valves(model, first[1]);
        valves.show();
        testing::choose(valves.typeChoice(), "Bistable Valve");
    }
    // Used only until the unplug; afterwards the board is looked up again under its new port.
    Gen3Board& gen3 = gen3Of(model, first[0]);
    gen3.switchSensor(Location("SC12"), SensorType::pressure, true);
    gen3.setSensorCharted(Location("SC12"), SensorType::pressure, true);
    gen3.switchPump(Location("P2"), true);
    gen3.switchControl(Location(), true);
    gen2Of(model, first[1]).switchSensor(Gen2Sensor::gasFlow, true);
    gen2Of(model, first[1]).switchPump(0, true);
    model.renameDevice(first[0], "Left rig");
    // The pump was switched last on this board, so once its command has arrived the unplugging
    // cannot overtake it.
    ASSERT_TRUE(received(before, first[1], "P1V250"));
    unplug(before);

    SimProcess again(QStringList{"--seed", "11"} + boards);
    const QStringList second = connectBoards(again);
    ASSERT_EQ(second.size(), 2);
    // With equal ports, settings remembered by port would pass the checks below as well.
    ASSERT_NE(second, first) << "the same boards, on other ports";
    Gen3ValvePage page(model, second[0]);
    page.show();
    EXPECT_EQ(page.card("SW12")->badgeText(), "2× Monostable");
    EXPECT_FALSE(page.card("SW12")->valveSwitch(0)->isChecked()) << "valves start closed";
    Gen2ValvePage valves(model, second[1]);
    valves.show();
    EXPECT_EQ(valves.typeChoice()->currentText(), "Bistable Valve");
    EXPECT_EQ(model.displayName(second[0]), "Left rig");
    const Gen3Board& back = gen3Of(model, second[0]);
    EXPECT_TRUE(back.sensorSelected(Location("SC12"), SensorType::pressure));
    EXPECT_TRUE(back.sensorCharted(Location("SC12"), SensorType::pressure));
    // Pump and control were on at the unplug. They come back off, while the sensor choice and its
    // chart mark come back as they were left.
    EXPECT_FALSE(back.channel(Location("P2")));
    EXPECT_FALSE(back.control(Location()).enabled);
    EXPECT_TRUE(gen2Of(model, second[1]).sensorOn(Gen2Sensor::gasFlow));
    EXPECT_FALSE(gen2Of(model, second[1]).pumpOn(0));

    // The boards were told what hangs on them and what to stream; nothing they reset was sent.
    ASSERT_TRUE(received(again, second[0], "SC12DPON"));
    ASSERT_TRUE(received(again, second[1], "DGON"));
    const QStringList identification{"V", "GETID", "", "#"};
    // The whole list is compared, so a stray pump or control command would fail here. The wait
    // above for the last expected command keeps the comparison from running too early.
    EXPECT_EQ(again.commandsOf(second[0]), (identification + QStringList{"SW12T1", "SC12DPON"}));
    EXPECT_EQ(again.commandsOf(second[1]), identification + QStringList{"DGON"});
    // Copied by value, since the same port is about to hold another board.
    const auto id = model.deviceInfoFor(second[0])->deviceId;
    unplug(again);

    // Other boards on those very ports get nothing of it.
    SimProcess other(QStringList{"--seed", "12"} + boards, again.publishDir());
    // Reusing the publish directory gives the same port names, and the next check proves that
    // other boards are behind them. Only then do the checks below separate identity from port.
    ASSERT_EQ(connectBoards(other), second);
    ASSERT_NE(model.deviceInfoFor(second[0])->deviceId, id);
    Gen3ValvePage otherPage(model, second[0]);
    otherPage.show();
    EXPECT_EQ(otherPage.card("SW12")->badgeText(), "Needs setup");
    EXPECT_EQ(model.displayName(second[0]), "Cirrex");
    EXPECT_FALSE(gen3Of(model, second[0]).sensorSelected(Location("SC12"), SensorType::pressure));
    const Gen2ValvePage otherValves(model, second[1]);
    // Index -1 is a combo box without a choice, so "Bistable Valve" was not carried over.
    EXPECT_EQ(otherValves.typeChoice()->currentIndex(), -1);
    EXPECT_FALSE(gen2Of(model, second[1]).sensorOn(Gen2Sensor::gasFlow));
}

}  // namespace
}  // namespace pravik::ui
