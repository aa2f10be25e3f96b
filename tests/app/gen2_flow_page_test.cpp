/*
 * Drives the flow control page like a user and checks three things against each other: the
 * commands that reach the board, the state kept in the model and what the page shows. Most of it
 * plays the board through a pseudo-terminal on virtual time, so a wait such as the 100 ms between
 * a sensor's start and the control type can be tested to the millisecond. The last part runs
 * against the simulator in real time. Settings live in the model, not in the page, which is why
 * several tests open a second page to see them again.
 */
#include <gtest/gtest.h>

#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <qcustomplot.h>

#include "board/command_source.h"
#include "board/safe_state.h"
#include "model/device_model.h"
#include "pages/gen2_flow/gen2_flow_page.h"
#include "pages/gen2_pumps/gen2_pump_page.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/sim_process.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::waitUntil;
using Commands = std::vector<std::string>;

// Picks an entry as a user would. setCurrentIndex() alone does not emit activated(), which Qt
// keeps for user choices, so the signal is emitted by hand. An unknown name fails the test but
// only leaves this helper; the test's body runs on.
void choose(Gen2FlowPage& page, const QString& type) {
    const int index = page.typeChoice()->findText(type);
    ASSERT_GE(index, 0);
    page.typeChoice()->setCurrentIndex(index);
    emit page.typeChoice()->activated(index);
}

// Replaces the field's text key by key, so that the field's input filter sees each character on
// its own.
void type(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
}

// The page on a generation-2 board played through a pseudo-terminal, on virtual time.
class Gen2FlowPageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    void SetUp() override {
        identifyGen2(board);
        model.setSelectedPort(board.path());
        newCommands(board);  // the selection's own command ("LEDON") is not what the tests check
        time.clock.advance(Board::kCommandPause);  // so the tests' first command leaves at once
        // The page comes last, when the board is identified and selected, so it starts out on a
        // known board.
        page = std::make_unique<Gen2FlowPage>(model);
        page->resize(1200, 800);
        page->show();
    }
    // Takes the commands that arrived since the previous call. A second call without new traffic
    // gives an empty list, and a bare call discards what came so far.
    Commands sent() { return newCommands(board); }
    // Puts a reading straight into the model, past the serial line, stamped with the current
    // virtual time.
    void reading(Gen2Sensor sensor, double value) {
        gen2Of(model, board.path()).addReading(sensor, TimeSeriesReading(time.clock.now(), value));
    }
    // Slots count from 0: slot 4 is channel 5's driver and slot 5 is channel 6's, the zx-Driver.
    [[nodiscard]] QSet<int> reservedSlots() const {
        return gen2Of(model, board.path()).flowControl().reservedSlots;
    }

    // Members are destroyed in reverse order and before the base classes: the page goes first,
    // then the board, and the model from the fixture base outlives both.
    PtyBoard board;
    std::unique_ptr<Gen2FlowPage> page;
};

TEST_F(Gen2FlowPageTest, ChoosingATypeStartsItsSensorThenSendsTheTypeAndReservesItsSlot) {
    choose(*page, "High Flow Control");
    EXPECT_EQ(sent(), Commands{"DFON"});
    EXPECT_TRUE(gen2Of(model, board.path()).sensorOn(Gen2Sensor::liquidFlow));
    // The type follows the sensor's start by 100 ms: nothing more after 99 ms, RSHF with the next
    // one.
    time.clock.advance(Millis{99});
    EXPECT_EQ(sent(), Commands{});
    time.clock.advance(Millis{1});
    EXPECT_EQ(sent(), Commands{"RSHF"});
    EXPECT_EQ(reservedSlots(), QSet<int>{5});
    EXPECT_EQ(gen2Of(model, board.path()).flowControl().type, ControlType::highFlow);

    // The flow sensor is on now: only the type goes out, and the other slot is taken.
    choose(*page, "Volume Dispensing");
    // The unit follows the choice at once, before the type has gone out to the board.
    EXPECT_EQ(page->targetUnit()->text(), "µl");
    time.clock.advance(Millis{100});
    EXPECT_EQ(sent(), Commands{"RSVD"});
    EXPECT_EQ(reservedSlots(), QSet<int>{4});

    choose(*page, "Static Pressure Control");
    EXPECT_EQ(page->targetUnit()->text(), "mbar");
    time.clock.advance(Millis{100});
    // The pressure sensor was still off, so this choice starts it first. The liquid flow sensor
    // stays on, and no command stops it.
    EXPECT_EQ(sent(), (Commands{"DPON", "RSSPC"}));

    // "None" goes at once, frees both slots and leaves the sensors streaming.
    choose(*page, "None");
    EXPECT_EQ(sent(), Commands{"RSNONE"});
    EXPECT_TRUE(reservedSlots().isEmpty());
    EXPECT_EQ(page->targetUnit()->text(), "µl/min");
    // Twice the usual wait passes to show that no delayed type was left behind.
    time.clock.advance(Millis{200});
    EXPECT_EQ(sent(), Commands{});
}

