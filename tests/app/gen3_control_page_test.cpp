/*
 * These tests cover the closed-loop page of a gen3 board: which sections and cards an inventory
 * produces, which control types a channel offers, and how fields, type choice and enable button
 * turn into commands. Most run on a fixture with a test board, where an inventory is identified
 * first, the page is opened, and then widgets, sent commands and the model's stored state are
 * compared. Board reports and changes made in the model travel the other way and are awaited on
 * the card. The last test runs the same path against a simulator process and waits for a dose to
 * finish.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcustomplot.h>
#include "board/command_source.h"
#include "board/safe_state.h"

#include "inventory/board_terminology.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/gen3_control/closed_loop_card.h"
#include "pages/gen3_control/gen3_control_page.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/sim_process.h"
#include "support/ui_input.h"
#include "widgets/badge.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/section_shell.h"
#include "widgets/veil.h"

// Named after the file: test files are compiled in bundles (tests/CMakeLists.txt).
namespace pravik::ui::gen3_control_page_test {
namespace {

using testing::boardOf;
using testing::choose;
using testing::ConnectedModelFixture;
using testing::gen3Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::submit;
using testing::waitUntil;
using Commands = std::vector<std::string>;

QStringList entries(const QComboBox* choice) {
    QStringList names;
    for (int i = 0; i < choice->count(); ++i) {
        names << choice->itemText(i);
    }
    return names;
}

// Base board with a zx-Minidriver and a flow sensor; sc1 channel 1 zx-Minidriver with flow,
// channel 2 empty, channel 3 zx-Maxdriver with pressure.
const QStringList kInventory{"OK: EXTs=1", "Base: Drivers=L, Sensors=V",
                             "SC1 Drivers=L|n|H, Sensors=V|n|p", "OK: END"};

// Every test calls identify before openPage, because sections and cards are built from the
// inventory the model holds for this port.
class ClosedLoopPageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void identify(const QStringList& inventory) { identifyGen3(board, inventory); }
    Commands sent() { return newCommands(board); }
    // The caller owns the page, so it goes away at the end of the test body, before the fixture's
    // board and model do. A test can also drop it and open a second one on the same stored state.
    std::unique_ptr<Gen3ControlPage> openPage() {
        auto page = std::make_unique<Gen3ControlPage>(model, board.path());
        page->resize(1100, 900);
        page->show();
        return page;
    }
    // Reads the model rather than the widgets, which shows whether an input was really stored. The
    // empty prefix is the base board; SC11 is channel 1 of sc1.
    Gen3ClosedLoopState stored(const QString& prefix) {
        return gen3Of(model, board.path()).control(Location(prefix));
    }

    PtyBoard board;
};

// A box without a veil is reported as text instead of being skipped, so a missing veil fails the
// comparison. A null body gives an empty list.
QStringList placeholders(const QWidget* body) {
    QStringList texts;
    if (body != nullptr) {
        for (const auto* box : body->findChildren<QFrame*>("controlPlaceholder")) {
            const Veil* veil = veilOf(box);
            texts << (veil != nullptr ? veil->message() : QStringLiteral("(no veil)"));
        }
    }
    return texts;
}

// The prefix is part of each entry because it decides where the card's commands go; the base
// board's is empty, so its entry ends in a bare @.
QStringList cards(const QWidget* body) {
    QStringList labels;
    if (body != nullptr) {
        for (const auto* card : body->findChildren<ClosedLoopCard*>()) {
            labels << card->label() + " @" + card->prefix().text();
        }
    }
    return labels;
}

TEST_F(ClosedLoopPageTest, SectionsHoldACardPerDriverAndAVeiledPlaceholderOtherwise) {
    // An n marks an empty place. The base has no driver at all, while sc2 has one only on its
    // second channel, which gives 1/2 populated, one placeholder and one card with prefix SC22.
    identify(
        {"OK: EXTs=1", "Base: Drivers=n, Sensors=p", "SC2 Drivers=n|D, Sensors=n|V", "OK: END"});
    auto page = openPage();
    ASSERT_EQ(page->sections().size(), 2);
    SectionShell* base = page->section("mainboard");
    EXPECT_EQ(base->title(), "Cirrex Base");
    EXPECT_EQ(base->subtitle(), "no driver present");
    EXPECT_TRUE(base->isExpanded());
    EXPECT_EQ(placeholders(base->body()), QStringList{"No pump driver found"});
    EXPECT_TRUE(cards(base->body()).isEmpty());

    SectionShell* scale = page->section("sc2");
    EXPECT_EQ(scale->title(), BoardTerminology::displayName("sc2"));
    EXPECT_EQ(scale->subtitle(), "1/2 populated");
    EXPECT_FALSE(scale->isExpanded());
    QTest::mouseClick(scale->header(), Qt::LeftButton);
    EXPECT_EQ(page->expandedSections(), (QSet<QString>{"mainboard", "sc2"}));
    EXPECT_EQ(placeholders(scale->body()), QStringList{"No pump driver found"});
    EXPECT_EQ(cards(scale->body()), QStringList{"Ch2 · zx-Driver @SC22"});
}

TEST_F(ClosedLoopPageTest, BaseBoardSubtitlesCountItsDrivers) {
    // The base board is one control location however many drivers it has: L and H count as two in
    // the subtitle but share a single card.
    identify({"OK: EXTs=0", "Base: Drivers=L|H, Sensors=V|p", "OK: END"});
    auto page = openPage();
    EXPECT_EQ(page->section("mainboard")->subtitle(), "2 drivers present");
    EXPECT_EQ(cards(page->section("mainboard")->body()), QStringList{"Cirrex Base @"});
}

TEST(ControlTypes, AreOfferedByTheChannelsDriversAndSensors) {
    struct Case {
        std::vector<DriverType> drivers;
        std::vector<SensorType> sensors;
        QStringList offered;
    };
    using D = DriverType;
    using S = SensorType;
    // Offers depend on pairs of driver and sensor. Flow gives LOWFLOW with a minidriver, HIGHFLOW
    // with std and INDIRECTFLOW with a maxdriver, plus VOLUMEDOSING once, however many drivers
    // match. Pressure and gas count only with a maxdriver, so minidriver and std with those two
    // sensors leave just NONE. The order of the names is compared as well.
    const std::vector<Case> cases{
        {{D::maxdriver},
         {S::pressure},
         {"NONE", "DYNAMIC_PRESSURECONTROL", "STATIC_PRESSURECONTROL"}},
        {{D::minidriver}, {S::flow}, {"NONE", "LOWFLOW", "VOLUMEDOSING"}},
        {{D::std}, {S::flow, S::co2}, {"NONE", "HIGHFLOW", "VOLUMEDOSING"}},
        {{D::maxdriver},
         {S::flow, S::pressure, S::gas},
         {"NONE", "INDIRECTFLOW", "VOLUMEDOSING", "DYNAMIC_PRESSURECONTROL",
          "STATIC_PRESSURECONTROL", "GASFLOW"}},
        {{D::minidriver, D::std, D::maxdriver},
         {S::flow},
         {"NONE", "LOWFLOW", "HIGHFLOW", "INDIRECTFLOW", "VOLUMEDOSING"}},
        {{D::minidriver, D::std}, {S::pressure, S::gas}, {"NONE"}},
        {{}, {S::flow}, {"NONE"}},
    };
    for (const Case& c : cases) {
        OrderedSet<DriverType> drivers;
        OrderedSet<SensorType> sensors;
        for (auto d : c.drivers) {
            drivers.insert(d);
        }
        for (auto s : c.sensors) {
            sensors.insert(s);
        }
        QStringList names;
        for (ControlType type : availableControlTypes(drivers, sensors)) {
            names << controlTypeName(type);
        }
        EXPECT_EQ(names, c.offered) << c.offered.join(",").toStdString();
    }
}

TEST_F(ClosedLoopPageTest, FieldsStartFromTheStoredStateAndFallBackToItForTextThatIsNoNumber) {
    identify({"OK: EXTs=0", "Base: Drivers=H, Sensors=p", "OK: END"});
    auto page = openPage();
    ClosedLoopCard* card = page->card("");
    ASSERT_NE(card, nullptr);
    // These are the defaults of a board nobody has set up yet, each in its field's own format: one
    // decimal for the target, two for the gains, a whole number for the hysteresis.
    EXPECT_EQ(card->targetField()->text(), "0.0");
    EXPECT_EQ(card->kpField()->text(), "0.00");
    EXPECT_EQ(card->kiField()->text(), "0.06");
    EXPECT_EQ(card->kdField()->text(), "0.00");
    EXPECT_EQ(card->hysteresisField()->text(), "5");
    EXPECT_EQ(card->statusBadge()->text(), "IDLE");
    EXPECT_EQ(badgeTone(card->statusBadge()), BadgeTone::idle);
    EXPECT_EQ(ClosedLoopCard::sendAction(card->targetField())->toolTip(), "Send");
    EXPECT_TRUE(sent().empty()) << "opening the page sends nothing";

    struct Case {
        QLineEdit* field;
        QString typed;
        bool byCheckMark;
        Commands commands;
        bool logged;
    };
    // The rows share one card and run in order, so a fallback resends what an earlier row stored:
    // abc sends CV12.0 because 12 came just before, and 5.5 is no whole number, so CH7 goes out
    // again. The x in the ki field falls back to the default 0.06. Moving a row changes the
    // expected commands.
    const std::vector<Case> cases{
        {card->targetField(), "12", false, {"CV12.0"}, false},
        {card->targetField(), "abc", false, {"CV12.0"}, true},
        {card->targetField(), "0.0000001", true, {"CV1e-7"}, false},
        {card->kpField(), "1", true, {"CP1.0"}, false},
        {card->kiField(), "x", false, {"CI0.06"}, true},
        {card->kdField(), " 0.5 ", false, {"CD0.5"}, false},
        {card->hysteresisField(), "7", false, {"CH7"}, false},
        {card->hysteresisField(), "5.5", true, {"CH7"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A new capture for each row keeps an earlier row's message from counting for this one.
        LogCapture log;
        // A value can be sent by the check mark inside the field or by submitting the field
        // itself; both must give the same command and the same fallback.
        if (c.byCheckMark) {
            c.field->setText(c.typed);
            ClosedLoopCard::sendAction(c.field)->trigger();
        } else {
            submit(c.field, c.typed);
        }
        EXPECT_EQ(sent(), c.commands);
        EXPECT_EQ(c.field->text(), c.typed) << "the text stays as typed";
        // Compared with the flag instead of only looked for, so a warning about valid input fails
        // too.
        EXPECT_EQ(log.contains(QStringLiteral("Invalid input for %1: \"%2\"")
                                   .arg(c.field->accessibleName(), c.typed)),
                  c.logged);
    }
    // The stored target keeps its full precision, and the rejected texts left no trace: ki is
    // still 0.06 and hysteresis is the 7 from the row before the last.
    EXPECT_EQ(stored("").target, 1e-7);
    EXPECT_EQ(stored("").kp, 1.0);
    EXPECT_EQ(stored("").ki, 0.06);
    EXPECT_EQ(stored("").kd, 0.5);
    EXPECT_EQ(stored("").hysteresis, 7);

    // A card made again shows the stored values in its formats.
    page.reset();
    page = openPage();
    // The stored 1e-7 has not been lost; with one decimal it simply reads 0.0.
    EXPECT_EQ(page->card("")->targetField()->text(), "0.0");
    EXPECT_EQ(page->card("")->kdField()->text(), "0.50");
    EXPECT_EQ(page->card("")->hysteresisField()->text(), "7");
}

TEST_F(ClosedLoopPageTest, TheHysteresisFieldAndTheEnableButtonFollowTheType) {
    identify({"OK: EXTs=0", "Base: Drivers=H, Sensors=p", "OK: END"});
    // Stored before the page opens, so the card meets a type that its driver H and sensor p do not
    // offer.
    gen3Of(model, board.path())
        .storeControl(Location(),
                      {.type = ControlType::pressureDrivenFlow});  // needs a flow sensor
    auto page = openPage();
    ClosedLoopCard* card = page->card("");
    EXPECT_EQ(entries(card->typeChoice()),
              (QStringList{"NONE", "DYNAMIC_PRESSURECONTROL", "STATIC_PRESSURECONTROL"}));
    EXPECT_EQ(card->typeChoice()->currentText(), "NONE") << "a type the board cannot run";
    EXPECT_EQ(stored("").type, ControlType::pressureDrivenFlow)
        << "shown as NONE, not stored as it";
    EXPECT_EQ(card->toggleButton()->text(), "Enable");
    EXPECT_FALSE(card->toggleButton()->isEnabled());
    EXPECT_FALSE(card->showsHysteresis());

    // The choice sends CT with the type's number and stores it at once. Only the static type shows
    // the hysteresis field, and NONE leaves nothing to enable, so the button is disabled again.
    choose(card->typeChoice(), "STATIC_PRESSURECONTROL");
    EXPECT_EQ(sent(), Commands{"CT6"});
    EXPECT_EQ(stored("").type, ControlType::staticPressure);
    EXPECT_TRUE(card->showsHysteresis());
    EXPECT_TRUE(card->toggleButton()->isEnabled());
    choose(card->typeChoice(), "DYNAMIC_PRESSURECONTROL");
    EXPECT_EQ(sent(), Commands{"CT5"});
    EXPECT_FALSE(card->showsHysteresis());
    choose(card->typeChoice(), "NONE");
    EXPECT_EQ(sent(), Commands{"CT0"});
    EXPECT_FALSE(card->toggleButton()->isEnabled());
}

TEST_F(ClosedLoopPageTest, EachTypeSaysWhatItDoesAndWhatProtocolsCallIt) {
    identify({"OK: EXTs=0", "Base: Drivers=H, Sensors=V|p", "OK: END"});
    auto page = openPage();
    ClosedLoopCard* card = page->card("");
    QComboBox* choice = card->typeChoice();
    // The board's names stay as they are; the explanation is the entry's tooltip.
    const int indirect = choice->findText("INDIRECTFLOW");
    // findText returns -1 for a missing entry, which would make the tooltip lookup below
    // meaningless.
    ASSERT_GE(indirect, 0);
    EXPECT_EQ(choice->itemData(indirect, Qt::ToolTipRole).toString(),
              "Flow set through pressure. In protocols and scripts: pressureDrivenFlow");
    for (int i = 0; i < choice->count(); ++i) {
        EXPECT_FALSE(choice->itemData(i, Qt::ToolTipRole).toString().isEmpty())
            << choice->itemText(i).toStdString();
    }

    // The card's text names the type as protocols do, which differs from the name in the list:
    // INDIRECTFLOW there is pressureDrivenFlow here.
    EXPECT_EQ(card->typeMeaning(), "No regulation: the pump runs as set\nIn protocols: none");
    choose(choice, "INDIRECTFLOW");
    EXPECT_EQ(card->typeMeaning(), "Flow set through pressure\nIn protocols: pressureDrivenFlow");
    choose(choice, "STATIC_PRESSURECONTROL");
    EXPECT_EQ(card->typeMeaning(),
              "Pressure held within the hysteresis band\nIn protocols: staticPressure");
}

TEST_F(ClosedLoopPageTest, EnablingRunsUntilDisabledOrUntilTheBoardReportsTheDose) {
    identify(kInventory);
    auto page = openPage();
    page->toggleSection("sc1");
    ClosedLoopCard* card = page->card("SC11");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->label(), "Ch1 · zx-Minidriver");
    EXPECT_EQ(card->key(), "SC11-Ch1 · zx-Minidriver");
    EXPECT_EQ(entries(card->typeChoice()), (QStringList{"NONE", "LOWFLOW", "VOLUMEDOSING"}));

    choose(card->typeChoice(), "VOLUMEDOSING");
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    // CT4 comes from choosing the type and CON from the click. No target or gain is sent again,
    // since those go out when their fields are submitted.
    EXPECT_EQ(sent(), (Commands{"SC11CT4", "SC11CON"})) << "enabling sends only the switch";
    EXPECT_TRUE(stored("SC11").enabled);
    EXPECT_EQ(card->statusBadge()->text(), "ACTIVE CONTROL");
    EXPECT_EQ(badgeTone(card->statusBadge()), BadgeTone::active);
    EXPECT_EQ(card->toggleButton()->text(), "Disable");
    EXPECT_TRUE(card->toggleButton()->property("danger").toBool());

    // Another channel's report leaves this card alone.
    receive(board.path(), "SC1C3 DOSE_DONE=90\r\n");
    // Reports name the channel as SC1C1 where commands use SC11. The report for channel 3 was sent
    // first, so once this one shows, the check on SC13 below can tell whether the earlier report
    // reached the wrong card.
    receive(board.path(), "SC1C1 DOSE_DONE=250\r\n");
    ASSERT_TRUE(waitUntil([&] { return card->statusBadge()->text() == "DOSE DONE · 250 µl"; }));
    EXPECT_EQ(badgeTone(card->statusBadge()), BadgeTone::active);
    EXPECT_EQ(card->toggleButton()->text(), "Enable");
    EXPECT_FALSE(card->toggleButton()->property("danger").toBool());
    EXPECT_EQ(page->card("SC13")->statusBadge()->text(), "IDLE") << "not a dosing channel";

    // Enabling again clears the result; so does choosing a type.
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(gen3Of(model, board.path()).doseDone(Location("SC11")), std::nullopt);
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"SC11CON", "SC11COFF"}));
    EXPECT_EQ(card->statusBadge()->text(), "IDLE");
    // The loop is off at this point, yet the reported dose still replaces IDLE. That sets up the
    // second way of clearing it, choosing another type.
    receive(board.path(), "SC1C1 DOSE_DONE=40\r\n");
    ASSERT_TRUE(waitUntil([&] { return card->statusBadge()->text() == "DOSE DONE · 40 µl"; }));
    choose(card->typeChoice(), "LOWFLOW");
    EXPECT_EQ(sent(), Commands{"SC11CT1"});
    EXPECT_EQ(card->statusBadge()->text(), "IDLE");
    EXPECT_EQ(gen3Of(model, board.path()).doseDone(Location("SC11")), std::nullopt);
}

TEST_F(ClosedLoopPageTest, AChangeMadeElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    identify(kInventory);
    auto page = openPage();
    page->toggleSection("sc1");
    ClosedLoopCard* card = page->card("SC11");
    ASSERT_NE(card, nullptr);
    // The card begins enabled, so that the first case, the alarm, has something to switch off.
    choose(card->typeChoice(), "LOWFLOW");
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    ASSERT_EQ(card->toggleButton()->text(), "Disable");
    sent();
    Gen3Board& gen3 = gen3Of(model, board.path());
    // Each case turns the loop to the opposite of what the one before left: off, on, off, on. The
    // closing pair of clicks in the loop keeps this chain intact.
    const testing::ChangeFromElsewhere cases[] = {
        {"alarm", CommandSource::alarm, [&] { switchToSafeState(boardOf(model, board.path())); },
         false},
        {"remote", CommandSource::remote, [&] { gen3.switchControl(Location("SC11"), true); },
         true},
        {"protocol", CommandSource::protocol, [&] { gen3.switchControl(Location("SC11"), false); },
         false},
        {"session", CommandSource::session, [&] { gen3.switchControl(Location("SC11"), true); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        {
            // The source holds only for this block, so the clicks further down are not made under
            // it.
            const CommandSourceScope source(c.source);
            c.act();
        }
        ASSERT_TRUE(waitUntil(
            [&] { return card->toggleButton()->text() == (c.on ? "Disable" : "Enable"); }));
        EXPECT_EQ(card->statusBadge()->text(), c.on ? "ACTIVE CONTROL" : "IDLE");
        // Drops whatever the change itself sent; for the safe state that may be more than this
        // channel's switch.
        sent();
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
        EXPECT_EQ(sent(), (Commands{c.on ? "SC11COFF" : "SC11CON"}));
        QTest::mouseClick(card->toggleButton(), Qt::LeftButton);  // back as the case left it
        EXPECT_EQ(sent(), (Commands{c.on ? "SC11CON" : "SC11COFF"}));
    }
}

// A card charts what its loop measures through the shared chart, with the target as a line
// while the loop runs.
TEST_F(ClosedLoopPageTest, ACardChartsTheMeasuredSeriesAndItsTarget) {
    identify(kInventory);
    auto page = openPage();
    page->toggleSection("sc1");
    ClosedLoopCard* card = page->card("SC13");
    ASSERT_NE(card, nullptr);
    LiveChart* chart = card->chart();
    const ChartDrawing drawing(*chart);
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isShowingMessage()) << "no type, nothing measured";

    choose(card->typeChoice(), "STATIC_PRESSURECONTROL");
    EXPECT_EQ(card->regulatedSensor(), SensorType::pressure);
    // With a type chosen the card knows which sensor it needs, but that sensor is still off, so
    // the chart points to the page where it is switched on.
    EXPECT_TRUE(drawing.message().contains("Sensors page")) << drawing.message().toStdString();

    gen3Of(model, board.path()).switchSensor(Location("SC13"), SensorType::pressure, true);
    // Sends 0.1 to 0.5 and moves the test clock on by 100 ms after each report, so the five
    // samples get different times.
    for (int i = 0; i < 5; ++i) {
        receive(board.path(), "SC1C3 p=0." + QByteArray::number(i + 1) + "\r\n");
        time.clock.advance(Millis{100});
    }
    // value(0) gives an empty key while the chart has no series yet, so the condition can be
    // polled from the start; front() is called only after the wait has succeeded.
    ASSERT_TRUE(waitUntil([&] { return drawing.pointCount(chart->seriesKeys().value(0)) == 5; }));
    const QString key = chart->seriesKeys().front();
    EXPECT_EQ(drawing.paneTitles(), QStringList{"mbar"});
    EXPECT_EQ(drawing.targetLine(key), nullptr) << "no target line while the loop is off";

    submit(card->targetField(), "250");
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return drawing.targetLine(key) != nullptr; }));
    // 250 lies far above the samples, which end at 0.5, so an axis fitted to the data alone would
    // leave the line out of view.
    EXPECT_EQ(drawing.targetLine(key)->point1->coords().y(), 250.0);
    EXPECT_GE(drawing.paneOf(key)->axis(QCPAxis::atLeft)->range().upper, 250.0)
        << "the target stays in sight";
    EXPECT_FALSE(chart->findChild<QPushButton*>("chartSaveButton")->isVisibleTo(chart));
}

TEST_F(ClosedLoopPageTest, TheWindowShowsThePageInTheClosedLoopSlot) {
    identify(kInventory);
    MainWindow window(model);
    window.show();
    window.selectSlot(static_cast<int>(PageSlot::closedLoop));
    auto* page = qobject_cast<Gen3ControlPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->port(), board.path());
}

// Real clock, real serial backend, the simulator's controller.
TEST(ClosedLoopPageSimTest, TheSimulatorRunsTheDoseTheCardStarted) {
    QTemporaryDir dir;
    const QString file = dir.filePath("inventory.txt");
    {
        // The block closes the file, which flushes it to disk, before the simulator is started
        // with its path.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(
            "OK: EXTs=1\nBase: Drivers=H, Sensors=p\nSC1 Drivers=L|n, Sensors=V|n\nOK: END\n");
    }
    SimProcess sim({"--seed", "1", "--board", "gen3:" + file});
    // Created after the simulator and therefore destroyed before it, so the port outlives the
    // model that uses it.
    DeviceModel model;
    const auto boards = sim.boards(1);
    ASSERT_FALSE(boards.isEmpty());
    const QString port = boards.first().port;
    auto pending = PendingInit::start(model, port);
    ASSERT_TRUE(testing::waitForInventory(model, port));

    Gen3ControlPage page(model, port);
    page.show();
    ClosedLoopCard* base = page.card("");
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(entries(base->typeChoice()),
              (QStringList{"NONE", "DYNAMIC_PRESSURECONTROL", "STATIC_PRESSURECONTROL"}));
    // The base loop only gets a target and is never enabled; its CV12.0 without a prefix shows
    // that the two cards address different places.
    submit(base->targetField(), "12");

    page.toggleSection("sc1");
    ClosedLoopCard* card = page.card("SC11");
    ASSERT_NE(card, nullptr);
    choose(card->typeChoice(), "VOLUMEDOSING");
    submit(card->targetField(), "20");
    QTest::mouseClick(card->toggleButton(), Qt::LeftButton);
    EXPECT_EQ(card->statusBadge()->text(), "ACTIVE CONTROL");
    // The simulator receives commands in its own process, so its list is polled until all four are
    // there; their order is not checked. On failure the list is printed.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList got = sim.commandsOf(port);
            return got.contains("CV12.0") && got.contains("SC11CT4") &&
                   got.contains("SC11CV20.0") && got.contains("SC11CON");
        },
        5000))
        << sim.commandsOf(port).join(", ").toStdString();
    // The simulated pump has to deliver the 20 µl first, hence a longer limit than for the
    // commands. The amount shown is the one the simulator reports, and it must match the target
    // typed above.
    EXPECT_TRUE(
        waitUntil([&] { return card->statusBadge()->text() == "DOSE DONE · 20 µl"; }, 15000))
        << card->statusBadge()->text().toStdString();
    // The finished dose switches the card back by itself; no second click was made.
    EXPECT_EQ(card->toggleButton()->text(), "Enable");
}

}  // namespace
}  // namespace pravik::ui::gen3_control_page_test
