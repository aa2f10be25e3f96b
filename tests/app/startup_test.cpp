#include <gtest/gtest.h>

#include "model/device_model.h"
#include "startup.h"
#include "support/pty_board.h"
#include "support/sim_process.h"

namespace pravik::ui {
namespace {

using testing::SimProcess;
using testing::waitUntil;

TEST(StartupOptionsTest, ConnectIsRepeatableAndKeepsItsOrder) {
    const struct {
        QStringList arguments;
        QStringList ports;
    } cases[] = {
        {{"pravik"}, {}},
        {{"pravik", "--connect", "/dev/ttyACM1"}, {"/dev/ttyACM1"}},
        {{"pravik", "--connect", "/tmp/b", "--connect=/tmp/a"}, {"/tmp/b", "/tmp/a"}},
        {{"pravik", "--connect", "/tmp/with blank"}, {"/tmp/with blank"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parseStartupOptions(c.arguments).connectPorts, c.ports)
            << c.arguments.join(' ').toStdString();
    }
}

TEST(StartupConnectTest, BoardsNamedAtStartAreConnectedInTheirOrder) {
    SimProcess sim({"--seed", "1", "--board", "gen3", "--board", "gen2:4HD"});
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    DeviceModel model;
    // Named the other way round from the simulator's listing: the command line decides.
    const QStringList ports{boards[1].port, boards[0].port};
    connectAtStart(model, ports);
    EXPECT_TRUE(waitUntil([&] { return model.identifiedPorts().size() == 2; }, 15000));
    EXPECT_EQ(model.openPorts(), ports);
}

}  // namespace
}  // namespace pravik::ui