TEST_F(Gen2FlowPageTest, AChoiceMadeWhileTheEarlierOneWaitsIsTheOnlyTypeTheBoardGets) {
    struct Case {
        const char* first;
        const char* second;
        Commands sent;  // sensor starts (and "None") first, the type after its wait
        QSet<int> reserved;
    };
    // The cases run one after another on the same board, so a sensor started by one is on for
    // the next.
    const Case cases[] = {
        {"Low Flow Control", "High Flow Control", {"DFON", "RSHF"}, {5}},
        {"Gas Flow Control", "Static Pressure Control", {"DGON", "DPON", "RSSPC"}, {4}},
        {"High Flow Control", "None", {"RSNONE"}, {}},
    };
    // In the first case Low Flow starts the liquid flow sensor at 0 ms and High Flow replaces it
    // at 50 ms. The sensor is already on, so no second DFON goes out, and RSHF alone follows at
    // 150 ms with slot 5. In the second case the gas sensor's start has already gone out and is
    // not taken back. In the third the sensor is on from before, so the replaced choice leaves no
    // trace at all. Advancing 300 ms outlasts both waits.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        choose(*page, c.first);
        time.clock.advance(Millis{50});
        choose(*page, c.second);
        time.clock.advance(Millis{300});
        EXPECT_EQ(sent(), c.sent);
        EXPECT_EQ(reservedSlots(), c.reserved);
        EXPECT_EQ(page->typeChoice()->currentText(), c.second);
    }
}

TEST_F(Gen2FlowPageTest, ABoardClosedDuringTheWaitIsToldNothingAndGetsNoSlots) {
    choose(*page, "Pressure Driven Flow");
    EXPECT_EQ(sent(), Commands{"DFON"});
    model.closePort(board.path());
    // Counted after the close, so that a message raised by the close itself does not matter. What
    // must not come is one from the type whose wait ends now.
    const auto messages = snackTexts().size();
    time.clock.advance(Millis{100});
    EXPECT_EQ(snackTexts().size(), messages) << "the waiting type went with the board";
    EXPECT_EQ(sent(), Commands{});
    EXPECT_EQ(model.deviceInfoFor(board.path()), nullptr);
    EXPECT_FALSE(model.openPorts().contains(board.path()));
    EXPECT_EQ(model.find(board.path()), nullptr) << "no board was made again to hold the slot";
}

TEST_F(Gen2FlowPageTest, TheTwinVeilsTheSlotTheControllerTakes) {
    // Both pages work on the same model and port, and the reserved slots in the model are what
    // connects them.
    Gen2PumpPage twin(model, board.path());
    twin.show();
    choose(*page, "Gas Flow Control");
    time.clock.advance(Millis{100});
    EXPECT_EQ(sent(), (Commands{"DGON", "RSGF"}));
    ASSERT_TRUE(waitUntil([&] {
        return twin.veilMessage(Gen2PumpPage::Panel::channel5) == "zx-Max- or zx-Minidriver in use";
    }));
    EXPECT_TRUE(twin.veilMessage(Gen2PumpPage::Panel::zxDriver).isEmpty());
    // The new type moves the reservation from slot 4 to slot 5, so the zx-Driver's panel gets the
    // veil and channel 5 becomes usable again.
    choose(*page, "High Flow Control");
    time.clock.advance(Millis{100});
    ASSERT_TRUE(waitUntil(
        [&] { return twin.veilMessage(Gen2PumpPage::Panel::zxDriver) == "zx-Driver in use"; }));
    EXPECT_TRUE(twin.veilMessage(Gen2PumpPage::Panel::channel5).isEmpty());
}

