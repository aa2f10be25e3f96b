/*
 * These tests drive the valve page of a gen2 board with real mouse clicks and compare three
 * things: the commands that reach the test board, the valve states the model keeps, and what the
 * switches show. The fixture identifies the board before it builds the page, and the page finds
 * its board in the shared model by port path. A change can start on the page or in the model, and
 * the tests check that it arrives on the other side. Waits cover updates the page makes after the
 * call has returned.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/command_source.h"
#include "model/device_model.h"
#include "pages/gen2_valves/gen2_valve_page.h"
#include "support/connected_model.h"
#include "support/pty_board.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::PtyBoard;
using testing::waitUntil;
using Commands = std::vector<std::string>;

class V2ValvePageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        identifyGen2(board);
        page = std::make_unique<Gen2ValvePage>(model, board.path());
        page->show();
    }
    // Each call hands over only what arrived since the previous call, so a test can also call it
    // just to drop commands it does not care about.
    Commands sent() { return newCommands(board); }
    // QComboBox emits activated only for a user's choice, not for setCurrentIndex, so the signal
    // is emitted by hand. The card appears later, hence the wait before the refresh.
    void choose(const QString& type) {
        const int index = page->typeChoice()->findText(type);
        page->typeChoice()->setCurrentIndex(index);
        emit page->typeChoice()->activated(index);
        ASSERT_TRUE(waitUntil([&] { return page->valveCard() != nullptr; }));
        page->refresh();
    }
    // Valves are numbered from 1, and the first number without a switch ends the walk, so the
    // length of the result is also the number of rows. Each switch is checked against its icon on
    // the way.
    [[nodiscard]] std::vector<bool> shown() const {
        std::vector<bool> states;
        for (int n = 1; page->valveSwitch(n) != nullptr; ++n) {
            EXPECT_EQ(page->valveSwitch(n)->isChecked(), page->valveIcon(n)->isOpen());
            states.push_back(page->valveSwitch(n)->isChecked());
        }
        return states;
    }

    PtyBoard board;
    // Declared after the board so that it is destroyed first, while the board still exists.
    std::unique_ptr<Gen2ValvePage> page;
};

TEST_F(V2ValvePageTest, ABoardWithoutAChosenTypeShowsOnlyTheSelectorWithItsHint) {
    EXPECT_EQ(page->typeChoice()->currentIndex(), -1);
    EXPECT_EQ(page->typeChoice()->placeholderText(), "Select Valve Type");
    EXPECT_EQ(page->valveCard(), nullptr);
    EXPECT_EQ(sent(), Commands{});
    // The lone drop-down says what it sets, each kind what it means.
    EXPECT_TRUE(page->typeMeaning().contains("cannot report")) << page->typeMeaning().toStdString();
    for (int i = 0; i < page->typeChoice()->count(); ++i) {
        EXPECT_FALSE(page->typeChoice()->itemData(i, Qt::ToolTipRole).toString().isEmpty());
    }
    choose("Bistable Valve");
    EXPECT_TRUE(page->typeMeaning().startsWith("Bistable: ")) << page->typeMeaning().toStdString();
}

TEST_F(V2ValvePageTest, MonostableValvesSwitchEachOutputOnItsOwn) {
    choose("Monostable Valve");
    EXPECT_EQ(sent(), Commands{});  // choosing a type tells the board nothing
    EXPECT_EQ(gen2Of(model, board.path()).valveType(), ValveDriverType::monostable);
    EXPECT_EQ(page->rowLabels(), (QStringList{"Valve 1", "Valve 2"}));
    EXPECT_EQ(shown(), (std::vector<bool>{false, false}));

    QTest::mouseClick(page->valveSwitch(2), Qt::LeftButton);
    EXPECT_EQ(sent(), Commands{"V2ON"});
    EXPECT_EQ(shown(), (std::vector<bool>{false, true}));
    QTest::mouseClick(page->valveSwitch(2), Qt::LeftButton);
    QTest::mouseClick(page->valveSwitch(1), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"V2OFF", "V1ON"}));
    EXPECT_EQ(gen2Of(model, board.path()).valveStates(), (std::vector<bool>{true, false}));
}

TEST_F(V2ValvePageTest, TheBistableValveSharesTheFirstFlagWithMonostableValve1) {
    choose("Bistable Valve");
    EXPECT_EQ(page->rowLabels(), QStringList{"Valve 1"});
    QTest::mouseClick(page->valveSwitch(1), Qt::LeftButton);
    EXPECT_EQ(sent(), Commands{"VBON"});

    choose("Monostable Valve");
    EXPECT_EQ(page->rowLabels(), (QStringList{"Valve 1", "Valve 2"}));
    EXPECT_EQ(shown(), (std::vector<bool>{true, false}));

    // Choosing a type sends nothing, so the flag set by VBON is still on when the bistable valve
    // returns, and one click must turn it off.
    choose("Bistable Valve");
    QTest::mouseClick(page->valveSwitch(1), Qt::LeftButton);
    EXPECT_EQ(sent(), Commands{"VBOFF"});
}

TEST_F(V2ValvePageTest, SettingsChangedElsewhereShowAtOnce) {
    gen2Of(model, board.path()).setValveType(ValveDriverType::monostable);
    // The model counts valves from 0 and the page from 1: index 1 here is switch 2 below.
    gen2Of(model, board.path()).switchValve(1, true);  // as a session restore does
    ASSERT_TRUE(waitUntil([&] { return page->valveSwitch(2) != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return page->valveSwitch(2)->isChecked(); }));
    EXPECT_EQ(page->typeChoice()->currentText(), "Monostable Valve");
    EXPECT_EQ(shown(), (std::vector<bool>{false, true}));
}

TEST_F(V2ValvePageTest, AValveSwitchedElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    choose("Monostable Valve");
    Gen2Board& gen2 = gen2Of(model, board.path());
    struct Case {
        const char* who;
        CommandSource source;
        bool on;
    };
    // The valve starts off and the rows go on, off, on, so every row is a real change and the wait
    // below cannot pass on the old state.
    const Case cases[] = {
        {"remote", CommandSource::remote, true},
        {"protocol", CommandSource::protocol, false},
        {"session", CommandSource::session, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        {
            const CommandSourceScope source(c.source);
            gen2.switchValve(0, c.on);
        }
        ASSERT_TRUE(waitUntil([&] { return page->valveSwitch(1)->isChecked() == c.on; }));
        // Drops the command caused by switchValve, leaving only the click's command to compare.
        sent();
        QTest::mouseClick(page->valveSwitch(1), Qt::LeftButton);
        EXPECT_EQ(sent(), (Commands{c.on ? "V1OFF" : "V1ON"}));
        QTest::mouseClick(page->valveSwitch(1), Qt::LeftButton);  // back as the case left it
        EXPECT_EQ(sent(), (Commands{c.on ? "V1ON" : "V1OFF"}));
    }
}

}  // namespace
}  // namespace pravik::ui
