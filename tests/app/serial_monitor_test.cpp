/*
 * Drives the serial monitor through its widgets and checks what the user would see, beginning with
 * the two free functions that pick a line's colour and format its time. The widget tests share one
 * path: a board played on a pseudo-terminal writes bytes, the test waits until the model has
 * logged them, then lets the monitor's pending refresh run before reading rows, scroll position or
 * buttons. In the other direction, text typed into the monitor is awaited at the board. The
 * fixture owns the model, the virtual clock and two boards, and a board has to be identified
 * before a test counts on its log or its place in the port list.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateTime>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

#include "model/device_model.h"
#include "pages/settings/serial_log_model.h"
#include "pages/settings/serial_monitor.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/ui_input.h"
#include "theme.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::LogCapture;
using testing::PtyBoard;
using testing::submit;
using testing::waitUntil;

// Going through local time keeps the expected texts the same in whatever time zone the tests run,
// since the timestamps are formatted in local time too.
TimePoint localTime(QDate date, QTime time) {
    const auto ms = QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch();
    return TimePoint{std::chrono::milliseconds{ms}};
}

// The cases pin the order of the checks: the "> " prefix wins over the error words, so "> ERROR"
// counts as sent, while ">ERROR" without the space counts as an error. Matching is case-sensitive,
// and "ERROR" is found anywhere in the text, as in "xERRORx".
TEST(SerialLogText, ColourIsDecidedByTheMessageAlone) {
    struct Case {
        const char* message;
        QRgb colour;
    };
    const Case cases[] = {
        {"> P1ON", tokens::kLogSent},       {"> ERROR", tokens::kLogSent},
        {"ERR", tokens::kLogError},         {"ERR: bad value", tokens::kLogError},
        {"xERRORx", tokens::kLogError},     {">ERROR", tokens::kLogError},
        {"error", tokens::kLogReceived},    {"Err: x", tokens::kLogReceived},
        {"OK: done", tokens::kLogReceived},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(serialLineColour(c.message), c.colour) << c.message;
    }
}

TEST(SerialLogText, TimestampsAreLocalWithMillisecondsCut) {
    // 42 ms plus 999 µs is nearly 43 ms, so rounding would give .043; the expected .042 shows that
    // the rest is cut. The single-digit hour, minute and second also check the zero padding.
    const TimePoint at = localTime({2024, 3, 1}, {9, 5, 7, 42}) + std::chrono::microseconds{999};
    EXPECT_EQ(formatTimestamp(at), "09:05:07.042");
    EXPECT_EQ(formatTimestamp(localTime({2024, 3, 1}, {14, 3, 9, 500})), "14:03:09.500");
}

// Monitors on generation-2 boards played on real pseudo-terminals, on virtual time.
class SerialMonitorTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Rows then hold the bare message, which the tests compare with exactly; a test that wants the
    // time prefix switches it on itself.
    SerialMonitorTest() { model.preferences().setShowSerialTimestamps(false); }

    // The banner makes the model recognise the board, and the wait ends only once its device info
    // exists. Because the banner is also traffic, the log is not empty afterwards. A failed ASSERT
    // leaves only this helper, not the calling test.
    void identify(PtyBoard& board) {
        ASSERT_TRUE(connect(board));
        board.send("Tessaro v2.7\r\n");
        ASSERT_TRUE(waitUntil([&] { return model.deviceInfoFor(board.path()) != nullptr; }));
    }
    std::unique_ptr<SerialMonitor> openMonitor() {
        auto monitor = std::make_unique<SerialMonitor>(model);
        // A fixed size on a shown window gives the list a real viewport, which the scroll bar
        // tests depend on.
        monitor->resize(700, 500);
        monitor->show();
        settle(*monitor);
        return monitor;
    }
    // A line in the model's log does not mean the widgets have caught up, as refreshes are
    // scheduled. Call this after the wait for the model and before reading what a refresh updates.
    static void settle(const SerialMonitor& monitor) {
        waitUntil([&] { return !monitor.refreshScheduler()->isPending(); });
    }
    static QString line(int n) { return QStringLiteral("line %1").arg(n, 4, 10, QLatin1Char('0')); }
    // The board sends count numbered lines at once, as a chatty board does.
    void stream(PtyBoard& board, int from, int count) {
        // Built as one block so that the lines arrive in a burst. Lines are logged in order, so
        // seeing the last one means the others are in as well; count must be at least 1 for that
        // last line to exist. This waits for the model only, so callers settle the monitor
        // afterwards.
        std::string bytes;
        for (int n = from; n < from + count; ++n) {
            bytes += line(n).toStdString() + "\r\n";
        }
        ASSERT_TRUE(board.sendAll(bytes));
        ASSERT_TRUE(waitUntil([&] { return logged(board.path(), line(from + count - 1)); }));
    }
    // Compares with the text as shown, including a timestamp when those are on. Returns the first
    // match, or -1 when there is none.
    static int rowOf(const SerialLogModel& log, const QString& text) {
        for (int row = 0; row < log.rowCount(); ++row) {
            if (log.lineText(row) == text) {
                return row;
            }
        }
        return -1;
    }

    PtyBoard first;
    PtyBoard second;
    LogCapture quiet;  // every unknown line is a debug line
};

// With no board the port list is hidden and the controls are disabled, and both the no-devices and
// the no-traffic states show.
TEST_F(SerialMonitorTest, WithoutBoardsNothingCanBeSentOrCleared) {
    auto monitor = openMonitor();
    EXPECT_FALSE(monitor->monitorPort().has_value());
    EXPECT_TRUE(monitor->showsNoDevices());
    EXPECT_FALSE(monitor->portBox()->isVisibleTo(monitor.get()));
    EXPECT_FALSE(monitor->clearButton()->isEnabled());
    EXPECT_FALSE(monitor->input()->isEnabled());
    EXPECT_FALSE(monitor->sendButton()->isEnabled());
    EXPECT_TRUE(monitor->showsNoTraffic());
}

TEST_F(SerialMonitorTest, LinesAreColouredByWhatTheySay) {
    identify(first);
    auto monitor = openMonitor();
    // "error" comes last, so waiting for it covers the two lines before it.
    first.send("ERROR 3\r\nERR: bad value\r\nerror\r\n");
    ASSERT_TRUE(waitUntil([&] { return logged(first.path(), "error"); }));
    submit(monitor->input(), "ERROR");
    ASSERT_TRUE(first.waitForCommand("ERROR"));

    struct Case {
        const char* message;
        QRgb colour;
    };
    const Case cases[] = {
        {"ERROR 3", tokens::kLogError},
        {"ERR: bad value", tokens::kLogError},
        {"error", tokens::kLogReceived},
        {"> ERROR", tokens::kLogSent},
    };
    const SerialLogModel& log = *monitor->logModel();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const int row = rowOf(log, c.message);
        // Stops before a row of -1 could be turned into an invalid index, whose empty data would
        // give a misleading colour failure.
        ASSERT_GE(row, 0);
        EXPECT_EQ(log.index(row).data(Qt::ForegroundRole).value<QColor>().rgba(), c.colour);
    }
    // Beside its colour each line is marked by which way it went.
    const auto mark = [&](const char* message) {
        // Copies of one QIcon share a cache key, while icons built separately do not. Comparing
        // keys therefore tells whether two rows carry the very same mark without comparing pixels.
        return log.index(rowOf(log, message)).data(Qt::DecorationRole).value<QIcon>().cacheKey();
    };
    // An error and an ordinary reply differ in colour but came the same way, so they share a mark;
    // only the sent line has another.
    EXPECT_EQ(mark("ERROR 3"), mark("error"));
    EXPECT_NE(mark("> ERROR"), mark("error"));
    EXPECT_TRUE(isSentLine("> ERROR"));
    EXPECT_FALSE(isSentLine("ERROR 3"));
}

TEST_F(SerialMonitorTest, TimestampsPrefixLinesInPlaceWhenSwitchedOn) {
    identify(first);
    model.preferences().setShowSerialTimestamps(true);
    auto monitor = openMonitor();
    const auto today =
        QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<Millis>(time.clock.now().time_since_epoch()).count())
            .date();
    // The target is tomorrow, so it lies ahead of the virtual clock whatever time of day the test
    // starts at, and the step to it is never negative.
    const auto until = localTime(today.addDays(1), {14, 3, 9, 500});
    time.clock.advance(std::chrono::duration_cast<Millis>(until - time.clock.now()));
    first.send("hello\r\n");
    ASSERT_TRUE(waitUntil([&] { return logged(first.path(), "hello"); }));
    settle(*monitor);
    const SerialLogModel& log = *monitor->logModel();
    const int last = log.rowCount() - 1;
    EXPECT_EQ(log.lineText(last), "[14:03:09.500] hello");

    // The spies start once the line is in, so they count only what the switch itself causes.
    QSignalSpy resets(&log, &QAbstractItemModel::modelReset);
    QSignalSpy restyled(&log, &QAbstractItemModel::dataChanged);
    model.preferences().setShowSerialTimestamps(false);
    settle(*monitor);
    EXPECT_EQ(log.lineText(last), "hello");
    EXPECT_EQ(log.index(last).data().toString(), "hello");
    // The switch must restyle existing rows with a single dataChanged. A model reset would make
    // the view drop its current item and selection.
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(restyled.count(), 1);
}

TEST_F(SerialMonitorTest, TheTrimmedCommandGoesToTheShownBoardAndBlanksSendNothing) {
    identify(first);
    auto monitor = openMonitor();
    // Connecting may already have sent and logged something, so both sizes are taken as a base and
    // only the growth is judged.
    const auto sentBefore = first.commands().size();
    const auto loggedBefore = boardOf(model, first.path()).serialLog().size();

    submit(monitor->input(), "   ");
    // A blank entry is neither sent nor cleared from the field, and it leaves no line in the log.
    EXPECT_EQ(monitor->input()->text(), "   ");
    EXPECT_EQ(boardOf(model, first.path()).serialLog().size(), loggedBefore);

    submit(monitor->input(), " P1ON ");
    // The pause between commands runs on the virtual clock, so the test steps it forward to let
    // the queued command leave.
    time.clock.advance(Board::kCommandPause);
    ASSERT_TRUE(first.waitForCommand("P1ON"));
    EXPECT_EQ(monitor->input()->text(), "");
    EXPECT_TRUE(logged(first.path(), "> P1ON"));

    QTest::keyClicks(monitor->input(), "P1OFF");
    QTest::mouseClick(monitor->sendButton(), Qt::LeftButton);
    time.clock.advance(Board::kCommandPause);
    ASSERT_TRUE(first.waitForCommand("P1OFF"));
    EXPECT_EQ(monitor->input()->text(), "");
    // Exactly two more: one by Return, one by the button, and none for the blanks.
    EXPECT_EQ(first.commands().size(), sentBefore + 2);
}

// A command the board may not be sent stays in the field with the offending character marked and
// the reason under it; nothing reaches the board, and once mended the command goes.
TEST_F(SerialMonitorTest, ARefusedCommandStaysInTheFieldWithTheReason) {
    identify(first);
    auto monitor = openMonitor();
    QLineEdit* input = monitor->input();
    QLabel* refusal = monitor->refusalLabel();
    EXPECT_FALSE(refusal->isVisible());
    const auto sentBefore = first.commands().size();

    struct Case {
        QString typed;
        QString marked;
        QString reason;
        std::string mended;  // what goes once the marked character is deleted
    };
    // The second text has a leading space, so the arrow sits at index 5 of the field but at index
    // 4 of the trimmed command; the mark has to use the field's position. The third character
    // takes two UTF-16 units, and both must be selected, or Delete would leave half of it behind.
    const Case cases[] = {
        {"P1V\t100", "\t",
         "Not sent: the command holds a control character (U+0009), which would end the line "
         "early.",
         "P1V100"},
        {QString(" CV12") + QChar(0x2192) + " ", QChar(0x2192),
         QString("Not sent: the board cannot take \"") + QChar(0x2192) +
             "\" (U+2192); it reads only Latin-1 characters.",
         "CV12"},
        {QString::fromUtf8("P2V\xF0\x9F\x98\x80"), QString::fromUtf8("\xF0\x9F\x98\x80"),
         QString::fromUtf8("Not sent: the board cannot take \"\xF0\x9F\x98\x80\" (U+1F600); it "
                           "reads only Latin-1 characters."),
         "P2V"},
    };
    std::vector<std::string> mended;
    for (const Case& c : cases) {
        input->setText(c.typed);
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(input->text(), c.typed) << "kept";
        EXPECT_EQ(input->selectedText(), c.marked);
        EXPECT_TRUE(refusal->isVisible());
        EXPECT_EQ(refusal->text(), c.reason);

        // Delete removes the selection, so it takes out just the marked character and leaves the
        // text ready to send.
        QTest::keyClick(input, Qt::Key_Delete);
        EXPECT_FALSE(refusal->isVisible()) << "the reason goes with the mend";
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_EQ(input->text(), "");
        mended.push_back(c.mended);
    }
    // The three mended commands are queued with pauses between them, so virtual time has to pass
    // before the last one can arrive.
    letQueuedCommandsLeave();
    ASSERT_TRUE(first.waitForCommand(mended.back()));
    const std::vector<std::string> all = first.commands();
    // Comparing everything after the base, in order, would also reveal a refused text that went
    // out whole or in part.
    EXPECT_EQ(
        std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(sentBefore), all.end()),
        mended)
        << "nothing of the refused texts reached the board";
}

TEST_F(SerialMonitorTest, TheMonitorMovesToTheFirstRemainingBoardWhenItsBoardGoes) {
    identify(first);
    identify(second);
    auto monitor = openMonitor();
    EXPECT_EQ(monitor->monitorPort(), first.path());
    QComboBox* ports = monitor->portBox();
    ASSERT_EQ(ports->count(), 2);
    EXPECT_EQ(ports->itemText(0), first.path() + " — Tessaro2");
    EXPECT_EQ(ports->itemText(1), second.path() + " — Tessaro2");
    // A rename has to reach the entry already in the list.
    model.renameDevice(second.path(), "Rig B");
    settle(*monitor);
    EXPECT_EQ(ports->itemText(1), second.path() + " — Rig B");

    ports->setFocus();
    QTest::keyClick(ports, Qt::Key_Down);  // the user picks the second board
    EXPECT_EQ(monitor->monitorPort(), second.path());
    monitor->input()->setText("P1ON");
    monitor->sendMonitorCommand();
    ASSERT_TRUE(second.waitForCommand("P1ON"));

    second.hangUp();
    // The hang-up is noticed asynchronously, so the model must have closed the port before the
    // monitor can be expected to move.
    ASSERT_TRUE(waitUntil([&] { return !model.isPortOpen(second.path()); }));
    settle(*monitor);
    EXPECT_EQ(monitor->monitorPort(), first.path());
    EXPECT_EQ(ports->count(), 1);
    // The log model has to follow the selection: its port and row count now match the remaining
    // board, with no rows left over from the one that went.
    EXPECT_EQ(monitor->logModel()->port(), first.path());
    EXPECT_EQ(monitor->logModel()->rowCount(),
              static_cast<int>(boardOf(model, first.path()).serialLog().size()));

    first.hangUp();
    ASSERT_TRUE(waitUntil([&] { return !model.isPortOpen(first.path()); }));
    settle(*monitor);
    EXPECT_FALSE(monitor->monitorPort().has_value());
    EXPECT_TRUE(monitor->showsNoDevices());
    EXPECT_TRUE(monitor->showsNoTraffic());
    EXPECT_FALSE(monitor->sendButton()->isEnabled());
}

TEST_F(SerialMonitorTest, StreamedLinesAppendRowsAndAFullLogDropsItsFrontRows) {
    identify(first);
    auto monitor = openMonitor();
    const SerialLogModel& log = *monitor->logModel();
    // Rows left from identifying the board; they count towards the limit and are the first to be
    // dropped.
    const int before = log.rowCount();
    QSignalSpy resets(&log, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&log, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&log, &QAbstractItemModel::rowsRemoved);
    QSignalSpy layouts(&log, &QAbstractItemModel::layoutChanged);

    stream(first, 0, 350);
    settle(*monitor);
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(layouts.count(), 0);
    // This counts signals, not rows: each line is announced by its own insertion.
    EXPECT_EQ(inserted.count(), 350);
    int removedRows = 0;
    for (const auto& args : removed) {
        EXPECT_EQ(args.at(1).toInt(), 0);  // always from the front
        // The signal's first and last row are both included, hence the plus one.
        removedRows += args.at(2).toInt() - args.at(1).toInt() + 1;
    }
    // Rows dropped are rows ever added less the limit. With one row at the start and a limit of
    // 300, that is 1 + 350 - 300 = 51.
    EXPECT_EQ(removedRows, before + 350 - Board::kSerialLogLimit);
    ASSERT_EQ(log.rowCount(), Board::kSerialLogLimit);
    EXPECT_EQ(log.lineText(0), line(50));
    EXPECT_EQ(log.lineText(Board::kSerialLogLimit - 1), line(349));
    EXPECT_FALSE(monitor->showsNoTraffic());

    // Following, the view shows the newest line.
    QScrollBar* bar = monitor->logView()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(SerialMonitorTest, ScrollingUpHoldsTheViewUntilResumedOrBackAtTheEnd) {
    identify(first);
    auto monitor = openMonitor();
    // The log is filled to its limit so that each later line pushes one out at the front.
    stream(first, 0, Board::kSerialLogLimit);
    settle(*monitor);
    QListView* view = monitor->logView();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(monitor->followTail());
    EXPECT_FALSE(monitor->resumeButton()->isVisibleTo(monitor.get()));

    bar->setValue(bar->maximum() / 2);  // the user scrolls up
    EXPECT_FALSE(monitor->followTail());
    EXPECT_TRUE(monitor->resumeButton()->isVisibleTo(monitor.get()));
    // A point just inside the top left corner of the viewport finds the topmost visible row.
    const QString topLine = view->indexAt(QPoint(4, 4)).data().toString();

    // More lines on a full log: the oldest go, yet the lines in sight stay in sight.
    stream(first, 1000, 30);
    settle(*monitor);
    EXPECT_FALSE(monitor->followTail());
    EXPECT_EQ(view->indexAt(QPoint(4, 4)).data().toString(), topLine);
    EXPECT_LT(bar->value(), bar->maximum());

    QTest::mouseClick(monitor->resumeButton(), Qt::LeftButton);
    settle(*monitor);
    EXPECT_TRUE(monitor->followTail());
    EXPECT_FALSE(monitor->resumeButton()->isVisibleTo(monitor.get()));
    EXPECT_EQ(bar->value(), bar->maximum());

    // No more lines arrive from here on, so the end stays put and the offsets are exact.
    const int end = bar->maximum();
    struct Case {
        int offset;  // from the end
        bool following;
    };
    // Each case flips the state left by the one before, so none passes by leaving it unchanged.
    // The slack itself still counts as the end, and one pixel more does not.
    for (const Case c : {Case{100, false}, Case{SerialMonitor::kFollowTailSlackPx, true},
                         Case{SerialMonitor::kFollowTailSlackPx + 1, false}, Case{10, true}}) {
        bar->setValue(end - c.offset);
        EXPECT_EQ(monitor->followTail(), c.following) << c.offset;
    }
}

TEST_F(SerialMonitorTest, PauseHoldsTheViewEvenAtTheEndUntilItGoesOn) {
    identify(first);
    auto monitor = openMonitor();
    stream(first, 0, Board::kSerialLogLimit);
    settle(*monitor);
    QListView* view = monitor->logView();
    QScrollBar* bar = view->verticalScrollBar();
    ASSERT_EQ(bar->value(), bar->maximum());

    QTest::mouseClick(monitor->pauseButton(), Qt::LeftButton);
    EXPECT_TRUE(monitor->isPaused());
    EXPECT_EQ(monitor->pauseButton()->text(), "Go on");
    // While paused, the pause button is the way back, so the resume button stays hidden although
    // the view is not following.
    EXPECT_FALSE(monitor->resumeButton()->isVisibleTo(monitor.get()));
    const QString topLine = view->indexAt(QPoint(4, 4)).data().toString();
    stream(first, 1000, 30);
    settle(*monitor);
    EXPECT_EQ(view->indexAt(QPoint(4, 4)).data().toString(), topLine);
    // Scrolling to the end while paused does not start the following again.
    bar->setValue(bar->maximum());
    EXPECT_TRUE(monitor->isPaused());
    EXPECT_FALSE(monitor->followTail());

    // Going on jumps to the newest line as well as following again.
    QTest::mouseClick(monitor->pauseButton(), Qt::LeftButton);
    settle(*monitor);
    EXPECT_FALSE(monitor->isPaused());
    EXPECT_TRUE(monitor->followTail());
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(monitor->pauseButton()->text(), "Pause");
}

// Clearing acts on the board's log in the model, so a second monitor on the same board must empty
// too, though its button was not pressed.
TEST_F(SerialMonitorTest, ClearEmptiesTheLogForEveryView) {
    identify(first);
    auto monitor = openMonitor();
    auto other = openMonitor();
    EXPECT_GT(monitor->logModel()->rowCount(), 0);
    QTest::mouseClick(monitor->clearButton(), Qt::LeftButton);
    settle(*monitor);
    settle(*other);
    EXPECT_TRUE(boardOf(model, first.path()).serialLog().empty());
    for (const auto* m : {monitor.get(), other.get()}) {
        EXPECT_EQ(m->logModel()->rowCount(), 0);
        EXPECT_TRUE(m->showsNoTraffic());
    }
    first.send("after\r\n");
    ASSERT_TRUE(waitUntil([&] { return logged(first.path(), "after"); }));
    // Read without settling: the row is expected as soon as the model has the line. A count of 1
    // also shows that no cleared line came back.
    EXPECT_EQ(monitor->logModel()->rowCount(), 1);
    EXPECT_EQ(monitor->logModel()->lineText(0), "after");
}

}  // namespace
}  // namespace pravik::ui