TEST_F(Gen2FlowPageTest, TheTargetTakesDigitsOnlyAndAnEmptyFieldIsLogged) {
    EXPECT_EQ(page->targetField()->text(), "1000");  // a board never set
    // The letter and the minus sign are dropped as they are typed, which leaves 1, 2 and 3.
    type(page->targetField(), "12a-3");
    EXPECT_EQ(page->targetField()->text(), "123");
    QTest::mouseClick(page->setTargetButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), Commands{"RT123"});
    EXPECT_EQ(gen2Of(model, board.path()).flowControl().target, 123);

    LogCapture log;
    // Neither entry is stopped by the digit filter: one has no digits, the other has eleven. They
    // are refused on Return, where the log names the text and nothing is sent.
    type(page->targetField(), "");
    QTest::keyClick(page->targetField(), Qt::Key_Return);
    type(page->targetField(), "99999999999");  // beyond what the board keeps
    QTest::keyClick(page->targetField(), Qt::Key_Return);
    EXPECT_TRUE(log.contains("Invalid flow rate value: "));
    EXPECT_TRUE(log.contains("Invalid flow rate value: 99999999999"));
    EXPECT_EQ(sent(), Commands{});
}

TEST_F(Gen2FlowPageTest, GainFieldsKeepTheLeadingDecimalNumberAndInvalidGainsSendNothing) {
    EXPECT_EQ(page->kpField()->text(), "1.0");
    EXPECT_EQ(page->kiField()->text(), "0.1");
    EXPECT_EQ(page->kdField()->text(), "0.0");
    // Each edit keeps its leading decimal number: a paste of "1.2.3" leaves "1.2", while keys
    // that would break the number are dropped as they are typed.
    const std::pair<QString, QString> pastes[] = {
        {"1.2.3", "1.2"}, {"-5", ""}, {"2e5", "2"}, {".5", ".5"}, {"abc", ""}};
    for (const auto& [pasted, kept] : pastes) {
        QGuiApplication::clipboard()->setText(pasted);
        page->kpField()->clear();
        page->kpField()->paste();
        EXPECT_EQ(page->kpField()->text(), kept) << pasted.toStdString();
    }
    // Typed keys behave differently from a paste: the minus, the second point and the x are each
    // dropped, while the 3 after that point still joins the number. So the result is 1.23, where
    // pasting "1.2.3" gives 1.2.
    type(page->kpField(), "-1.2.3x");
    EXPECT_EQ(page->kpField()->text(), "1.23");

    LogCapture log;
    // The three gains are taken together or not at all. Kp and Ki are valid here, but an empty Kd,
    // and then a lone point that the field lets stand, keep all three from being sent. Each
    // attempt is logged once.
    type(page->kpField(), "2");
    type(page->kiField(), "0.05");
    type(page->kdField(), "");
    QTest::mouseClick(page->setPidButton(), Qt::LeftButton);
    type(page->kdField(), ".");
    QTest::mouseClick(page->setPidButton(), Qt::LeftButton);
    EXPECT_EQ(log.count("Invalid PID parameter"), 2);
    EXPECT_EQ(sent(), Commands{});

    // A whole number gains a decimal place on its way out, 2 becoming RKP2.0, and a very small one
    // takes the exponent form, 0.0000001 becoming RKD1e-7. The field would not let the user type
    // an exponent, but it does show one when a page is opened on a stored value like this.
    type(page->kdField(), "0.0000001");
    QTest::mouseClick(page->setPidButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"RKP2.0", "RKI0.05", "RKD1e-7"}));
    EXPECT_EQ(gen2Of(model, board.path()).flowControl().kd, 1e-7);

    // A page opened again shows the stored gains in the same form.
    Gen2FlowPage again(model);
    EXPECT_EQ(again.kpField()->text(), "2.0");
    EXPECT_EQ(again.kdField()->text(), "1e-7");
}

TEST_F(Gen2FlowPageTest, TheSwitchStartsAndStopsTheControl) {
    // Each click reverses the switch: RR starts the control and RP stops it. After three clicks it
    // is running, and the second page must show that from the model alone.
    QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);
    QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);
    QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"RR", "RP", "RR"}));
    Gen2FlowPage again(model);
    EXPECT_TRUE(again.activateSwitch()->isChecked());
}

