/*
 * Checks how the valve page leads a user from a detected but unidentified socket to a switched
 * valve, comparing the card, the state stored in the model and the commands sent. The
 * ValvePageTest cases identify a pseudo-terminal board from its inventory before opening the page,
 * since the inventory decides which sections and sockets exist. A socket must be given a driver
 * type before its card offers valve controls, so most action tests begin with that choice. Reading
 * the sent commands consumes them. The last test runs the same steps against a simulator process
 * and compares the whole sequence of valve commands.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/command_source.h"
#include "inventory/board_terminology.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/gen3_valves/gen3_valve_page.h"
#include "pages/gen3_valves/socket_card.h"
#include "support/connected_model.h"
#include "support/pty_board.h"
#include "support/sim_process.h"
#include "widgets/badge.h"
#include "widgets/section_shell.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::gen3Of;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;
using Commands = std::vector<std::string>;
using Shows = SocketCard::Shows;

// Sockets 1 and 3 of SW1 and all three of SW2 have a driver, which gives the subtitles "2/4
// populated" and "3/3 populated".
const QStringList kTwoSwitchBoards{"OK: EXTs=2", "Base: Drivers=H, Sensors=n",
                                   "SW1 Sockets=1|0|1|0", "SW2 Sockets=1|1|1", "OK: END"};

// Pages on boards identified through real pseudo-terminals, on virtual time.
class ValvePageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void identify(PtyBoard& on, const QStringList& inventory) { identifyGen3(on, inventory); }
    // Commands the board received since identification or the previous call.
    Commands sent() { return newCommands(board); }
    std::unique_ptr<Gen3ValvePage> openPage() {
        auto page = std::make_unique<Gen3ValvePage>(model, board.path());
        page->resize(1100, 800);
        page->show();
        return page;
    }
    // A null button fails the test without being clicked. The assertion leaves only this helper,
    // so the test that called it carries on.
    static void click(QAbstractButton* button) {
        ASSERT_NE(button, nullptr);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Reads the model and not the card, so a test can tell a stored change from one that is merely
    // displayed. The result is a copy; read it again after each action.
    Gen3ValveSocketState stored(const QString& socket) {
        return gen3Of(model, board.path()).socket(Location(socket));
    }

    PtyBoard board;

  private:
    std::size_t _mark = 0;
};

TEST_F(ValvePageTest, ABoardWithoutSwitchExtensionShowsOnlyTheMessage) {
    // The board does have an extension, but a scale board. The message therefore depends on there
    // being a switch board and not on the number of extensions.
    identify(board,
             {"OK: EXTs=1", "Base: Drivers=H, Sensors=n", "SC1 Drivers=H, Sensors=n", "OK: END"});
    auto page = openPage();
    ASSERT_NE(page->message(), nullptr);
    EXPECT_EQ(page->message()->text(), "No Valve Extension board detected on this device.");
    EXPECT_EQ(page->note(), nullptr);
    EXPECT_TRUE(page->sections().isEmpty());
}

TEST_F(ValvePageTest, TheFirstBoardStartsOpenAndClosingTheLastOpenOneReopensIt) {
    identify(board, kTwoSwitchBoards);
    auto page = openPage();
    ASSERT_NE(page->note(), nullptr);
    EXPECT_EQ(page->note()->text(),
              "Presence is auto-detected per socket. The driver type can't be read from the "
              "hardware — confirm it once per socket and it's remembered from then on.");
    // Identifier, title and subtitle are joined, so one comparison also checks the order of the
    // sections. The board names come from BoardTerminology, so a change of wording there does not
    // break this test.
    QStringList headers;
    for (const SectionShell* shell : page->sections()) {
        headers << shell->identifier() + " " + shell->title() + " / " + shell->subtitle();
    }
    EXPECT_EQ(headers,
              (QStringList{"sw1 " + BoardTerminology::displayName("sw1") + " / 2/4 populated",
                           "sw2 " + BoardTerminology::displayName("sw2") + " / 3/3 populated"}));
    // These pointers are used to the end of the test: opening and closing changes a section's
    // state but keeps its shell.
    SectionShell* first = page->section("sw1");
    SectionShell* second = page->section("sw2");
    EXPECT_TRUE(first->isExpanded());
    EXPECT_FALSE(second->isExpanded());

    // The page keeps at least one section open. When closing would leave none, the first one is
    // opened again, so a click on the first section while it is alone has no visible effect.
    QTest::mouseClick(first->header(), Qt::LeftButton);
    EXPECT_TRUE(first->isExpanded()) << "the only open section cannot be closed";
    EXPECT_EQ(page->expandedSections(), QSet<QString>{"sw1"});

    // The order matters: sw1 can be closed here because sw2 was opened first. Closing sw2
    // afterwards leaves nothing open and brings sw1 back.
    page->toggleSection("sw2");
    page->toggleSection("sw1");
    EXPECT_EQ(page->expandedSections(), QSet<QString>{"sw2"});
    EXPECT_FALSE(first->isExpanded());
    page->toggleSection("sw2");
    EXPECT_EQ(page->expandedSections(), QSet<QString>{"sw1"});
    EXPECT_TRUE(first->isExpanded());
    EXPECT_FALSE(second->isExpanded());
}

TEST_F(ValvePageTest, SocketCardsFollowPresenceAndTheStoredConfiguration) {
    identify(board,
             {"OK: EXTs=1", "Base: Drivers=n, Sensors=n", "SW1 Sockets=1|0|1|1|1", "OK: END"});
    // Both configurations are stored before the page is opened, so the cards have to take type and
    // valve state from the model when they are built.
    gen3Of(model, board.path())
        .storeSocket(Location("SW14"),
                     {.configuredAs = ValveDriverType::monostable, .monoB = true});
    gen3Of(model, board.path())
        .storeSocket(Location("SW15"), {.configuredAs = ValveDriverType::bistable, .biOpen = true});
    auto page = openPage();
    EXPECT_EQ(page->section("sw1")->subtitle(), "4/5 populated");

    struct Case {
        const char* address;
        Shows shows;
        QString badge;
        BadgeTone tone;
        QString message;
        // Whether the card offers to take the type back, which makes sense for a configured socket
        // and not for one that is empty or still waiting for its type.
        bool change;
    };
    const QString setupText =
        "Driver detected — but its type can't be confirmed automatically. "
        "What's plugged into this socket?";
    // Sockets 1 and 3 are occupied but have no stored type and ask for one, socket 2 is empty, and
    // sockets 4 and 5 show the types stored above.
    const std::vector<Case> cases{
        {"SW11", Shows::setup, "Needs setup", BadgeTone::warning, setupText, false},
        {"SW12", Shows::empty, "Empty", BadgeTone::idle, "No driver detected in this socket.",
         false},
        {"SW13", Shows::setup, "Needs setup", BadgeTone::warning, setupText, false},
        {"SW14", Shows::monostable, "2× Monostable", BadgeTone::accent, "", true},
        {"SW15", Shows::bistable, "1× Bistable", BadgeTone::accent, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        SocketCard* card = page->card(c.address);
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->title(), QStringLiteral("Valve Driver %1").arg(card->socket()));
        EXPECT_EQ(card->shows(), c.shows);
        EXPECT_EQ(card->badgeText(), c.badge);
        EXPECT_EQ(card->message(), c.message);
        EXPECT_EQ(card->changeButton() != nullptr, c.change);
        // The two type buttons exist while the card asks for the type and are null otherwise, so
        // check before using them.
        EXPECT_EQ(card->monostableButton() != nullptr, c.shows == Shows::setup);
        EXPECT_EQ(card->bistableButton() != nullptr, c.shows == Shows::setup);
    }
    EXPECT_EQ(badgeTone(page->card("SW11")->findChild<QLabel*>("badge")), BadgeTone::warning);

    SocketCard* mono = page->card("SW14");
    // A socket carries two valve channels, numbered through the board: socket n has channels 2n -
    // 1 and 2n, so socket 4 shows CH7 and CH8. Index 0 is the valve stored as monoA and index 1
    // the one stored as monoB.
    EXPECT_EQ(mono->valveLabel(0)->text(), "CH7");
    EXPECT_EQ(mono->valveLabel(1)->text(), "CH8");
    EXPECT_FALSE(mono->valveSwitch(0)->isChecked());
    EXPECT_TRUE(mono->valveSwitch(1)->isChecked());
    EXPECT_EQ(mono->valveBadge(0)->text(), "OFF");
    EXPECT_EQ(badgeTone(mono->valveBadge(0)), BadgeTone::idle);
    EXPECT_EQ(mono->valveBadge(1)->text(), "ON");
    EXPECT_EQ(badgeTone(mono->valveBadge(1)), BadgeTone::accent);

    SocketCard* bi = page->card("SW15");
    EXPECT_EQ(bi->stateBadge()->text(), "OPEN");
    // The filled button marks the position last commanded, here open from the stored flag.
    EXPECT_TRUE(bi->openButton()->property("filled").toBool());
    EXPECT_FALSE(bi->closeButton()->property("filled").toBool());
    EXPECT_TRUE(bi->findChild<QLabel*>("socketNote") != nullptr);
    EXPECT_EQ(bi->findChild<QLabel*>("socketNote")->text(),
              "Bistable valves latch — they hold position without power once switched.");
    EXPECT_TRUE(sent().empty()) << "opening the page sends nothing";
}

// Takes one socket through all its states in a row: monostable, type taken back, bistable, and
// monostable again. The steps depend on the flags left by earlier ones, so they cannot be
// reordered.
TEST_F(ValvePageTest, EveryActionStoresItsStateAndSendsItsCommand) {
    identify(board, kTwoSwitchBoards);
    auto page = openPage();
    page->toggleSection("sw2");
    SocketCard* card = page->card("SW22");
    ASSERT_NE(card, nullptr);

    // The type command is addressed to the socket: T1 declares it monostable and T2 bistable.
    click(card->monostableButton());
    EXPECT_EQ(sent(), (Commands{"SW22T1"}));
    EXPECT_EQ(stored("SW22").configuredAs, ValveDriverType::monostable);
    EXPECT_EQ(card->valveLabel(0)->text(), "CH3");
    EXPECT_EQ(card->valveLabel(1)->text(), "CH4");

    // Monostable valves are addressed by channel and not by socket. Socket 2 has channels 3 and 4,
    // so switch 1 sends to SW24 and switch 0 to SW23. The same digits in a type command mean
    // socket 3, so an address has to be read together with its command.
    click(card->valveSwitch(1));
    click(card->valveSwitch(0));
    click(card->valveSwitch(0));
    EXPECT_EQ(sent(), (Commands{"SW24ON", "SW23ON", "SW23OFF"}));
    EXPECT_FALSE(stored("SW22").monoA);
    EXPECT_TRUE(stored("SW22").monoB);
    EXPECT_EQ(card->valveBadge(1)->text(), "ON");

    // Taking the type back sends nothing and keeps the flags for the next confirmation.
    click(card->changeButton());
    EXPECT_TRUE(sent().empty());
    EXPECT_EQ(card->shows(), Shows::setup);
    EXPECT_EQ(card->badgeText(), "Needs setup");
    EXPECT_EQ(stored("SW22").configuredAs, ValveDriverType::none);
    EXPECT_TRUE(stored("SW22").monoB);

    // The monostable flag kept from before must not show up as a bistable position, since the two
    // kinds have separate state.
    click(card->bistableButton());
    EXPECT_EQ(sent(), (Commands{"SW22T2"}));
    EXPECT_EQ(card->badgeText(), "1× Bistable");
    // Never switched: the valve keeps a position nobody knows, so neither is claimed.
    EXPECT_EQ(card->stateBadge()->text(), "UNKNOWN");
    EXPECT_EQ(badgeTone(card->stateBadge()), BadgeTone::idle);
    EXPECT_FALSE(card->stateBadge()->toolTip().isEmpty());
    EXPECT_FALSE(card->openButton()->property("filled").toBool());
    EXPECT_FALSE(card->closeButton()->property("filled").toBool());

    // Open and Close each command a position and do not toggle, so a second click on Open sends
    // the command again. Bistable commands use the socket's own address, SW22, unlike the
    // monostable ones.
    click(card->openButton());
    click(card->openButton());
    EXPECT_EQ(sent(), (Commands{"SW22OPEN", "SW22OPEN"})) << "the current position is re-sent";
    EXPECT_TRUE(stored("SW22").biOpen);
    EXPECT_EQ(card->stateBadge()->text(), "OPEN");
    EXPECT_TRUE(card->openButton()->property("filled").toBool());
    EXPECT_FALSE(card->closeButton()->property("filled").toBool());
    EXPECT_TRUE(card->closeButton()->isEnabled());
    click(card->closeButton());
    EXPECT_EQ(sent(), (Commands{"SW22CLOSE"}));
    EXPECT_EQ(card->stateBadge()->text(), "CLOSED");
    EXPECT_TRUE(card->closeButton()->property("filled").toBool());

    // Valve B was left on before the type was changed, so its switch returns in the on position.
    // The type command goes out alone, and the restored flag is shown but not sent again.
    click(card->changeButton());
    click(card->monostableButton());
    EXPECT_EQ(sent(), (Commands{"SW22T1"})) << "choosing a type sends no valve command";
    EXPECT_TRUE(card->valveSwitch(1)->isChecked()) << "the flags came back with the type";
    EXPECT_FALSE(stored("SW22").biOpen);
}

TEST_F(ValvePageTest, ChangesStoredElsewhereShowAtTheNextNotification) {
    identify(board, kTwoSwitchBoards);
    auto page = openPage();
    SocketCard* card = page->card("SW13");
    ASSERT_EQ(card->shows(), Shows::setup);
    // Both calls go directly to the board object and bypass the card, so the card can learn of
    // them through the model's notification only.
    gen3Of(model, board.path()).configureSocket(Location("SW13"), ValveDriverType::bistable);
    gen3Of(model, board.path()).switchBistableValve(Location("SW13"), true);
    ASSERT_TRUE(waitUntil([&] { return card->shows() == Shows::bistable; }));
    EXPECT_EQ(card->stateBadge()->text(), "OPEN");
    // A neighbouring socket must keep its own state when another one is refreshed.
    EXPECT_EQ(page->card("SW11")->shows(), Shows::setup);
}

TEST_F(ValvePageTest, AValveSwitchedElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    identify(board, kTwoSwitchBoards);
    auto page = openPage();
    page->toggleSection("sw2");
    SocketCard* card = page->card("SW22");
    ASSERT_NE(card, nullptr);
    // The card has valve switches only once the socket is monostable, so the type is chosen first
    // and its command is discarded below.
    click(card->monostableButton());
    sent();
    Gen3Board& gen3 = gen3Of(model, board.path());
    struct Case {
        const char* who;
        CommandSource source;
        bool on;
    };
    // Valve A starts off and the cases alternate on, off, on, off, so each one makes a change that
    // the wait can see. Each case also relies on the previous one putting the valve back as it
    // found it.
    const Case cases[] = {
        {"remote", CommandSource::remote, true},
        {"protocol", CommandSource::protocol, false},
        {"session", CommandSource::session, true},
        {"declared set-up", CommandSource::declaredSetup, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        {
            // The source ends with this block, so the clicks below are not attributed to it.
            const CommandSourceScope source(c.source);
            gen3.switchSocketValve(Location("SW22"), SocketValve::a, c.on);
        }
        ASSERT_TRUE(waitUntil([&] { return card->valveSwitch(0)->isChecked() == c.on; }));
        EXPECT_EQ(card->valveBadge(0)->text(), c.on ? "ON" : "OFF");
        // Drops the command sent by the outside change, leaving just the click's own command for
        // the comparison.
        sent();
        click(card->valveSwitch(0));
        // Valve A of socket 2 is channel 3, hence SW23. When the outside change turned it on, the
        // click must send OFF, the reverse of what the card shows.
        EXPECT_EQ(sent(), (Commands{c.on ? "SW23OFF" : "SW23ON"}));
        click(card->valveSwitch(0));  // back as the case left it
        EXPECT_EQ(sent(), (Commands{c.on ? "SW23ON" : "SW23OFF"}));
    }
}

TEST_F(ValvePageTest, TheWindowShowsThePageInTheValvesSlot) {
    identify(board, kTwoSwitchBoards);
    MainWindow window(model);
    window.show();
    window.selectSlot(static_cast<int>(PageSlot::valves));
    // Gives null if the slot shows a different kind of page, which the assertion below turns into
    // a failure.
    auto* page = qobject_cast<Gen3ValvePage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->port(), board.path());
}

// Real clock, real serial backend, the simulator's board protocol.
TEST(ValvePageSimTest, SocketsOfAnInventoryFileAreConfiguredAndSwitched) {
    QTemporaryDir dir;
    const QString file = dir.filePath("inventory.txt");
    {
        // The block closes the file, so its text is complete before the simulator is started with
        // it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(
            "OK: EXTs=2\nBase: Drivers=H, Sensors=n\nSW1 Sockets=1|0|1|0\nSW2 Sockets=1|1|1|1\n"
            "OK: END\n");
    }
    SimProcess sim({"--seed", "1", "--board", "gen3:" + file});
    DeviceModel model;
    const auto boards = sim.boards(1);
    ASSERT_FALSE(boards.isEmpty());
    const QString port = boards.first().port;
    // Kept until the test ends, so it outlives the wait for the inventory. The page needs that
    // inventory to build its sections.
    auto pending = PendingInit::start(model, port);
    ASSERT_TRUE(testing::waitForInventory(model, port));

    Gen3ValvePage page(model, port);
    page.show();
    EXPECT_EQ(page.section("sw1")->subtitle(), "2/4 populated");
    QStringList badges;
    // These cards can be read at once because the first switch board starts open; sw2 has to be
    // opened below before its cards are used.
    for (const char* address : {"SW11", "SW12", "SW13", "SW14"}) {
        badges << page.card(address)->badgeText();
    }
    EXPECT_EQ(badges, (QStringList{"Needs setup", "Empty", "Needs setup", "Empty"}));

    page.toggleSection("sw2");
    SocketCard* third = page.card("SW23");
    QTest::mouseClick(third->monostableButton(), Qt::LeftButton);
    EXPECT_EQ(third->valveLabel(0)->text(), "CH5");
    EXPECT_EQ(third->valveLabel(1)->text(), "CH6");
    // Socket 3 has channels 5 and 6, so its second switch sends "SW26ON".
    QTest::mouseClick(third->valveSwitch(1), Qt::LeftButton);
    SocketCard* first = page.card("SW21");
    QTest::mouseClick(first->bistableButton(), Qt::LeftButton);
    QTest::mouseClick(first->openButton(), Qt::LeftButton);
    // The second click on Open is deliberate: the command is expected twice in the list below.
    QTest::mouseClick(first->openButton(), Qt::LeftButton);

    const QStringList wanted{"SW23T1", "SW26ON", "SW21T2", "SW21OPEN", "SW21OPEN"};
    EXPECT_TRUE(waitUntil([&] {
        QStringList got = sim.commandsOf(port);
        // Drops what does not start with "SW", such as anything exchanged while the board was
        // being identified. The rest must equal the wanted list exactly, so order and repetition
        // count, and an additional valve command would fail the comparison.
        got.erase(std::remove_if(got.begin(), got.end(),
                                 [](const QString& c) { return !c.startsWith("SW"); }),
                  got.end());
        return got == wanted;
    })) << sim.commandsOf(port).join(", ").toStdString();
}

}  // namespace
}  // namespace pravik::ui
