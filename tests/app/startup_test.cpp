#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <csignal>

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

// A reader that leaves (a FIFO's, a child's) turns the next write into SIGPIPE, whose default
// ends the process: here, the test binary itself.
TEST(StartupSignalsTest, AWriteToAPipeWithoutReaderFailsInsteadOfEndingTheProgram) {
    ASSERT_NE(std::signal(SIGPIPE, SIG_DFL), SIG_ERR);
    ignoreBrokenPipes();
    int ends[2] = {-1, -1};
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    errno = 0;
    EXPECT_EQ(::write(ends[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    ::close(ends[1]);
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
