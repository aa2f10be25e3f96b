/*
 * Drives a real MainWindow and checks what a user would see: page texts, the navigation pane, the
 * device strip and the connect menu. One fixture runs on a virtual clock and hands board replies
 * straight to the model as bytes; the other connects to a simulator process in real time. In both,
 * changes go into the DeviceModel or come from clicks, and the window follows through scheduled
 * refreshes. Tests therefore call refreshNow() before reading a page or the strip, instead of
 * waiting for the scheduler.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "connect_menu.h"
#include "device_strip.h"
#include "link/serial_backend.h"
#include "main_window.h"
#include "message_bar.h"
#include "model/device_model.h"
#include "navigation.h"
#include "pages/settings/serial_monitor.h"
#include "support/connected_model.h"
#include "support/sim_process.h"
#include "widgets/refresh_scheduler.h"

namespace pravik::ui {
namespace {

using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;

// Refreshes first, so the page matches the model's present state. A page that is not a QLabel
// gives a null string, which makes a comparison with an expected message fail when a full page is
// shown instead.
QString pageMessage(MainWindow& window) {
    window.refreshNow();
    auto* label = qobject_cast<QLabel*>(window.currentPage());
    return label != nullptr ? label->text() : QString();
}

// Slot texts and navigation on virtual time, with boards on bare pseudo-terminals.
class WindowSlotsTest : public ::testing::Test {
  protected:
    // Declared first so that the clock is already virtual when the model and window are built, and
    // stays so until both are destroyed.
    ScopedVirtualClock time;
    DeviceModel model;
    MainWindow window{model};
    void SetUp() override { window.show(); }
};

TEST_F(WindowSlotsTest, BoardPagesSayWhatTheyWaitFor) {
    const int pumps = static_cast<int>(PageSlot::pumps);
    const int valves = static_cast<int>(PageSlot::valves);
    const int closedLoop = static_cast<int>(PageSlot::closedLoop);
    // With no port open, the three slots that depend on a board share one message.
    for (int slot : {pumps, valves, closedLoop}) {
        window.selectSlot(slot);
        EXPECT_EQ(pageMessage(window), "No device selected.");
    }

    PtyBoard board;
    // From here the port is open but the board has sent nothing, so its generation is unknown.
    // Pumps and valves answer differently in this state, which is why they are checked one by one.
    PendingInit::start(model, board.path());
    window.selectSlot(pumps);
    EXPECT_EQ(pageMessage(window), "Reading device configuration…") << "open, not identified";
    window.selectSlot(valves);
    EXPECT_EQ(pageMessage(window), "Valve control for this device generation isn't wired up yet.");

    // The version line settles the generation but not the inventory. All three slots now wait with
    // the same text, and the valves slot drops its earlier message.
    model.handleReceivedBytes(board.path(), "Tessaro v3.2\r\n");
    for (int slot : {pumps, valves, closedLoop}) {
        window.selectSlot(slot);
        EXPECT_EQ(pageMessage(window), "Reading device configuration…");
    }
    // "OK: END" closes the inventory and completes the identification. The loop above ended on
    // closedLoop, so that page must appear with no further selectSlot().
    model.handleReceivedBytes(board.path(),
                              "OK: EXTs=0\r\nBase: Drivers=L, Sensors=V\r\nOK: END\r\n");
    window.refreshNow();
    EXPECT_EQ(window.currentChoice().kind, PageKind::gen3ClosedLoop) << "shown without user action";
    window.selectSlot(pumps);
    EXPECT_EQ(window.currentChoice().kind, PageKind::gen3Pumps);
}

TEST_F(WindowSlotsTest, StreamingReadingsLeaveTheStripAndTheHomePageAlone) {
    PtyBoard board;
    PendingInit::start(model, board.path());
    model.handleReceivedBytes(board.path(), "Tessaro v2.7\r\n");
    window.selectSlot(static_cast<int>(PageSlot::home));
    // The search is recursive, so it finds the window's scheduler as well as those inside its
    // pages. At least two are needed, or the checks below would prove little.
    const auto schedulers = window.findChildren<RefreshScheduler*>();
    ASSERT_GE(schedulers.size(), 2) << "the window's and the home page's";
    // Identification and the slot change may have left refreshes waiting. They must run out first,
    // or they would be taken for refreshes caused by the readings.
    ASSERT_TRUE(waitUntil([&] {
        return std::none_of(schedulers.begin(), schedulers.end(),
                            [](const RefreshScheduler* s) { return s->isPending(); });
    }));
    // Run counts are kept in the order of schedulers, so the same index picks the same scheduler
    // in the comparison further down.
    std::vector<int> runs;
    for (const RefreshScheduler* s : schedulers) {
        runs.push_back(s->runs());
    }

    QSignalSpy readings(&model, &DeviceModel::readingsAdded);
    for (int i = 0; i < 200; ++i) {
        model.handleReceivedBytes(board.path(), "V=0.5\r\np=0.1\r\n");
    }
    // Each of the 200 chunks holds two lines, and each line raises one signal: 200 × 2 = 400. This
    // shows that the readings did reach the model, so idle schedulers below are not idle for lack
    // of input.
    EXPECT_EQ(readings.count(), 400);
    for (const RefreshScheduler* s : schedulers) {
        EXPECT_FALSE(s->isPending()) << "a reading scheduled a refresh";
    }
    QCoreApplication::processEvents();
    // isPending() alone would miss a refresh that was scheduled and had already run; an unchanged
    // run count rules that out too.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        EXPECT_EQ(schedulers[static_cast<qsizetype>(i)]->runs(), runs[i]);
    }

    // Renaming is what the strip shows: that does refresh it.
    model.renameDevice(board.path(), "Left pump");
    EXPECT_TRUE(std::any_of(schedulers.begin(), schedulers.end(),
                            [](const RefreshScheduler* s) { return s->isPending(); }));
}

TEST_F(WindowSlotsTest, APortWhoseBoardNeverAnsweredHasACardThatDisconnectsIt) {
    PtyBoard silent;
    PendingInit::start(model, silent.path());
    // Four seconds of virtual time pass without a byte from the board, at no real cost. The port
    // must still have a card, since that is where the user can close it.
    time.clock.advance(Millis{4000});
    window.refreshNow();
    const auto cards = window.deviceStrip()->cards();
    ASSERT_EQ(cards.size(), 1U);
    EXPECT_EQ(cards[0]->port(), silent.path());
    EXPECT_EQ(cards[0]->nameText(), "Unknown device");

    QMenu* menu = cards[0]->moreButton()->menu();
    // The action is picked by position, so its text is asserted before it is triggered.
    ASSERT_EQ(menu->actions()[0]->text(), "Disconnect");
    menu->actions()[0]->trigger();
    window.refreshNow();
    EXPECT_FALSE(model.isPortOpen(silent.path()));
    EXPECT_TRUE(window.deviceStrip()->cards().empty());
}

TEST_F(WindowSlotsTest, PaneCollapsesAtOnceAndLabelsFollowAnExpansionLater) {
    NavigationPane* pane = window.navigation();
    ASSERT_TRUE(pane->isExpanded());
    EXPECT_EQ(pane->toggleButton()->toolTip(), "Collapse navigation");
    EXPECT_FALSE(pane->sessionTitle()->isHidden());
    EXPECT_FALSE(pane->saveButton()->isCompact());

    // Collapsing must show at once: the clock is not advanced between the click and the checks.
    QTest::mouseClick(pane->toggleButton(), Qt::LeftButton);
    EXPECT_FALSE(pane->isExpanded());
    EXPECT_TRUE(pane->sessionTitle()->isHidden());
    EXPECT_TRUE(pane->saveButton()->isCompact());
    EXPECT_EQ(pane->saveButton()->toolTip(), "Save current session settings");
    EXPECT_EQ(pane->toggleButton()->toolTip(), "Expand navigation");

    // Labels return 220 ms after an expansion. At 219 ms the title is still hidden and the buttons
    // compact; one more millisecond brings both back.
    pane->toggle();
    time.clock.advance(Millis{219});
    EXPECT_TRUE(pane->sessionTitle()->isHidden());
    EXPECT_TRUE(pane->loadButton()->isCompact());
    time.clock.advance(Millis{1});
    EXPECT_FALSE(pane->sessionTitle()->isHidden());
    EXPECT_FALSE(pane->loadButton()->isCompact());

    // Collapsing within the delay cancels the labels.
    pane->toggle();
    // The pane starts expanded, so the three toggles collapse, expand and collapse it. The middle
    // one starts the 220 ms delay, and 500 ms is long enough for a timer left running to show the
    // title again.
    pane->toggle();
    pane->toggle();
    time.clock.advance(Millis{500});
    EXPECT_FALSE(pane->isExpanded());
    EXPECT_TRUE(pane->sessionTitle()->isHidden());
}

TEST_F(WindowSlotsTest, SeparatorCannotBeChosenAndItemsCarryTheirTooltips) {
    window.selectSlot(static_cast<int>(PageSlot::sensors));
    // The request is ignored, so the slot chosen just before stays selected.
    window.selectSlot(static_cast<int>(PageSlot::separator));
    EXPECT_EQ(window.navigation()->selectedIndex(), static_cast<int>(PageSlot::sensors));
    // The separator takes up index 4 without having a button, so callers must be ready for null
    // here.
    EXPECT_EQ(window.navigation()->itemButton(4), nullptr);
    // Each tooltip names the page's key on a second line; the separator takes no number.
    EXPECT_EQ(window.navigation()->itemButton(0)->toolTip(), "Go to Home dashboard\nCtrl+1");
    // Past the separator, index and key number agree: index 5 is Ctrl+5, whereas index 0 is
    // Ctrl+1.
    EXPECT_EQ(window.navigation()->itemButton(5)->text(), "Regulane Plus");
    EXPECT_EQ(window.navigation()->itemButton(5)->toolTip(), "Closed-loop automation\nCtrl+5");
    EXPECT_EQ(window.navigation()->itemButton(6)->text(), "Protocols");
    EXPECT_EQ(window.navigation()->itemButton(6)->toolTip(),
              "Edit, check and run protocols\nCtrl+6");
    EXPECT_EQ(window.navigation()->itemButton(7)->toolTip(), "Preferences\nCtrl+7");
}

TEST_F(WindowSlotsTest, MessagesStackAtTheBottom) {
    model.showSnackBar("first");
    model.showSnackBar("second");
    // Oldest first. The bars are read without refreshNow(), as the message signal reaches them
    // directly.
    EXPECT_EQ(window.messageBars()->visibleMessages(), (QStringList{"first", "second"}));
}

// The header strip and the connect menu with simulated boards on the real clock.
class WindowBoardsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        // Published where the program's own scan looks for simulated boards.
        sim = std::make_unique<SimProcess>(
            QStringList{"--seed", "5", "--board", "gen2", "--board", "gen3"},
            simulatorPublishDirectory());
        // The tests rely on this order: boards[0] comes up as "Tessaro2" and boards[1] as
        // "Cirrex". A failed assertion in SetUp() skips the test body, so the bodies may index
        // both without checking.
        boards = sim->boards(2);
        ASSERT_EQ(boards.size(), 2);
    }

    // Picks the port from the connect menu, as a user would.
    void connectThroughMenu(const QString& port) {
        QTest::mouseClick(window.connectButton(), Qt::LeftButton);
        QMenu* menu = nullptr;
        // The menu is looked up anew on each poll, as it may not exist right after the click.
        ASSERT_TRUE(waitUntil([&] {
            menu = window.connectButton()->findChild<QMenu*>("connectMenu");
            return menu != nullptr && menu->isVisible();
        }));
        QAction* pick = nullptr;
        // The port is matched through the action's data, because the visible text carries a
        // description as well.
        for (QAction* action : menu->actions()) {
            if (action->data().toString() == port) {
                pick = action;
            }
        }
        ASSERT_NE(pick, nullptr) << "port not offered";
        // The simulator's boards say what they are.
        EXPECT_TRUE(pick->text().endsWith("simulated board")) << pick->text().toStdString();
        EXPECT_GE(menu->width(), window.connectButton()->width());
        pick->trigger();
        // Triggering an action from code does not close its popup as a mouse click would.
        menu->close();
        // The board answers from another process in real time, hence the generous limit. The info
        // is fetched on each poll and may be null until the model knows the port.
        ASSERT_TRUE(waitUntil(
            [&] {
                window.refreshNow();
                const DeviceInfo* info = model.deviceInfoFor(port);
                return info != nullptr && info->isFullyIdentified();
            },
            10000));
        window.refreshNow();
    }

    // Keeps the strip's left-to-right order, so comparing the list checks the order as well as
    // which boards are present.
    QStringList cardPorts() {
        QStringList ports;
        for (auto* card : window.deviceStrip()->cards()) {
            ports << card->port();
        }
        return ports;
    }

    // Members are destroyed in reverse: the simulator goes first, then the window, and last the
    // model that the window refers to.
    DeviceModel model;
    MainWindow window{model};
    std::unique_ptr<SimProcess> sim;
    QList<SimProcess::Board> boards;
};

TEST_F(WindowBoardsTest, ConnectedBoardsLineUpFromTheRightAndFollowTheSelection) {
    const QString first = boards[0].port;
    const QString second = boards[1].port;
    connectThroughMenu(first);
    connectThroughMenu(second);

    EXPECT_EQ(cardPorts(), (QStringList{second, first})) << "later boards to the left";
    auto cards = window.deviceStrip()->cards();
    // The board connected last holds the selection, and its card is the leftmost.
    EXPECT_TRUE(cards[0]->isSelected());
    EXPECT_FALSE(cards[1]->isSelected());
    EXPECT_EQ(cards[0]->nameText(), "Cirrex");
    EXPECT_EQ(cards[1]->firmwareText(), "Firmware 7");

    // Identified boards are no longer offered.
    EXPECT_TRUE(model.unconnectedPorts({first, second}).isEmpty());

    QTest::mouseClick(cards[1], Qt::LeftButton);
    window.refreshNow();
    EXPECT_EQ(model.selectedPort(), first);
    // The cards are fetched again after the refresh, so the check holds whether the strip keeps
    // its widgets or rebuilds them.
    EXPECT_TRUE(window.deviceStrip()->cards()[1]->isSelected());
    // Either LED may wait its turn in its board's queue.
    ASSERT_TRUE(waitUntil([&] {
        // Read from the simulator's side, so this covers what actually reached the boards and not
        // just what was queued.
        return sim->commandsOf(first).contains("LEDON") &&
               sim->commandsOf(second).contains("LEDOFF");
    }));

    // "Disconnect" from the card's menu; the earliest remaining board takes the selection.
    QMenu* menu = window.deviceStrip()->cards()[1]->moreButton()->menu();
    // The positions matter: this test triggers entries 0 and 3, and the rename test triggers entry
    // 2.
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions()[0]->text(), "Disconnect");
    EXPECT_EQ(menu->actions()[1]->text(), "Update");
    EXPECT_EQ(menu->actions()[2]->text(), "Rename");
    EXPECT_EQ(menu->actions()[3]->text(), "Serial monitor");
    // The serial monitor opens in a window of its own on that card's board, once per board.
    menu->actions()[3]->trigger();
    menu->actions()[3]->trigger();
    const auto monitors = window.findChildren<QDialog*>("serialMonitorWindow");
    ASSERT_EQ(monitors.size(), 1);
    auto* monitor = monitors[0]->findChild<SerialMonitor*>();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->monitorPort(), std::optional<QString>(first));
    EXPECT_TRUE(monitors[0]->windowTitle().startsWith("Serial monitor · "));
    monitors[0]->close();
    menu->actions()[0]->trigger();
    window.refreshNow();
    EXPECT_EQ(cardPorts(), QStringList{second});
    EXPECT_EQ(model.selectedPort(), second);
    EXPECT_TRUE(window.deviceStrip()->cards()[0]->isSelected());
}

TEST_F(WindowBoardsTest, RenameTakesOnlyANonEmptyName) {
    const QString port = boards[0].port;
    connectThroughMenu(port);
    // Opens the dialog from the first card's menu, checks that the field starts with the current
    // display name, then confirms or cancels.
    auto rename = [&](const QString& text, bool confirm) {
        window.deviceStrip()->cards()[0]->moreButton()->menu()->actions()[2]->trigger();
        // The QPointer turns null once the dialog is destroyed. Waiting for that below keeps the
        // next call from finding the old dialog by name.
        QPointer<RenameDialog> dialog = window.findChild<RenameDialog*>("renameDialog");
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Rename Device");
        EXPECT_EQ(dialog->field()->text(), model.displayName(port));
        dialog->field()->setText(text);
        dialog->findChild<QPushButton*>(confirm ? "renameButton" : "cancelButton")->click();
        ASSERT_TRUE(waitUntil([&] { return dialog.isNull(); }));
        window.refreshNow();
    };
    // Confirming an empty name still closes the dialog but leaves the name as it was.
    rename("", true);
    EXPECT_EQ(model.displayName(port), "Tessaro2");
    rename("Bench left", false);
    EXPECT_EQ(model.displayName(port), "Tessaro2");
    rename(" Bench left ", true);
    EXPECT_EQ(model.displayName(port), " Bench left ") << "kept as typed";
    EXPECT_EQ(window.deviceStrip()->cards()[0]->nameText(), " Bench left ");
}

}  // namespace
}  // namespace pravik::ui
