/*
 * Checks the queue that spaces out the commands of each board, and how the safe state overtakes
 * it. The fixture identifies two boards, lets their queues run dry and then records each departure
 * and drop through the signals of Board. A test issues commands, moves the virtual clock and
 * compares those records with what the pseudo-terminals received. Time stands still unless a test
 * advances it, so departure times can be compared exactly. Where the safe state drops a waiting
 * command, the tests also check that the board's record falls back to what the board was really
 * told.
 */
#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "alarm/alarm_service.h"
#include "board/board.h"
#include "board/command_source.h"
#include "board/gen2_board.h"
#include "board/safe_state.h"
#include "model/device_model.h"
#include "support/connected_model.h"
#include "support/pty_board.h"

namespace pravik::command_queue_test {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::PtyBoard;
using testing::serialLogHolds;

// What left a board's queue, when (ms of virtual time since the test began) and for whom.
struct Departure {
    qint64 ms = 0;
    std::string command;
    CommandSource source = CommandSource::page;
    // Compares time, command and source together, so a whole sequence can be checked against a
    // literal list.
    bool operator==(const Departure&) const = default;
};

// GoogleTest finds this by its name and the argument's namespace, and uses it to print a departure
// readably when a comparison fails.
void PrintTo(const Departure& d, std::ostream* out) {
    *out << d.ms << " " << d.command << " (" << commandSourceName(d.source).toStdString() << ")";
}

// Two generation-2 boards on pseudo-terminals, on virtual time, with every departure and drop
// of their queues recorded.
class CommandQueueTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        identifyGen2(a);
        identifyGen2(b);
        letQueuedCommandsLeave();
        // Once the last identification command has left, one more full pause has to pass;
        // otherwise the first command of a test would wait instead of leaving at 0 ms.
        time.clock.advance(Board::kCommandPause);
        newCommands(a);
        newCommands(b);
        // Taken only after the clock has settled, because the departure times are counted from
        // here.
        start = time.clock.now();
        for (PtyBoard* board : {&a, &b}) {
            Board& record = boardOf(model, board->path());
            // The board pointer is captured by value, as the loop variable changes with each
            // round; it is also the key under which the results are stored.
            QObject::connect(
                &record, &Board::commandLeft,
                [this, board](const QString& command, CommandSource source, TimePoint at) {
                    left[board].push_back({std::chrono::duration_cast<Millis>(at - start).count(),
                                           command.toStdString(), source});
                });
            QObject::connect(
                &record, &Board::commandDropped,
                [this, board](const QString& command, CommandSource, const QString& why) {
                    dropped[board].push_back(command.toStdString() + ": " + why.toStdString());
                });
        }
    }

    PtyBoard a;
    PtyBoard b;
    TimePoint start;
    // Keyed by the fixture's own boards. Looking up a board that sent nothing creates an empty
    // list, so a test can ask for it directly.
    std::map<PtyBoard*, std::vector<Departure>> left;
    std::map<PtyBoard*, std::vector<std::string>> dropped;
    // Goes first, so no departure at teardown (the model sends what still waits) finds the
    // records gone.
    QObject receiver;
};

