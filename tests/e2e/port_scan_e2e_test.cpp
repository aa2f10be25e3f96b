#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <list>

#include "link/serial_backend.h"
#include "support/sim_process.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::SimProcess;

// "Connect" offers the boards of a running simulator, and never the links a killed one left
// behind, even once their pseudo-terminal numbers are in use again by other programs.
TEST(PortScanE2eTest, LinksOfAKilledSimulatorAreNotOffered) {
    const QString folder = simulatorPublishDirectory();
    const auto backend = makeSystemSerialBackend();

    SimProcess sim({"--board", "gen2", "--board", "gen3"}, folder);
    const auto boards = sim.boards(2);
    ASSERT_EQ(boards.size(), 2);
    QStringList listed = backend->listPorts();
    for (const auto& board : boards) {
        EXPECT_TRUE(listed.contains(board.port)) << board.port.toStdString();
    }

    sim.kill();
    // As when other programs' terminals get the numbers the simulator held: the left links
    // lead to live terminals again.
    std::list<PtyBoard> strangers;
    for (const auto& board : boards) {
        ASSERT_TRUE(QFileInfo(board.port).isSymLink()) << "a killed simulator cannot tidy up";
        ASSERT_TRUE(strangers.emplace_back().ok());
        ASSERT_TRUE(QFile::remove(board.port));
        ASSERT_TRUE(QFile::link(strangers.back().path(), board.port));
    }
    listed = backend->listPorts();
    for (const auto& board : boards) {
        EXPECT_FALSE(listed.contains(board.port)) << board.port.toStdString();
        EXPECT_FALSE(QFileInfo(board.port).isSymLink()) << "left for the next simulator";
    }

    // The next simulator takes the names again and is offered.
    SimProcess next({"--board", "gen2"}, folder);
    const auto nextBoards = next.boards(1);
    ASSERT_EQ(nextBoards.size(), 1);
    EXPECT_EQ(nextBoards.front().port, boards.front().port);
    EXPECT_TRUE(backend->listPorts().contains(nextBoards.front().port));
}

}  // namespace
}  // namespace pravik
