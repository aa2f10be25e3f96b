/*
 * Exercises the home page at three levels. Pure functions turn a parsed hardware inventory into
 * summary, badge and detail texts; a DeviceCard is then fed records by hand; finally a HomePage
 * watches a model that receives bytes from boards on a port. The first two levels compare right
 * after the call. At the third, board data and model changes reach the page through events, so
 * those tests poll with waitUntil before they look at cards. They share the fixture's model and
 * the stored preferences, which are emptied before and after each page test.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "pages/home_page.h"
#include "platform/preferences.h"
#include "resources/image_resources.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "theme.h"
#include "widgets/device_card.h"
#include "widgets/hardware_summary.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::LogCapture;
using testing::PtyBoard;
using testing::waitUntil;
using namespace hardware;

// Parses board output into the structure the text functions take. A line list that does not parse
// is recorded with EXPECT rather than ASSERT, because ASSERT cannot be used in a function that
// returns a value; the empty overview returned then lets the remaining table rows still be built
// and checked.
ComponentsOverview inventory(const QStringList& lines) {
    auto overview = parseComponentsOverview(lines);
    EXPECT_TRUE(overview.has_value()) << lines.join('\n').toStdString();
    return overview.value_or(ComponentsOverview{});
}

// ---- Texts, without widgets ------------------------------------------------------------------

TEST(HardwareSummaryText, SummaryLine) {
    // The two optionals keep "not reported" apart from "reported but empty". The summary uses the
    // overview when there is one, then the components list, and falls back to the same "No
    // hardware info yet" for an empty list and for none.
    struct Case {
        const char* name;
        std::optional<ComponentsOverview> overview;
        std::optional<QStringList> components;
        QString expected;
    };
    // In the first row the Base line gives "L,H", the two SC lines give "2 Scales" although SC2
    // has no driver, and one SW line gives "1 Switch" whatever its number of sockets. The second
    // row has no EXTs line, so the counts have to come from the board lines themselves.
    const Case cases[] = {
        {"drivers in inventory order, scales and one switch",
         inventory({"OK: EXTs=3", "Base: Drivers=L|H, Sensors=n", "SC1 Drivers=D, Sensors=n",
                    "SC2 Drivers=n, Sensors=n", "SW1 Sockets=1|0", "OK: END"}),
         std::nullopt, QStringLiteral("Cirrex Base: L,H · 2 Scales · 1 Switch")},
        {"every kind, plural as the boards' manuals spell it",
         inventory({"Base: Drivers=D, Sensors=V", "SC1 Drivers=D, Sensors=n", "SW1 Sockets=1",
                    "SW2 Sockets=0", "SE1 Sensors=n", "SE2 Sensors=n", "OK: END"}),
         std::nullopt, QStringLiteral("Cirrex Base: D · 1 Scale · 2 Switchs · 2 Senses")},
        {"bare base board", inventory({"OK: EXTs=0", "Base: Drivers=n, Sensors=n", "OK: END"}),
         std::nullopt, QStringLiteral("Cirrex Base: none · no extension boards")},
        {"inventory wins over a components list", inventory({"Base: Drivers=H, Sensors=n"}),
         QStringList{"D"}, QStringLiteral("Cirrex Base: H · no extension boards")},
        {"generation-2 driver codes", std::nullopt, QStringList{"H", "L", "D"},
         QStringLiteral("Components: H, L, D")},
        {"empty components list", std::nullopt, QStringList{},
         QStringLiteral("No hardware info yet")},
        {"nothing reported", std::nullopt, std::nullopt, QStringLiteral("No hardware info yet")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(hardwareSummaryLine(c.overview, c.components), c.expected) << c.name;
    }
}

// The digits at the end of the type become the "v" part and the firmware follows after a dot, so
// "Tessaro3" with "2" reads "v3 · 2". Empty firmware drops the separator too, and a type without
// the known prefix is printed whole.
TEST(HardwareSummaryText, BadgeTextAndColour) {
    const QColor accent = QColor::fromRgba(kAccent);
    struct Case {
        QString type;
        QString firmware;
        QString text;
        QColor colour;
    };
    // One row spells the grey out as numbers. The card test further down expects kBadgeGrey for
    // that same badge, so the two together pin the value of the constant.
    const Case cases[] = {
        {"Tessaro3", "2", "v3 · 2", accent},
        {"Tessaro3", "", "v3", accent},
        {"Tessaro2", "1.4", "v2 · 1.4", QColor(0, 0, 0, 115)},
        {"Tessaro13", "1", "v13 · 1", kBadgeGrey},  // only the digits "3" are current
        {"Prototype", "0.9", "Prototype · 0.9", kBadgeGrey},
    };
    for (const auto& c : cases) {
        const auto badge = deviceTypeBadge(c.type, c.firmware);
        EXPECT_EQ(badge.text, c.text) << c.type.toStdString();
        EXPECT_EQ(badge.colour, c.colour) << c.type.toStdString();
        // The expected flag is derived from the expected colour, which ties the two together: a
        // badge is marked current exactly when it wears the accent.
        EXPECT_EQ(badge.current, c.colour == accent) << c.type.toStdString();
    }
}

// The detail lines tested below are put together from several of these words, so changing a label
// here changes the expected texts there as well.
TEST(HardwareSummaryText, Labels) {
    EXPECT_EQ(driverLabel(DriverType::minidriver), "zx-Minidriver");
    EXPECT_EQ(driverLabel(DriverType::maxdriver), "zx-Maxdriver");
    EXPECT_EQ(driverLabel(DriverType::std), "zx-Driver");
    EXPECT_EQ(driverLabel(DriverType::none), "None");
    const std::pair<SensorType, const char*> sensors[] = {
        {SensorType::flow, "Flow"},    {SensorType::pressure, "Pressure"},
        {SensorType::gas, "Gas flow"}, {SensorType::analog, "Analog"},
        {SensorType::co2, "CO2"},      {SensorType::voc, "VOC"}};
    for (const auto& [type, label] : sensors) {
        EXPECT_EQ(sensorLabel(type), label);
    }
}

TEST(HardwareSummaryText, Gen3DetailListsEveryBoardWithExactSeparators) {
    using Style = HardwareDetailLine::Style;
    // Covers each kind of board in one inventory. The letters between bars are positions: in SC1
    // the first driver L pairs with the first sensor V and becomes "Ch1 — zx-Minidriver · Flow".
    // The second channel has driver n and reads "empty" even though its sensor letter is p. In SE1
    // an n still yields "Analog".
    const auto detail = gen3HardwareDetail(inventory({
        "OK: EXTs=3",
        "Base: Drivers=H|D, Sensors=V|p",
        "SC1 Drivers=L|n|H, Sensors=V|p|n",
        "SW1 Sockets=1|0",
        "SE1 Sensors=C|n",
        "OK: END",
    }));
    // The last member is false for a board's own line and true for the channel or socket lines
    // beneath it. Faint style goes with the empty places, bold with the board lines.
    const HardwareDetail expected{
        {"Base \u2014 zx-Maxdriver, zx-Driver \u00B7 Flow, Pressure", Style::bold, false},
        {"Scale Extension  1", Style::bold, false},
        {"Ch1 \u2014 zx-Minidriver \u00B7 Flow", Style::plain, true},
        {"Ch2 \u2014 empty", Style::faint, true},
        {"Ch3 \u2014 zx-Maxdriver", Style::plain, true},
        {"Switch Extension  1", Style::bold, false},
        {"Socket 1 \u2014 driver detected", Style::plain, true},
        {"Socket 2 \u2014 empty", Style::faint, true},
        {"Sense Extension  1", Style::bold, false},
        {"Ch1 \u2014 Sensors: CO2, Analog", Style::plain, true},
        {"Ch2 \u2014 Sensors: Analog", Style::plain, true},
    };
    // Has to stop the test on a mismatch, because the loop indexes detail by the length of
    // expected and would read past its end. Comparing line by line names the one that differs.
    ASSERT_EQ(detail.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(detail[i], expected[i]) << i << ": " << detail[i].text.toStdString();
    }

    // Without drivers the base shrinks to a single line that does not mention sensors.
    const auto bare = gen3HardwareDetail(inventory({"Base: Drivers=n, Sensors=n"}));
    ASSERT_EQ(bare.size(), 1U);
    EXPECT_EQ(bare[0].text, "Base — no drivers");
}

TEST(HardwareSummaryText, V2Detail) {
    // Each letter says what it stands for beneath the list the board reported.
    using enum HardwareDetailLine::Style;
    // The module "4" takes channels 1 to 4 and the single modules follow from 5 in list order: H
    // gets 5, D gets 6.
    EXPECT_EQ(v2HardwareDetail({"4", "H", "D"}),
              (HardwareDetail{{"Present: 4, H, D", plain, false},
                              {"4 — zx-Maxdriver4, pump channels 1–4", plain, true},
                              {"H — zx-Maxdriver, pump channel 5", plain, true},
                              {"D — zx-Driver, pump channel 6", plain, true}}));
    // Single modules start at channel 5 even when no "4" is present, so L is on 5 here. An unknown
    // letter still gets a line, but no channel number.
    EXPECT_EQ(v2HardwareDetail({"L", "X"}),
              (HardwareDetail{{"Present: L, X", plain, false},
                              {"L — zx-Minidriver, pump channel 5", plain, true},
                              {"X — a driver module this program does not know", plain, true}}));
    // An empty list gives one faint sentence instead of a "Present:" line with nothing after it.
    EXPECT_EQ(
        v2HardwareDetail({}),
        (HardwareDetail{{"No components reported.", HardwareDetailLine::Style::faint, false}}));
}

// ---- The card on its own ---------------------------------------------------------------------

TEST(DeviceCardWidget, ShowsPortUntilNamedAndOnlyWhatTheRecordHolds) {
    DeviceCard card(QStringLiteral("/dev/ttyACM7"));
    card.show();
    EXPECT_EQ(card.nameText(), "/dev/ttyACM7");
    EXPECT_EQ(card.badgeText(), "");
    EXPECT_FALSE(card.hasHardwareSection());

    // The same record is edited throughout and handed over again with setRecord before a changed
    // field is expected on the card.
    DeviceInfo info;
    info.deviceType = QStringLiteral("Tessaro2");
    info.firmwareVersion = QStringLiteral("1.4");
    card.setRecord(&info);
    EXPECT_EQ(card.nameText(), "/dev/ttyACM7") << "an empty custom name is no name";
    EXPECT_EQ(card.portText(), "") << "the port is not said twice";
    card.setPortName(QStringLiteral("usb-Maker_Board-if00"));
    EXPECT_EQ(card.nameText(), "usb-Maker_Board-if00");
    info.customName = QStringLiteral("Left bench");
    card.setRecord(&info);
    // With a custom name the port moves from the name to its own text; without one it serves as
    // the name and portText stays empty.
    EXPECT_EQ(card.nameText(), "Left bench");
    EXPECT_EQ(card.portText(), "usb-Maker_Board-if00");
    info.customName.clear();
    EXPECT_EQ(card.badgeText(), "v2 · 1.4");
    EXPECT_EQ(card.badgeColour(), kBadgeGrey);
    EXPECT_FALSE(card.hasHardwareSection());

    // An engaged but empty list means that the board answered with no components. That is enough
    // for a hardware section, whereas the unset optional above gave none.
    info.components = QStringList{};
    card.setRecord(&info);
    ASSERT_TRUE(card.hasHardwareSection());
    EXPECT_EQ(card.summaryText(), "No hardware info yet");
    // Clicks the real button, found by its object name, so the wiring from click to expansion is
    // covered and not just the setter.
    QTest::mouseClick(card.findChild<QToolButton*>("deviceCardSummary"), Qt::LeftButton);
    EXPECT_TRUE(card.isExpanded());
    EXPECT_EQ(card.detailTexts(), QStringList{"No components reported."});

    // Details that arrive while expanded replace the old ones.
    info.components = QStringList{"H", "L", "D"};
    card.setRecord(&info);
    EXPECT_EQ(card.summaryText(), "Components: H, L, D");
    EXPECT_TRUE(card.findChild<QToolButton*>("deviceCardSummary")
                    ->toolTip()
                    .contains("H — zx-Maxdriver, pump channel 5"));
    EXPECT_EQ(card.detailTexts().front(), "Present: H, L, D");
    // One "Present:" line plus one line for each of H, L and D.
    EXPECT_EQ(card.detailTexts().size(), 4);
    QTest::mouseClick(card.findChild<QToolButton*>("deviceCardSummary"), Qt::LeftButton);
    EXPECT_FALSE(card.isExpanded());
    // detailTexts reports what is unfolded, so a collapsed card returns nothing although its
    // record still has components.
    EXPECT_TRUE(card.detailTexts().isEmpty());
}

// ---- The page against a model fed through a real port ----------------------------------------

class HomePageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Clearing beforehand removes what an aborted run may have left, and clearing afterwards keeps
    // the link addresses stored by a test from reaching the next one.
    void SetUp() override { prefs::open()->clear(); }
    void TearDown() override { prefs::open()->clear(); }

    // Connects a board and makes it report its version (and whatever else is given).
    void plugIn(PtyBoard& board, const QByteArray& lines) {
        // A failed ASSERT leaves only this helper, not the calling test. The lines are then not
        // sent, and the caller fails at its next wait for a card.
        ASSERT_TRUE(connect(board));
        receive(board.path(), lines);
    }
    static bool shows(const HomePage& page, const std::vector<QString>& ports) {
        // Compares ports in card order, so a caller checks the sequence of the cards as well as
        // which ones exist.
        std::vector<QString> shown;
        for (const DeviceCard* card : page.cards()) {
            shown.push_back(card->port());
        }
        return shown == ports;
    }
};

TEST_F(HomePageTest, EmptyPageHasItsFixedPartsAndNoCards) {
    HomePage page(model);
    page.resize(1100, 800);
    page.show();
    EXPECT_TRUE(page.showsNoDevices());
    EXPECT_TRUE(page.cards().empty());
    EXPECT_TRUE(page.findChildren<DeviceCard*>().isEmpty());
    // With the bar permanently there, the width left for the content does not change when the page
    // grows beyond the window.
    EXPECT_EQ(page.scrollArea()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

    // findChildren searches the whole tree, so the texts may move to other containers within the
    // page without breaking the check.
    QStringList texts;
    for (const auto* label : page.findChildren<QLabel*>()) {
        texts << label->text();
    }
    for (const char* text :
         {"Welcome to Corvane Pravik", "Connected Devices", "No devices connected.",
          "App Version: 2.0.0", "Need our expertise for your customized \nfluidic application?"}) {
        EXPECT_TRUE(texts.contains(QString::fromUtf8(text))) << text;
    }
    // Must come before the ":/images" paths are used: a QPixmap made from a resource path that is
    // not registered is simply null.
    ensureImageResources();
    EXPECT_FALSE(QPixmap(":/images/home_screen.png").isNull());
    EXPECT_FALSE(QPixmap(":/images/corvane_logo_1024.png").isNull());
}

TEST_F(HomePageTest, PlaysTheSharedEntranceOnceWhenFirstShown) {
    QWidget area;
    area.resize(900, 700);
    // The parent owns the page and deletes it, hence the plain new. It also gives the page a place
    // to move within while it enters.
    auto* page = new HomePage(model, {}, &area);
    page->resize(area.size());
    area.show();
    // Waiting first for an effect and then for its removal proves that the entrance ran; checking
    // only for no effect would also pass on a page that never animated.
    ASSERT_TRUE(waitUntil([&] { return page->graphicsEffect() != nullptr; }));
    ASSERT_TRUE(waitUntil([&] { return page->graphicsEffect() == nullptr; }));
    EXPECT_EQ(page->pos(), QPoint(0, 0)) << "ends where it belongs";

    // Showing the page a second time must not start the entrance again; processEvents delivers
    // whatever the show has queued before the check.
    page->hide();
    page->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(page->graphicsEffect(), nullptr);
}

TEST_F(HomePageTest, CardsFollowBoardsAndAreUpdatedInPlace) {
    HomePage page(model);
    page.show();
    PtyBoard first;
    PtyBoard second;

    plugIn(first, "Tessaro v3.2\r\n");
    ASSERT_TRUE(waitUntil([&] { return page.cards().size() == 1; }));
    // Kept as a plain pointer to compare identity later: an update has to change this very widget,
    // or its expanded state would be lost. It is valid until the port is closed below.
    DeviceCard* card = page.cardFor(first.path());
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(page.showsNoDevices());
    EXPECT_EQ(card->nameText(), "Cirrex");
    // The version "3.2" is split at the dot: 3 becomes the generation and 2 the firmware.
    EXPECT_EQ(card->badgeText(), "v3 · 2");
    EXPECT_EQ(card->badgeColour(), QColor::fromRgba(kAccent));
    EXPECT_FALSE(card->hasHardwareSection()) << "no inventory yet";

    receive(first.path(),
            "OK: EXTs=1\r\nBase: Drivers=L|H, Sensors=V\r\nSW1 Sockets=1|0\r\nOK: END\r\n");
    ASSERT_TRUE(waitUntil([&] { return card->hasHardwareSection(); }));
    EXPECT_EQ(card->summaryText(), "Cirrex Base: L,H · 1 Switch");
    card->setExpanded(true);
    EXPECT_EQ(card->detailTexts(),
              (QStringList{"Base — zx-Minidriver, zx-Maxdriver · Flow", "Switch Extension  1",
                           "Socket 1 — driver detected", "Socket 2 — empty"}));

    model.renameDevice(first.path(), QStringLiteral("Left bench"));
    ASSERT_TRUE(waitUntil([&] { return card->nameText() == "Left bench"; }));
    EXPECT_EQ(page.cardFor(first.path()), card) << "updated, not replaced";
    EXPECT_TRUE(card->isExpanded());

    // A generation-2 board reports its drivers as one run of letters. "HLD" is split into three
    // components and keeps its order.
    plugIn(second, "Tessaro v2.7\r\nDriver:HLD\r\n");
    ASSERT_TRUE(waitUntil([&] { return shows(page, {first.path(), second.path()}); }));
    DeviceCard* other = page.cardFor(second.path());
    EXPECT_EQ(page.cardFor(first.path()), card);
    EXPECT_TRUE(card->isExpanded());
    EXPECT_FALSE(other->isExpanded()) << "each board keeps its own flag";
    EXPECT_EQ(other->badgeText(), "v2 · 7");
    EXPECT_EQ(other->badgeColour(), kBadgeGrey);
    EXPECT_EQ(other->summaryText(), "Components: H, L, D");

    model.closePort(first.path());
    ASSERT_TRUE(waitUntil([&] { return shows(page, {second.path()}); }));
    EXPECT_EQ(page.cardFor(second.path()), other);
    // Counts the widgets in the tree, not the page's own list, so a removed card that was merely
    // hidden would be noticed.
    EXPECT_EQ(page.findChildren<DeviceCard*>().size(), 1);

    // Reconnecting starts the board's card afresh.
    plugIn(first, "Tessaro v3.2\r\n");
    // A board that comes back is appended at the end, so the order is that of connecting and not
    // of the port names.
    ASSERT_TRUE(waitUntil([&] { return shows(page, {second.path(), first.path()}); }));
    EXPECT_FALSE(page.cardFor(first.path())->isExpanded());

    model.closePort(second.path());
    model.closePort(first.path());
    ASSERT_TRUE(waitUntil([&] { return page.showsNoDevices(); }));
    EXPECT_TRUE(page.findChildren<DeviceCard*>().isEmpty());
}

TEST_F(HomePageTest, LinkButtonsLogAndOpenTheirAddress) {
    std::vector<QUrl> opened;
    bool opens = true;
    // The launcher is passed in, so no browser starts. It notes the address and returns whatever
    // opens holds at that moment, which lets the test switch between success and failure on one
    // page.
    HomePage page(model, {}, nullptr, [&](const QUrl& url) {
        opened.push_back(url);
        return opens;
    });
    page.show();
    // Only the contact address is stored. The preferences were emptied in SetUp, so the other two
    // buttons have to fall back to their defaults.
    prefs::open()->setValue(kContactUrlKey, QStringLiteral("https://example.test/talk"));

    struct Case {
        const char* button;
        const char* line;
        QString address;
    };
    const Case cases[] = {
        {"webshopButton", "Redirecting to webshop...", kDefaultWebshopUrl},
        {"contactButton", "Redirecting to contact...", "https://example.test/talk"},
        {"downloadsButton", "Redirecting to downloads...", kDefaultDownloadsUrl},
    };
    // The "Redirecting" line is expected in both rounds, while "Could not launch" must appear
    // exactly when the launcher reports failure.
    for (bool success : {true, false}) {
        opens = success;
        for (const auto& c : cases) {
            // A fresh capture for each click, so that a line logged by an earlier click cannot
            // satisfy this one.
            LogCapture log;
            opened.clear();
            auto* button = page.findChild<QPushButton*>(c.button);
            ASSERT_NE(button, nullptr) << c.button;
            QTest::mouseClick(button, Qt::LeftButton);
            EXPECT_TRUE(log.contains(c.line)) << c.button;
            ASSERT_EQ(opened.size(), 1U) << c.button;
            EXPECT_EQ(opened[0], QUrl(c.address));
            EXPECT_EQ(log.contains("Could not launch " + c.address), !success) << c.button;
        }
    }

    // An address that is no web address never reaches the launcher.
    opens = true;
    // opened still holds the last address from the loop and has to be emptied, or the check for no
    // launch would fail.
    opened.clear();
    prefs::open()->setValue(kDownloadsUrlKey, QStringLiteral("not an address"));
    LogCapture log;
    page.redirectToDownloads();
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(log.contains("Could not launch not an address"));
}

}  // namespace
}  // namespace pravik::ui