TEST_F(CommandQueueTest, CommandsFromEverySourceLeaveAPauseApartInTheOrderSent) {
    Gen2Board& gen2 = gen2Of(model, a.path());
    const std::size_t before = a.commands().size();
    // One call queues three commands. The first takes the free slot and the other two wait, which
    // puts the next command at 300 ms.
    gen2.setFlowControlGains(1.5, 0.25, 0.0);
    {
        // The source is fixed when the command is queued: P2V250 leaves at 300 ms, long after this
        // scope has ended, and is still reported as remote.
        const CommandSourceScope source(CommandSource::remote);
        gen2.switchPump(1, true);
    }
    // Less than one pause, so V1ON is queued at 30 ms behind three waiting commands and leaves at
    // 400 ms, not 100 ms after it was asked for.
    time.clock.advance(Millis{30});
    {
        const CommandSourceScope source(CommandSource::protocol);
        model.sendCommand(a.path(), QStringLiteral("V1ON"));
    }
    EXPECT_EQ(a.commands().size() - before, 1u) << "only the first left at once";
    time.clock.advance(Millis{1000});
    EXPECT_EQ(left[&a], (std::vector<Departure>{{0, "RKP1.5", CommandSource::page},
                                                {100, "RKI0.25", CommandSource::page},
                                                {200, "RKD0.0", CommandSource::page},
                                                {300, "P2V250", CommandSource::remote},
                                                {400, "V1ON", CommandSource::protocol}}));
    EXPECT_EQ(newCommands(a),
              (std::vector<std::string>{"RKP1.5", "RKI0.25", "RKD0.0", "P2V250", "V1ON"}));
    EXPECT_TRUE(left[&b].empty()) << "a board's queue is its own";

    // After a quiet pause the next command leaves at once again.
    model.sendCommand(a.path(), QStringLiteral("V1OFF"));
    // The clock stands at 30 + 1000 = 1030 ms and the last departure was at 400 ms, so the pause
    // is long over and nothing holds this command back.
    EXPECT_EQ(left[&a].back(), (Departure{1030, "V1OFF", CommandSource::page}));
}

TEST_F(CommandQueueTest, TheSafeStateGoesFirstOnEveryBoardAtOnceAndNothingQueuedFollowsIt) {
    for (PtyBoard* board : {&a, &b}) {
        Gen2Board& gen2 = gen2Of(model, board->path());
        const CommandSourceScope source(CommandSource::protocol);
        // Setting the amplitude of a pump that is off queues nothing. The value goes out with the
        // switch, so 100 for pump 0 leaves as P1V100.
        gen2.setPumpAmplitude(0, 100.0);
        gen2.switchPump(0, true);  // leaves
        gen2.setPumpAmplitude(1, 120.0);
        gen2.switchPump(1, true);        // waits
        gen2.setPumpFrequency(0, 50.0);  // waits
    }
    // Stops in the middle of the 100 ms pause after P1V100, so a safe state that waited its turn
    // would show up as leaving at 100 ms instead of 40 ms.
    time.clock.advance(Millis{40});
    {
        const CommandSourceScope source(CommandSource::alarm);
        switchToSafeState(boardOf(model, a.path()));
        switchToSafeState(boardOf(model, b.path()));
    }
    time.clock.advance(Millis{2000});

    for (PtyBoard* board : {&a, &b}) {
        SCOPED_TRACE(board->path().toStdString());
        const std::vector<Departure>& sent = left[board];
        ASSERT_GE(sent.size(), 2u);
        EXPECT_EQ(sent[0].command, "P1V100");
        // The first switch of the safe state leaves the moment it is asked for, on both boards.
        EXPECT_EQ(sent[1].ms, 40);
        EXPECT_EQ(sent[1].source, CommandSource::alarm);
        // Starts at the third departure, because the gap before the second is the 40 ms checked
        // above. From there on the safe state keeps the normal pause between its own commands.
        for (std::size_t i = 2; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].ms - sent[i - 1].ms, 100) << sent[i].command;
            EXPECT_EQ(sent[i].source, CommandSource::alarm);
        }
        EXPECT_EQ(dropped[board], (std::vector<std::string>{"P2V120: the safe state goes first",
                                                            "F0=50: the safe state goes first"}))
            << "the pump switched on and the frequency queued before the safe state";
        const std::vector<std::string> received = board->commands();
        EXPECT_EQ(std::count(received.begin(), received.end(), "P2V120"), 0);
        // The command that had already left before the safe state is neither taken back nor
        // repeated.
        EXPECT_EQ(std::count(received.begin(), received.end(), "P1V100"), 1);
        EXPECT_TRUE(
            serialLogHolds(model, board->path(), "> (dropped, the safe state goes first) P2V120"));
    }
}