TEST_F(Gen2FlowPageTest, AControlSwitchedElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);
    ASSERT_EQ(sent(), (Commands{"RR"}));
    Gen2Board& gen2 = gen2Of(model, board.path());
    // The control is running at the start, and the cases then alternate: off, on, off, on. Each
    // one therefore has a real change to show, which only works if every case leaves the switch as
    // it found it after its change.
    const testing::ChangeFromElsewhere cases[] = {
        {"alarm", CommandSource::alarm, [&] { switchToSafeState(boardOf(model, board.path())); },
         false},
        {"remote", CommandSource::remote, [&] { gen2.switchFlowControl(true); }, true},
        {"protocol", CommandSource::protocol, [&] { gen2.switchFlowControl(false); }, false},
        {"session", CommandSource::session, [&] { gen2.switchFlowControl(true); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.who);
        {
            // The scope marks the change as coming from elsewhere and ends before the clicks
            // below, which are the user's own.
            const CommandSourceScope source(c.source);
            c.act();
        }
        ASSERT_TRUE(waitUntil([&] { return page->activateSwitch()->isChecked() == c.on; }));
        // Drops the command of the change itself, so the next check sees only what the click
        // sends.
        sent();
        QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);
        // The click must reverse the state shown now, not the one this page last sent. After the
        // alarm the switch shows off, so the click sends RR, and the second click sends RP.
        EXPECT_EQ(sent(), (Commands{c.on ? "RP" : "RR"}));
        QTest::mouseClick(page->activateSwitch(), Qt::LeftButton);  // back as the case left it
        EXPECT_EQ(sent(), (Commands{c.on ? "RR" : "RP"}));
    }
}

TEST_F(Gen2FlowPageTest, MonitoringShowsTheNewestValuesInTheirForms) {
    EXPECT_EQ(page->flowText(), "N/A");
    EXPECT_EQ(page->pressureText(), "N/A");
    EXPECT_EQ(page->gasText(), "N/A");
    reading(Gen2Sensor::liquidFlow, 3.14159);
    reading(Gen2Sensor::pressure, 12.5);
    reading(Gen2Sensor::gasFlow, 7);
    // Gas flow is the last of the three readings, so its text is the one waited for.
    ASSERT_TRUE(waitUntil([&] { return page->gasText() != "N/A"; }));
    EXPECT_EQ(page->flowText(), "3.14 µl/min");
    // Pressure is shown as a whole number, 12.5 becoming 13, while both flows keep two decimals.
    EXPECT_EQ(page->pressureText(), "13 mbar");
    EXPECT_EQ(page->gasText(), "7.00 sccm");
}

TEST_F(Gen2FlowPageTest, TheGraphSamplesEverySecondAndKeepsTheLastSixtyPoints) {
    // Three sampling times pass without data. They must add no points, and the message stays in
    // place of the graph.
    time.clock.advance(Millis{3000});
    EXPECT_FALSE(page->showsGraph());
    EXPECT_EQ(page->graphMessage(), "Waiting for sensor data...");
    EXPECT_TRUE(page->flowReadings().empty());

    reading(Gen2Sensor::pressure, 20);
    time.clock.advance(Millis{1000});
    ASSERT_EQ(page->pressureReadings().size(), 1U);
    EXPECT_TRUE(page->showsGraph());
    EXPECT_TRUE(page->flowReadings().empty());  // a sensor without data adds nothing
    // A point carries the time it was sampled, here one second after the reading itself arrived.
    EXPECT_EQ(page->pressureReadings().front().timestamp(), time.clock.now());
    EXPECT_EQ(page->pressureReadings().front().value(), 20);

    reading(Gen2Sensor::liquidFlow, 1.5);
    // Pressure already has one point, so 70 more seconds make 71 for it and 70 for the flow. Both
    // are cut to the newest 60.
    for (int i = 0; i < 70; ++i) {
        time.clock.advance(Millis{1000});
    }
    EXPECT_EQ(page->pressureReadings().size(), 60U);
    EXPECT_EQ(page->flowReadings().size(), 60U);
    // Sixty points one second apart span 59 seconds.
    EXPECT_EQ(
        page->pressureReadings().back().timestamp() - page->pressureReadings().front().timestamp(),
        std::chrono::seconds(59));
    EXPECT_EQ(page->pressureReadings().back().timestamp(), time.clock.now());
    // A quiet sensor keeps adding its last value.
    EXPECT_EQ(page->flowReadings().back().value(), 1.5);
    LiveChart* chart = page->chart();
    const ChartDrawing drawing(*chart);
    EXPECT_EQ(drawing.pointCount(Gen2FlowPage::kFlowKey), 60);
    EXPECT_EQ(drawing.pointCount(Gen2FlowPage::kPressureKey), 60);

    // The shared chart: a pane per unit, a legend naming each series with its unit, clock time.
    EXPECT_EQ(drawing.paneTitles(), (QStringList{"µl/min", "mbar"}));
    EXPECT_EQ(drawing.legendEntry(Gen2FlowPage::kFlowKey)->text(), "Flowrate");
    EXPECT_EQ(chart->timeAxisMode(), TimeAxisMode::clock);
    page->resize(1000, 700);
    page->show();
    // Tick labels are worked out during a replot for the plot's current size, so the window is
    // shown at its new size and then replotted before they are read.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    chart->plot()->replot();
    const QStringList times = drawing.timeTickLabels();
    ASSERT_GE(times.size(), 2);
    for (const QString& label : times) {
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(label).hasMatch())
            << label.toStdString();
    }
    EXPECT_EQ(drawing.targetLine(Gen2FlowPage::kFlowKey), nullptr) << "no target while off";

    // Running, the target is a line on the series it is the target of.
    page->onFlowControlTypeChanged(ControlType::lowFlow);
    page->onTargetFlowRateChanged(QStringLiteral("40"));
    page->onDosingToggle(true);
    time.clock.advance(Millis{1000});
    QCPItemStraightLine* target = drawing.targetLine(Gen2FlowPage::kFlowKey);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->point1->coords().y(), 40.0);
    // Clipping to the flow's own pane keeps the line out of the mbar pane, where 40 would mean
    // something else.
    EXPECT_EQ(target->clipAxisRect(), drawing.paneOf(Gen2FlowPage::kFlowKey));
    EXPECT_EQ(drawing.targetLine(Gen2FlowPage::kPressureKey), nullptr);
}

