/*
 * Drives the pump page through its real widgets and compares what an action does in three places:
 * the commands that reach the board, the text and state on the card, and the channel state held in
 * the model. The PumpPageTest cases first identify a board from an inventory, because the page
 * takes its sections and cards from it, then open the page and act by mouse, keyboard or field
 * entry. Reading the received commands also consumes them, so an expectation covers just what was
 * sent since the previous read. Time there is virtual: throttles run out when a test advances the
 * clock. The PumpPageSimTest cases repeat the main paths against a simulator process on the real
 * clock and therefore poll for results.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/command_source.h"
#include "board/safe_state.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/gen3_pumps/channel_controls.h"
#include "pages/gen3_pumps/gen3_pump_page.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/sim_process.h"
#include "support/ui_input.h"
#include "theme.h"
#include "widgets/section_shell.h"
#include "widgets/slider_field.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen3Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::submit;
using testing::waitUntil;
using Commands = std::vector<std::string>;

// The simulator's default board, as an inventory block.
const QStringList kDemoInventory{"OK: EXTs=3",
                                 "Base: Drivers=L|H, Sensors=V|p",
                                 "SC1 Drivers=L|H|D|n, Sensors=V|n|p|n",
                                 "SW1 Sockets=1|0|1|1",
                                 "SE1 Sensors=V,p|n",
                                 "OK: END"};

// Collects the texts of the labels whose object name is "emptyRow". A closed section has a null
// body, which gives an empty list instead of a crash.
QStringList emptyRows(const QWidget* body) {
    QStringList texts;
    if (body != nullptr) {
        for (const auto* label : body->findChildren<QLabel*>(QStringLiteral("emptyRow"))) {
            texts << label->text();
        }
    }
    return texts;
}

// Writes a card as "label @prefix", so that one list comparison checks the wording, the address
// and the order of the cards together. A null body gives an empty list here too.
QStringList cardLabels(const QWidget* body) {
    QStringList labels;
    if (body != nullptr) {
        for (const auto* card : body->findChildren<ChannelControls*>()) {
            labels << card->label() + QStringLiteral(" @") + card->prefix().text();
        }
    }
    return labels;
}

// Pages on boards identified through real pseudo-terminals, on virtual time.
class PumpPageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Connects the board and lets it report a generation-3 version and the inventory.
    void identify(PtyBoard& on, const QStringList& inventory) { identifyGen3(on, inventory); }
    // Commands the main board received since identification or the previous call.
    Commands sent() { return newCommands(board); }
    // Takes the port as a parameter because the structure test opens pages on several boards. The
    // caller owns the page; as a local of the test body it is destroyed before the fixture's model
    // and board, which it works on.
    std::unique_ptr<Gen3PumpPage> openPage(const QString& port) {
        auto page = std::make_unique<Gen3PumpPage>(model, port);
        page->resize(1100, 800);
        page->show();
        return page;
    }

    // The board whose traffic sent() reads. Tests that create further boards do not see those
    // boards' commands through sent().
    PtyBoard board;
};

// ---- Structure ----------------------------------------------------------------------------

struct SectionExpectation {
    // Lower-case form of the inventory's board name, so "SC1" is looked up as "sc1"; the base
    // board is "mainboard".
    QString id;
    QString title;
    // The base board counts the drivers it has, while an extension counts filled slots out of the
    // slots it reports: L|H|D|n reads "3/4 populated".
    QString subtitle;
    QStringList cards;  // "label @prefix"
    // An extension gets one row for each slot without a driver. The base board gets a single row,
    // and just when it has no driver at all.
    QStringList empty;
};

// Identifies a separate board for each inventory and walks the page's sections in order, opening
// the closed ones as it goes.
TEST_F(PumpPageTest, SectionsCardsAndEmptyRowsFollowTheInventory) {
    struct Case {
        const char* name;
        QStringList inventory;
        std::vector<SectionExpectation> sections;
    };
    // On the base board the address follows the kind of driver and not its place in the list: a
    // lone D is P3 and a lone H is P2. On an extension it follows the slot: n|H on SC1 puts the
    // zx-Maxdriver in slot 2, at SC12P. The last case lists SC3 before SC1 to show that sections
    // keep the inventory's order and are not sorted by number.
    const std::vector<Case> cases{
        {"bare base board",
         {"OK: EXTs=0", "Base: Drivers=n, Sensors=n", "OK: END"},
         {{"mainboard",
           "Cirrex Base",
           "0 drivers present",
           {},
           {"No driver present on mainboard"}}}},
        {"one base driver",
         {"OK: EXTs=0", "Base: Drivers=D, Sensors=V", "OK: END"},
         {{"mainboard", "Cirrex Base", "1 driver present", {"zx-Driver @P3"}, {}}}},
        {"demo board",
         kDemoInventory,
         {{"mainboard",
           "Cirrex Base",
           "2 drivers present",
           {"zx-Minidriver @P1", "zx-Maxdriver @P2"},
           {}},
          {"sc1",
           "Scale Extension  1",
           "3/4 populated",
           {"Ch1 · zx-Minidriver @SC11P", "Ch2 · zx-Maxdriver @SC12P", "Ch3 · zx-Driver @SC13P"},
           {"Ch4 — empty slot"}}}},
        {"scale boards in inventory order, one without any driver",
         {"OK: EXTs=2", "Base: Drivers=H, Sensors=n", "SC3 Drivers=n|n|n|n, Sensors=n",
          "SC1 Drivers=n|H, Sensors=n|p", "OK: END"},
         {{"mainboard", "Cirrex Base", "1 driver present", {"zx-Maxdriver @P2"}, {}},
          {"sc3",
           "Scale Extension  3",
           "0/4 populated",
           {},
           {"Ch1 — empty slot", "Ch2 — empty slot", "Ch3 — empty slot", "Ch4 — empty slot"}},
          {"sc1",
           "Scale Extension  1",
           "1/2 populated",
           {"Ch2 · zx-Maxdriver @SC12P"},
           {"Ch1 — empty slot"}}}},
    };
    // Keeps the boards of earlier cases alive until the test ends. Holding them by pointer means
    // that the reference taken in the loop refers to the board itself, which does not move when
    // the vector grows.
    std::vector<std::unique_ptr<PtyBoard>> boards;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& on = *boards.emplace_back(std::make_unique<PtyBoard>());
        identify(on, c.inventory);
        auto page = openPage(on.path());
        // Stops the test on a wrong count, since the loop below indexes the page's sections by the
        // expected ones.
        ASSERT_EQ(page->sections().size(), static_cast<qsizetype>(c.sections.size()));
        EXPECT_EQ(page->expandedSections(), QSet<QString>{"mainboard"});
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            const auto& want = c.sections[i];
            SectionShell* shell = page->sections()[static_cast<qsizetype>(i)];
            SCOPED_TRACE(want.id.toStdString());
            EXPECT_EQ(shell->identifier(), want.id);
            EXPECT_EQ(shell->title(), want.title);
            EXPECT_EQ(shell->subtitle(), want.subtitle) << "visible while collapsed";
            const bool base = want.id == "mainboard";
            EXPECT_EQ(shell->isExpanded(), base) << "only the base board starts open";
            EXPECT_EQ(shell->indicatorText(), base ? "▾" : "▸");
            if (!base) {
                // Has to be checked before the click that opens the section. The base board's
                // cards are the upper bound: with the demo board two cards exist while sc1 is
                // closed. In the last case sc3 is already open when sc1 is checked, but it has no
                // cards, so the bound of one still holds.
                EXPECT_TRUE(page->findChildren<ChannelControls*>().size() <=
                            static_cast<qsizetype>(c.sections[0].cards.size()))
                    << "no cards are built for closed sections";
                QTest::mouseClick(shell->header(), Qt::LeftButton);
                EXPECT_TRUE(shell->isExpanded());
                EXPECT_TRUE(page->expandedSections().contains(want.id));
            }
            // The body is fetched after the section has been opened, because a closed section has
            // none.
            EXPECT_EQ(cardLabels(shell->body()), want.cards);
            EXPECT_EQ(emptyRows(shell->body()), want.empty);
        }
    }
}

TEST_F(PumpPageTest, OnlyTheMaxdriverCardOffersSignalShapes) {
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    // The cards of sc1 do not exist until its section is open, so card() could not find the SC1
    // prefixes without this.
    page->toggleSection("sc1");
    for (const char* prefix : {"P1", "P2", "SC11P", "SC12P", "SC13P"}) {
        SCOPED_TRACE(prefix);
        ChannelControls* card = page->card(prefix);
        ASSERT_NE(card, nullptr);
        // The other drivers have no shape choice at all, so callers must expect a null pointer and
        // not a disabled box.
        if (card->driver() != DriverType::maxdriver) {
            EXPECT_EQ(card->shapeChoice(), nullptr);
            continue;
        }
        ASSERT_NE(card->shapeChoice(), nullptr);
        QStringList entries;
        // Joins the text and the data of an entry. The data is the number that ends the shape
        // command: picking "Rect.", stored as 3, on P2 sends "P2S3".
        for (int i = 0; i < card->shapeChoice()->count(); ++i) {
            entries << card->shapeChoice()->itemText(i) + "=" +
                           card->shapeChoice()->itemData(i).toString();
        }
        EXPECT_EQ(entries, (QStringList{"Sinus=0", "Sinus-Like=1", "Rect-Like=2", "Rect.=3"}));
        EXPECT_EQ(card->shapeChoice()->currentText(), "Sinus");
    }
}

// Space closes the section and Return opens it again, so both keys act on the header. On this page
// the last open section may be closed too, which leaves the set of expanded sections empty.
TEST_F(PumpPageTest, ClosingAndReopeningASectionByKeyboardTogglesItsIdentifier) {
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    SectionShell* base = page->section("mainboard");
    base->header()->setFocus();
    QTest::keyClick(base->header(), Qt::Key_Space);
    EXPECT_FALSE(base->isExpanded());
    EXPECT_EQ(base->body(), nullptr);
    EXPECT_TRUE(page->expandedSections().isEmpty());
    QTest::keyClick(base->header(), Qt::Key_Return);
    EXPECT_TRUE(base->isExpanded());
    EXPECT_EQ(cardLabels(base->body()), (QStringList{"zx-Minidriver @P1", "zx-Maxdriver @P2"}));
}

// ---- Channel cards ---------------------------------------------------------------------------

TEST_F(PumpPageTest, AChannelSeenForTheFirstTimeStartsAtItsDriversHighestVoltage) {
    // Three different drivers on one base board give P1, P2 and P3, so each driver's limits can be
    // checked on a single page.
    identify(board, {"OK: EXTs=0", "Base: Drivers=L|H|D, Sensors=n", "OK: END"});
    auto page = openPage(board.path());
    struct Case {
        const char* prefix;
        double voltage;
        SliderField::Range volts;
        SliderField::Range hertz;
        // Number of slider steps across the voltage range. A span of 250 V at a nominal step of 8
        // V would be 31.25 steps and comes to 31; P3 spans 90 to 250 V in steps of 1 V, which
        // gives 160.
        int voltageDivisions;
    };
    for (const Case& c : {Case{"P1", 150, {0, 150, 1}, {8, 800, 8}, 150},
                          Case{"P2", 250, {0, 250, 8}, {50, 800, 1}, 31},
                          Case{"P3", 250, {90, 250, 1}, {1, 200, 1}, 160}}) {
        SCOPED_TRACE(c.prefix);
        ChannelControls* card = page->card(c.prefix);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->voltageControl()->currentValue(), c.voltage);
        EXPECT_EQ(card->voltageControl()->fieldText(), QString::number(c.voltage));
        EXPECT_EQ(card->voltageControl()->range().minimum, c.volts.minimum);
        EXPECT_EQ(card->voltageControl()->range().maximum, c.volts.maximum);
        EXPECT_EQ(card->voltageControl()->divisions(), c.voltageDivisions);
        EXPECT_EQ(card->frequencyControl()->range().minimum, c.hertz.minimum);
        EXPECT_EQ(card->frequencyControl()->range().maximum, c.hertz.maximum);
        EXPECT_EQ(card->frequencyControl()->range().step, c.hertz.step);
        // 100 Hz is off the zx-Minidriver's 8 Hz grid and is shown as it is.
        EXPECT_EQ(card->frequencyControl()->currentValue(), 100.0);
        EXPECT_EQ(card->frequencyControl()->fieldText(), "100");
        EXPECT_FALSE(card->isOn());
        EXPECT_EQ(card->statusLabel()->text(), "STOPPED");
        EXPECT_EQ(card->statusLabel()->palette().color(QPalette::WindowText),
                  QColor::fromRgba(kIdleGrey));
        const Gen3ChannelState stored =
            gen3Of(model, board.path()).channelOr(Location(c.prefix), -1);
        EXPECT_EQ(stored.voltage, c.voltage) << "the card stored the channel's first state";
        EXPECT_EQ(stored.frequency, 100.0);
        EXPECT_EQ(stored.signalShape, SignalShape::sine);
        EXPECT_FALSE(stored.on);
    }
    // Creating a card writes its first state into the model without telling the board, so looking
    // at a page cannot change what the hardware does.
    EXPECT_TRUE(sent().empty()) << "opening the page sends nothing";
}

TEST_F(PumpPageTest, StoredValuesOutsideTheRangeAreClampedOnCreation) {
    identify(board, {"OK: EXTs=0", "Base: Drivers=D, Sensors=n", "OK: END"});
    // Stored before the page is opened, so the card finds an existing state and does not fall back
    // to the 250 V of a channel seen for the first time. Both values lie outside the zx-Driver's
    // limits: 20 V is raised to 90 V and 900 Hz is lowered to 200 Hz.
    gen3Of(model, board.path()).storeChannel(Location("P3"), {.voltage = 20.0, .frequency = 900.0});
    auto page = openPage(board.path());
    ChannelControls* card = page->card("P3");
    EXPECT_EQ(card->voltageControl()->currentValue(), 90.0);
    EXPECT_EQ(card->voltageControl()->fieldText(), "90");
    EXPECT_EQ(card->frequencyControl()->currentValue(), 200.0);
    // Slider positions run from 0 to the number of divisions, so the upper limit of the range sits
    // at the last position.
    EXPECT_EQ(card->frequencyControl()->slider()->value(), card->frequencyControl()->divisions());
}

TEST_F(PumpPageTest, SwitchShapeAndFieldsStoreWithoutNotifyingAndACardCreatedAgainShowsThem) {
    identify(board, {"OK: EXTs=1", "Base: Drivers=H, Sensors=n", "SC2 Drivers=n|L|D, Sensors=n",
                     "OK: END"});
    auto page = openPage(board.path());
    page->toggleSection("sc2");
    ChannelControls* ch3 = page->card("SC23P");
    ChannelControls* p2 = page->card("P2");
    ASSERT_NE(ch3, nullptr);
    ASSERT_NE(p2, nullptr);
    model.preferences().setDevModeEnabled(false);  // the serial log would notify for every command
    // Created after the preferences have been set, so that the count covers the user's actions
    // below and not the preparation.
    QSignalSpy notified(&model, &DeviceModel::changed);

    QTest::mouseClick(ch3->switchButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"SC23PON"}));
    EXPECT_EQ(ch3->statusLabel()->text(), "RUNNING");
    EXPECT_EQ(ch3->statusLabel()->palette().color(QPalette::WindowText), QColor::fromRgba(kAccent));

    // Without the focus the box might not take the key. End picks entry 3, the number in the
    // expected command.
    p2->shapeChoice()->setFocus();
    QTest::keyClick(p2->shapeChoice(), Qt::Key_End);  // keyboard choice of the last entry
    EXPECT_EQ(sent(), (Commands{"P2S3"}));
    // The command carries a whole number, so 120.5 goes out as 121, while the model keeps the
    // 120.5 that was typed.
    submit(ch3->voltageControl()->field(), "120.5");
    submit(ch3->frequencyControl()->field(), "150");
    EXPECT_EQ(sent(), (Commands{"SC23PV121", "SC23PF150"}));
    EXPECT_EQ(notified.count(), 0) << "the page is not redrawn for its own changes";

    const Gen3ChannelState stored = gen3Of(model, board.path()).channelOr(Location("SC23P"), -1);
    EXPECT_EQ(stored.voltage, 120.5) << "stored unrounded";
    EXPECT_EQ(stored.frequency, 150.0);
    EXPECT_TRUE(stored.on);
    EXPECT_EQ(gen3Of(model, board.path()).channelOr(Location("P2"), -1).signalShape,
              SignalShape::rect);

    // Collapsing drops the cards; reopening, and a new page, build them from the stored state.
    page->toggleSection("sc2");
    EXPECT_EQ(page->card("SC23P"), nullptr);
    // From here on the cards are looked up again by prefix. The earlier pointer to the SC23P card
    // went out of use when its section closed, and the one to P2 does so when the page is
    // destroyed below.
    page->toggleSection("sc2");
    // Destroys the old page before the new one is built, so what the new cards show can come from
    // the model alone.
    page.reset();
    page = openPage(board.path());
    page->toggleSection("sc2");
    for (ChannelControls* card : {page->card("SC23P"), page->card("P2")}) {
        ASSERT_NE(card, nullptr);
    }
    EXPECT_TRUE(page->card("SC23P")->isOn());
    EXPECT_TRUE(page->card("SC23P")->switchButton()->isChecked());
    EXPECT_EQ(page->card("SC23P")->statusLabel()->text(), "RUNNING");
    EXPECT_EQ(page->card("SC23P")->voltageControl()->currentValue(), 120.5);
    // The field rounds for display while the control keeps 120.5. Reading the value back from the
    // text would lose the half volt when a page is reopened.
    EXPECT_EQ(page->card("SC23P")->voltageControl()->fieldText(), "121");
    EXPECT_EQ(page->card("SC23P")->frequencyControl()->fieldText(), "150");
    EXPECT_EQ(page->card("P2")->shapeChoice()->currentText(), "Rect.");
    EXPECT_EQ(page->card("P2")->signalShape(), SignalShape::rect);
    EXPECT_TRUE(sent().empty());

    // The first click on the rebuilt switch has to turn the pump off. Had the switch not taken
    // over the stored state, the same click would send ON to a pump that is already running.
    QTest::mouseClick(page->card("SC23P")->switchButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"SC23POFF"}));
    EXPECT_FALSE(gen3Of(model, board.path()).channelOr(Location("SC23P"), -1).on);
}

// A change made elsewhere (an alarm's safe state, a remote client, a protocol) shows on the open
// page before the next frame, so the next click on the switch means what the user sees.
TEST_F(PumpPageTest, AChangeMadeElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    page->toggleSection("sc1");
    ChannelControls* card = page->card("SC12P");
    ASSERT_NE(card, nullptr);
    Gen3Board& gen3 = gen3Of(model, board.path());
    // Runs the event loop before reading the switch, because the open page picks up a change in
    // the model when events are processed.
    const auto shown = [&] {
        QCoreApplication::processEvents();
        return card->switchButton()->isChecked();
    };
    // The cases build on each other. The switch starts on, and the expected states alternate off,
    // on, off, on, so each case makes a visible change; a case that repeated the current state
    // would pass its wait without any refresh having happened.
    const testing::ChangeFromElsewhere cases[] = {
        {"alarm", CommandSource::alarm, [&] { switchToSafeState(boardOf(model, board.path())); },
         false},
        {"remote", CommandSource::remote, [&] { gen3.switchPump(Location("SC12P"), true); }, true},
        {"protocol", CommandSource::protocol, [&] { gen3.switchPump(Location("SC12P"), false); },
         false},
        {"session", CommandSource::session, [&] { gen3.switchPump(Location("SC12P"), true); },
         true},
    };
    QTest::mouseClick(card->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(card->switchButton()->isChecked());
    sent();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        // On virtual time the pause between commands has to be stepped over by hand.
        time.clock.advance(Board::kCommandPause);
        {
            // The scope ends with the block, so the source applies to the outside change and not
            // to the clicks that follow.
            const CommandSourceScope source(c.source);
            c.act();
        }
        ASSERT_TRUE(waitUntil([&] { return shown() == c.on; }, 1000));
        EXPECT_EQ(card->statusLabel()->text(), c.on ? "RUNNING" : "STOPPED");
        // Discards what the outside change itself sent, so that the next read holds the click's
        // command alone.
        sent();
        time.clock.advance(Board::kCommandPause);
        QTest::mouseClick(card->switchButton(), Qt::LeftButton);
        // The click must reverse the state on display: after the remote source turned the pump on
        // it sends OFF. A switch that had kept its old state would send ON again.
        EXPECT_EQ(sent(), (Commands{c.on ? "SC12POFF" : "SC12PON"}));
        QTest::mouseClick(card->switchButton(), Qt::LeftButton);  // back as the case left it
        EXPECT_EQ(sent(), (Commands{c.on ? "SC12PON" : "SC12POFF"}));
    }
}

// ---- Number fields ---------------------------------------------------------------------------

TEST_F(PumpPageTest, FieldEntriesAreClampedRoundedAndSentOrRejected) {
    // A single zx-Minidriver: P1 takes 0 to 150 V in steps of 1 V, and 8 to 800 Hz in steps of 8
    // Hz.
    identify(board, {"OK: EXTs=0", "Base: Drivers=L, Sensors=n", "OK: END"});
    auto page = openPage(board.path());
    SliderField* volts = page->card("P1")->voltageControl();
    SliderField* hertz = page->card("P1")->frequencyControl();
    struct Case {
        SliderField* control;
        QString typed;
        Commands commands;  // empty: rejected
        QString shown;
        // Expected both in the control and in the model. For a rejected entry it is the value from
        // before that entry.
        double stored;
    };
    // The order matters, because all entries go to the same page and a rejected one must leave the
    // previous result in place: the empty text after "-5" still shows 0. "12.5" separates the
    // three forms of a value: 13 is sent and shown, 12.5 is stored.
    const std::vector<Case> cases{
        {volts, "999", {"P1V150"}, "150", 150.0},
        {volts, "abc", {}, "150", 150.0},
        {volts, "12.5", {"P1V13"}, "13", 12.5},
        {volts, "  40  ", {"P1V40"}, "40", 40.0},
        {volts, "-5", {"P1V0"}, "0", 0.0},
        {volts, "", {}, "0", 0.0},
        {volts, "nan", {}, "0", 0.0},
        {hertz, "3", {"P1F8"}, "8", 8.0},
        {hertz, "101", {"P1F101"}, "101", 101.0},  // typed values are not snapped to the grid
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new capture for each entry, so that a rejection logged for an earlier one cannot
        // satisfy the check.
        LogCapture log;
        submit(c.control->field(), c.typed);
        EXPECT_EQ(sent(), c.commands);
        EXPECT_EQ(c.control->fieldText(), c.shown);
        EXPECT_EQ(c.control->currentValue(), c.stored);
        const Gen3ChannelState stored = gen3Of(model, board.path()).channelOr(Location("P1"), -1);
        EXPECT_EQ(c.control == volts ? stored.voltage : stored.frequency, c.stored);
        const QString rejected =
            QStringLiteral("Invalid input for %1: \"%2\"").arg(c.control->label(), c.typed);
        // Checked in both directions: a rejected entry must be logged, and an accepted one, even
        // if it was clamped, must not be.
        EXPECT_EQ(log.contains(rejected), c.commands.empty());
        if (!c.commands.empty()) {
            // The slider can rest on grid positions only, so it may differ from the typed value by
            // up to half a step. For 101 Hz the neighbours are 96 and 104; 104 is 3 Hz away and
            // passes, 96 is 5 Hz away and would fail the limit of 4. The small extra term absorbs
            // floating-point error when a value such as 12.5 lies exactly halfway.
            const double shown = c.control->valueAt(c.control->slider()->value());
            EXPECT_LE(std::abs(shown - c.stored), c.control->range().step / 2 + 1e-9)
                << "the slider follows the field";
        }
    }
}

// ---- Slider throttle ---------------------------------------------------------------------------

TEST_F(PumpPageTest, ADragSendsTheValueThatStartedEachThrottleAndTheFinalValueOnRelease) {
    // A throttle sends the value that started it and not the latest one. The one started at
    // position 0 runs out at 100 ms, when the slider is already at position 3, and still sends 0
    // V. Positions passed while a throttle is running are stored and shown but not sent.
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    SliderField* control = page->card("P2")->voltageControl();
    QSlider* slider = control->slider();
    model.preferences().setDevModeEnabled(false);  // the serial log would notify for every command
    QSignalSpy notified(&model, &DeviceModel::changed);

    // Marks the handle as held, so the moves below count as one drag that lasts until the handle
    // is released.
    slider->setSliderDown(true);
    // One position every 30 ms: 0, 8.06, 16.13, ... ; the zx-Maxdriver voltage grid is 250/31 V.
    Commands during;
    for (int position = 0; position <= 8; ++position) {
        slider->setSliderPosition(position);
        // The field follows each movement at once, without waiting for the throttle.
        EXPECT_EQ(control->fieldText(), QString::number(std::lround(position * 250.0 / 31.0)));
        // Time moves on after each position is set, so position n is reached at n times 30 ms.
        time.clock.advance(Millis{30});
        for (auto& c : sent()) {
            during.push_back(c);
        }
    }
    // Throttles started at 0 ms (0 V) and 120 ms (position 4) fired at 100 and 220 ms; the one
    // started at 240 ms (position 8) is still running when the drag ends at 270 ms.
    EXPECT_EQ(during, (Commands{"P2V0", "P2V32"}));
    EXPECT_TRUE(control->isThrottling());
    slider->setSliderDown(false);
    // The release sends the final position straight away: 8 * 250 / 31 is 64.52, sent as 65.
    EXPECT_EQ(sent(), (Commands{"P2V65"}));
    // Goes well past 340 ms, when the throttle started at 240 ms would have run out and sent the
    // same value a second time.
    time.clock.advance(Millis{500});
    EXPECT_TRUE(sent().empty()) << "the release cancelled the pending throttle";
    EXPECT_EQ(gen3Of(model, board.path()).channelOr(Location("P2"), -1).voltage, 8 * 250.0 / 31.0)
        << "every movement is stored, unrounded";
    EXPECT_EQ(notified.count(), 0);

    // A card that goes away mid-drag takes its throttle with it.
    page->toggleSection("sc1");
    SliderField* other = page->card("SC12P")->frequencyControl();
    other->slider()->setSliderDown(true);
    // Position 10 on this grid is 60 Hz. It must differ from the initial 100 Hz, as a throttle
    // starts on a change of value.
    other->slider()->setSliderPosition(10);
    ASSERT_TRUE(other->isThrottling());
    // Closes the section while the handle is still held and the throttle is running, so neither a
    // release nor the timer may send anything for the card that is gone.
    page->toggleSection("sc1");
    time.clock.advance(Millis{500});
    EXPECT_TRUE(sent().empty());
}

// Keyboard moves behave like a drag whose release is the key's release; every step of the
// zx-Maxdriver voltage grid therefore goes out with its own value.
TEST_F(PumpPageTest, KeyboardStepsSendTheirValuesAndAHeldKeyIsThrottledLikeADrag) {
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    SliderField* control = page->card("P2")->voltageControl();
    QSlider* slider = control->slider();
    slider->setFocus();
    // The channel starts at 250 V, so Home is a real move to 0 V and sends the first command in
    // the list below.
    QTest::keyClick(slider, Qt::Key_Home);
    // No time has to pass between these keys: the release that ends each click sends its value at
    // once, as at the end of a drag. The steps are 250/31 V apart, so the eighth lands on 64.52
    // and goes out as 65.
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(slider, Qt::Key_Right);
    }
    EXPECT_EQ(sent(), (Commands{"P2V0", "P2V8", "P2V16", "P2V24", "P2V32", "P2V40", "P2V48",
                                "P2V56", "P2V65"}));
    QTest::keyClick(slider, Qt::Key_Left);
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider,
                    Qt::Key_Left);  // already at the bottom: nothing moves, nothing goes out
    EXPECT_EQ(sent(), (Commands{"P2V56", "P2V0"}));

    // Holding Right: the system repeats press and release pairs flagged as auto-repeats.
    auto key = [&](QEvent::Type type, bool repeat) {
        // The event is built by hand so that its auto-repeat flag can be set. The flag is what
        // separates a held key from a row of single presses, which would each send their value.
        QKeyEvent event(type, Qt::Key_Right, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(slider, &event);
    };
    key(QEvent::KeyPress, false);
    for (int i = 0; i < 5; ++i) {
        time.clock.advance(Millis{40});
        // A release flagged as a repeat must not end the move. If it did, all the positions passed
        // would be sent, as with the single clicks above.
        key(QEvent::KeyRelease, true);
        key(QEvent::KeyPress, true);
    }
    // Positions 1 to 6 over 200 ms: the throttle of position 1 fired, that of position 4 runs.
    EXPECT_EQ(sent(), (Commands{"P2V8"}));
    // The real release sends position 6, which is 48.39 V and goes out as 48, in place of the
    // position 4 value whose throttle was still running.
    key(QEvent::KeyRelease, false);
    EXPECT_EQ(sent(), (Commands{"P2V48"}));
    EXPECT_EQ(control->fieldText(), "48");
}

TEST_F(PumpPageTest, APressBesideTheHandleJumpsThereAndSendsOnRelease) {
    identify(board, kDemoInventory);
    auto page = openPage(board.path());
    QSlider* slider = page->card("P1")->voltageControl()->slider();
    // The handle has to be at the far right, so that the press at the left edge lands beside it
    // and not on it.
    ASSERT_EQ(slider->value(), slider->maximum());
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(1, slider->height() / 2));
    // Press and release count as one drag. No virtual time passes between them, so the jump gives
    // a single command with the final value.
    EXPECT_EQ(sent(), (Commands{"P1V0"}));
    EXPECT_EQ(page->card("P1")->voltageControl()->fieldText(), "0");
}

// ---- In the window and against the simulator -----------------------------------------------

TEST_F(PumpPageTest, TheWindowShowsThePageInThePumpsSlot) {
    identify(board, kDemoInventory);
    MainWindow window(model);
    window.show();
    window.selectSlot(static_cast<int>(PageSlot::pumps));
    // The cast gives null if the slot holds another kind of page, so the check below also proves
    // the choice of page for this board generation.
    auto* page = qobject_cast<Gen3PumpPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->port(), board.path());
    EXPECT_EQ(page->section("sc1")->subtitle(), "3/4 populated");
}

// Real clock, real serial backend, real board protocol.
class PumpPageSimTest : public ::testing::Test {
  protected:
    // Opens the simulator's only board and waits until its inventory is known.
    QString open(SimProcess& sim) {
        const auto boards = sim.boards(1);
        if (boards.isEmpty()) {
            // An empty port tells the caller that opening failed, and the caller asserts on it.
            // GoogleTest's ASSERT macros cannot be used here because they need a function that
            // returns void.
            return {};
        }
        const QString port = boards.first().port;
        // Kept in a local so that it lives through the whole wait below.
        auto pending = PendingInit::start(model, port);
        const bool identified = waitUntil(
            [&] {
                const DeviceInfo* info = model.deviceInfoFor(port);
                // Information about the port can exist before the inventory has been read, so both
                // conditions are needed before a page can be built from it.
                return info != nullptr && info->componentsOverview.has_value();
            },
            15000);
        return identified ? port : QString();
    }
    static bool received(const SimProcess& sim, const QString& port, const QStringList& wanted) {
        // Checks that the wanted commands are present, whatever their order and whatever else was
        // received. Whole commands are compared, so "P2ON" is not satisfied by "SC12PON". Polling
        // is needed because the simulator is a separate process.
        return waitUntil([&] {
            const QStringList got = sim.commandsOf(port);
            return std::all_of(wanted.begin(), wanted.end(),
                               [&](const QString& c) { return got.contains(c); });
        });
    }
    DeviceModel model;
};

TEST_F(PumpPageSimTest, TheDemoBoardIsDrivenFromItsPage) {
    SimProcess sim({"--seed", "1", "--board", "gen3"});
    const QString port = open(sim);
    ASSERT_FALSE(port.isEmpty());
    Gen3PumpPage page(model, port);
    page.show();
    QStringList titles;
    for (const SectionShell* shell : page.sections()) {
        titles << shell->title() + " / " + shell->subtitle();
    }
    EXPECT_EQ(titles, (QStringList{"Cirrex Base / 2 drivers present",
                                   "Scale Extension  1 / 3/4 populated"}));

    QLineEdit* field = page.card("P1")->voltageControl()->field();
    // Emptied first, because typed characters would otherwise be added to the number already
    // shown.
    field->clear();
    QTest::keyClicks(field, "999");
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(field->text(), "150");
    QTest::mouseClick(page.card("P2")->switchButton(), Qt::LeftButton);
    page.toggleSection("sc1");
    // One step down from the initial "Sinus" selects entry 1, hence the final 1 in "SC12PS1". The
    // section has to be open before this card can be found.
    QTest::keyClick(page.card("SC12P")->shapeChoice(), Qt::Key_Down);
    EXPECT_TRUE(received(sim, port, {"P1V150", "P2ON", "SC12PS1"}))
        << sim.commandsOf(port).join(", ").toStdString();
}

TEST_F(PumpPageSimTest, AScaleBoardFromAnInventoryFileIsAddressedByItsNumber) {
    QTemporaryDir dir;
    const QString file = dir.filePath("inventory.txt");
    {
        // The inner block closes the file before the simulator starts, so the simulator finds the
        // complete text.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(
            "OK: EXTs=1\nBase: Drivers=D, Sensors=n\nSC2 Drivers=n|H|L, Sensors=n|n|V\n"
            "OK: END\n");
    }
    SimProcess sim({"--seed", "1", "--board", "gen3:" + file});
    const QString port = open(sim);
    ASSERT_FALSE(port.isEmpty());
    Gen3PumpPage page(model, port);
    page.show();
    // The only scale board is number 2, so its section and addresses must take the number from the
    // inventory and not from a count of boards. Its third slot holds the L driver, which makes
    // SC23P the address to switch.
    ASSERT_NE(page.section("sc2"), nullptr);
    EXPECT_EQ(page.section("sc2")->subtitle(), "2/3 populated");
    page.toggleSection("sc2");
    QTest::mouseClick(page.card("SC23P")->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(received(sim, port, {"SC23PON"})) << sim.commandsOf(port).join(", ").toStdString();
}

}  // namespace
}  // namespace pravik::ui