TEST_F(CommandQueueTest, ATypeStillWaitingForItsSensorNeverFollowsTheSafeState) {
    Gen2Board& gen2 = gen2Of(model, a.path());
    // Gives the board a type it has really been told, so there is something to fall back to when
    // the next choice is dropped.
    gen2.chooseFlowControlType(ControlType::lowFlow);  // its sensor first, the type 100 ms later
    letQueuedCommandsLeave();
    time.clock.advance(Board::kCommandPause);
    newCommands(a);
    gen2.chooseFlowControlType(ControlType::dynamicPressure);
    time.clock.advance(Millis{40});
    {
        const CommandSourceScope source(CommandSource::alarm);
        switchToSafeState(boardOf(model, a.path()));
    }
    // Runs well past the moment the held-back type would have been sent, so a leftover timer would
    // show itself.
    time.clock.advance(Millis{2000});

    const std::vector<std::string> received = newCommands(a);
    EXPECT_EQ(std::count(received.begin(), received.end(), "RSDPC"), 0)
        << "received after " << received.front();
    EXPECT_EQ(dropped[&a], (std::vector<std::string>{"RSDPC: the safe state goes first",
                                                     "DPON: the safe state goes first"}))
        << "the type that waited for its sensor, and the sensor's start still queued";
    // Choosing dynamicPressure had changed the record ahead of the command. As RSDPC was dropped,
    // the record has to return to lowFlow.
    EXPECT_EQ(gen2.flowControl().type, ControlType::lowFlow)
        << "the page shows the type the board was last told";
    EXPECT_FALSE(gen2.sensorOn(Gen2Sensor::pressure)) << "its sensor was never started";
    EXPECT_TRUE(serialLogHolds(model, a.path(), "> (dropped, the safe state goes first) RSDPC"));
}

TEST_F(CommandQueueTest, SensorSwitchesTheSafeStateDroppedLeaveTheSensorsAsTheBoardHasThem) {
    Gen2Board& gen2 = gen2Of(model, a.path());
    gen2.switchSensor(Gen2Sensor::gasFlow, true);
    letQueuedCommandsLeave();
    time.clock.advance(Board::kCommandPause);
    // Takes the slot that is free after the pause, so the three sensor switches below are still
    // waiting when the safe state comes.
    gen2.switchPump(0, true);                         // leaves
    gen2.switchSensor(Gen2Sensor::liquidFlow, true);  // waits
    gen2.switchSensor(Gen2Sensor::gasFlow, false);    // waits
    gen2.switchSensor(Gen2Sensor::gasFlow, true);     // waits
    // The record already shows the sensor as on while its command waits, which is what has to be
    // undone after the drop.
    ASSERT_TRUE(gen2.sensorOn(Gen2Sensor::liquidFlow));
    {
        const CommandSourceScope source(CommandSource::alarm);
        switchToSafeState(boardOf(model, a.path()));
    }
    time.clock.advance(Millis{2000});

    EXPECT_EQ(dropped[&a].size(), 3u);
    EXPECT_FALSE(gen2.sensorOn(Gen2Sensor::liquidFlow)) << "the board never got its start";
    // Gas flow was on at the board, and the off and on that followed were both dropped. Undoing
    // them one by one in the order queued would give on and then off, so the state has to come
    // from what the board last received.
    EXPECT_TRUE(gen2.sensorOn(Gen2Sensor::gasFlow)) << "it streams as before both switches";
}

TEST_F(CommandQueueTest, ABoardThatTakesNothingMoreIsNotQueuedForWithoutEnd) {
    // The clock does not move in this loop, so no slot frees up. One command leaves,
    // kMaxWaitingCommands wait and 5 - 1 = 4 are refused.
    for (std::size_t i = 0; i < Board::kMaxWaitingCommands + 5; ++i) {
        model.sendCommand(a.path(), QStringLiteral("LEDON"));
    }
    // The first left at once; the queue holds the most it takes, the rest is refused.
    EXPECT_EQ(boardOf(model, a.path()).waitingCommands(), Board::kMaxWaitingCommands);
    // Four commands are refused, but the user is told once.
    EXPECT_EQ(snackTexts().filter("Commands are sent faster than").size(), 1);
    EXPECT_EQ(dropped[&a].size(), 4u);
}

}  // namespace
}  // namespace pravik::command_queue_test