// ---- With the simulator's board -------------------------------------------------------------

class FlowControlSimTest : public ::testing::Test {
  protected:
    // Starts the simulator's board and waits up to 15 s until its driver list is known. Returns an
    // empty string on failure, so a test must check the result before using the port.
    QString open(SimProcess& sim) {
        const auto boards = sim.boards(1);
        if (boards.isEmpty()) {
            return {};
        }
        const QString port = boards.first().port;
        PendingInit::start(model, port);
        const bool identified = waitUntil(
            [&] {
                const DeviceInfo* info = model.deviceInfoFor(port);
                return info != nullptr && info->components.has_value();
            },
            15000);
        return identified ? port : QString();
    }
    // Commands the board received from index `from` on, once `last` has arrived.
    static QStringList receivedUpTo(const SimProcess& sim, const QString& port, qsizetype from,
                                    const QString& last) {
        // The result of the wait is not used: after a timeout the commands received so far are
        // returned, and the caller's comparison shows what is missing.
        waitUntil([&] { return sim.commandsOf(port).mid(from).contains(last); });
        return sim.commandsOf(port).mid(from);
    }
    DeviceModel model;
};

TEST_F(FlowControlSimTest, TheBoardReceivesTypeGainsAndTargetInTheirForms) {
    SimProcess sim({"--seed", "1", "--board", "gen2:4HD"});
    const QString port = open(sim);
    ASSERT_FALSE(port.isEmpty());
    model.setSelectedPort(port);
    // The sensor is switched on beforehand, so the page has no need to start it and RSLF is the
    // only command expected after the mark.
    gen2Of(model, port).switchSensor(Gen2Sensor::liquidFlow, true);
    ASSERT_TRUE(waitUntil([&] { return sim.commandsOf(port).contains("DFON"); }));
    auto page = std::make_unique<Gen2FlowPage>(model);
    page->show();

    // Everything up to this index came before the step under test. The mark is taken again ahead
    // of each step.
    qsizetype mark = sim.commandsOf(port).size();
    choose(*page, "Low Flow Control");
    EXPECT_EQ(receivedUpTo(sim, port, mark, "RSLF"), QStringList{"RSLF"});
    EXPECT_EQ(gen2Of(model, port).flowControl().reservedSlots, QSet<int>{4});

    mark = sim.commandsOf(port).size();
    type(page->kpField(), "2");
    type(page->kiField(), "0.05");
    type(page->kdField(), "0");
    QTest::mouseClick(page->setPidButton(), Qt::LeftButton);
    EXPECT_EQ(receivedUpTo(sim, port, mark, "RKD0.0"),
              (QStringList{"RKP2.0", "RKI0.05", "RKD0.0"}));

    mark = sim.commandsOf(port).size();
    // Zero is a valid target: it is sent as RT0 and stored.
    type(page->targetField(), "0");
    QTest::keyClick(page->targetField(), Qt::Key_Return);
    EXPECT_EQ(receivedUpTo(sim, port, mark, "RT0"), QStringList{"RT0"});
    EXPECT_EQ(gen2Of(model, port).flowControl().target, 0);

    page = std::make_unique<Gen2FlowPage>(model);
    // A stored target of 0 shows as 1000, like on a board never set, whereas the type and the
    // gains come back as they were stored.
    EXPECT_EQ(page->targetField()->text(), "1000");
    EXPECT_EQ(page->typeChoice()->currentText(), "Low Flow Control");
    EXPECT_EQ(page->kiField()->text(), "0.05");
}

}  // namespace
}  // namespace pravik::ui
