/*
 * Exercises the page that mirrors a generation-2 board's pump drivers, its sliders, fields,
 * switches, signal shapes and veils. Actions on a control are followed through the model to the
 * commands on the wire, and changes made in the model are followed back to the page. The rule
 * behind much of it is that an amplitude is always stored but only sent while its channel runs,
 * whereas a frequency is sent regardless. The first part uses a pseudo-terminal and virtual time,
 * which the throttling tests need; the second runs simulated boards with different drivers in real
 * time.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/command_source.h"
#include "board/safe_state.h"
#include "model/device_model.h"
#include "pages/gen2_pumps/gen2_pump_page.h"
#include "pages/gen2_pumps/slider_control.h"
#include "support/connected_model.h"
#include "support/log_capture.h"
#include "support/pty_board.h"
#include "support/sim_process.h"
#include "support/ui_input.h"
#include "widgets/signal_shape_choice.h"
#include "widgets/slider_field.h"
#include "widgets/toggle_switch.h"
#include "widgets/veil.h"

namespace pravik::ui {
namespace {

using testing::boardOf;
using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::LogCapture;
using testing::PendingInit;
using testing::PtyBoard;
using testing::SimProcess;
using testing::submit;
using testing::waitUntil;
using Commands = std::vector<std::string>;
using Panel = Gen2PumpPage::Panel;

// The twin on a generation-2 board played through a pseudo-terminal, on virtual time.
class TwinTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Gives the board its driver list. Tests call this before opening a page, so the page is built
    // for known drivers. A failed check only leaves this helper, not the test.
    void identify(const QByteArray& drivers) {
        identifyGen2(board, drivers);
        ASSERT_TRUE(model.deviceInfoFor(board.path())->components.has_value());
    }
    Commands sent() { return newCommands(board); }
    // Each call builds a new page on the same model and board, so a second one shows what was
    // stored rather than what the first page held.
    std::unique_ptr<Gen2PumpPage> openTwin() {
        auto twin = std::make_unique<Gen2PumpPage>(model, board.path());
        twin->resize(1100, 800);
        twin->show();
        return twin;
    }

    PtyBoard board;
};

TEST_F(TwinTest, AmplitudesOfStoppedChannelsAreStoredAndGoOutWhenTheChannelIsSwitchedOn) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* ch1 = twin->control("Amplitude CH1");
    ASSERT_NE(ch1, nullptr);
    EXPECT_FALSE(ch1->slider()->property("active").toBool());

    // The channel is off, so 64.5 is stored unrounded and nothing is sent, even on release.
    ch1->onSliderChange(64.5);
    ch1->onSliderRelease(64.5);
    EXPECT_EQ(ch1->fieldText(), "65");  // rounded for the eye, cut for the board
    EXPECT_EQ(gen2Of(model, board.path()).amplitude(0), 64.5);
    EXPECT_EQ(sent(), Commands{});

    QTest::mouseClick(ch1->switchButton(), Qt::LeftButton);
    EXPECT_TRUE(ch1->slider()->property("active").toBool());
    EXPECT_TRUE(gen2Of(model, board.path()).pumpOn(0));
    // There is no separate command for switching on: sending the amplitude starts the channel. The
    // model counts channels from 0 and the commands from 1, so pump 0 is P1.
    EXPECT_EQ(sent(), Commands{"P1V64"});
    // The channel runs now, so the new amplitude goes out as soon as it is entered.
    submit(ch1->field(), "100");
    QTest::mouseClick(ch1->switchButton(), Qt::LeftButton);
    EXPECT_EQ(sent(), (Commands{"P1V100", "P1OFF"}));

    // A frequency goes out whatever the switches show.
    submit(twin->control("Frequency")->field(), "1000");
    EXPECT_EQ(twin->control("Frequency")->fieldText(), "800");
    EXPECT_EQ(gen2Of(model, board.path()).frequency(0), 800);
    EXPECT_EQ(sent(), Commands{"F0=800"});
}

// What an alarm, a protocol or a remote client tells the board shows on the open page before the
// next frame, and the switch's next click means what it shows.
TEST_F(TwinTest, AChangeMadeElsewhereShowsAtOnceAndTheNextClickSendsWhatItShows) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* ch2 = twin->control("Amplitude CH2");
    ASSERT_NE(ch2, nullptr);
    Gen2Board& gen2 = gen2Of(model, board.path());
    // Starts the channel, so that the alarm, the first case, has something to switch off.
    QTest::mouseClick(ch2->switchButton(), Qt::LeftButton);
    sent();
    struct Case {
        const char* who;
        CommandSource source;
        std::function<void()> act;
        bool on;
        const char* amplitude;
    };
    // The cases build on each other. The alarm stops the channel at its amplitude of 250, the
    // protocol sets 120 and starts it, and the remote client stops it again while the 120 stays.
    const Case cases[] = {
        {"alarm", CommandSource::alarm, [&] { switchToSafeState(boardOf(model, board.path())); },
         false, "250"},
        {"protocol", CommandSource::protocol,
         [&] {
             gen2.setPumpAmplitude(1, 120.0);
             gen2.switchPump(1, true);
         },
         true, "120"},
        {"remote", CommandSource::remote, [&] { gen2.switchPump(1, false); }, false, "120"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Lets the pause between commands run out, so the command of this change is not held back
        // and mistaken for a later one.
        time.clock.advance(Board::kCommandPause);
        {
            const CommandSourceScope source(c.source);
            c.act();
        }
        ASSERT_TRUE(waitUntil([&] { return ch2->switchButton()->isChecked() == c.on; }, 1000));
        EXPECT_EQ(ch2->isChannelActive(), c.on);
        // In words too, as the generation-3 pumps say it.
        EXPECT_EQ(ch2->statusLabel()->text(), c.on ? "RUNNING" : "STOPPED");
        EXPECT_EQ(ch2->fieldText(), c.amplitude);
        // Discards the command of the change; the pause after it lets the click's command leave at
        // once.
        sent();
        time.clock.advance(Board::kCommandPause);
        QTest::mouseClick(ch2->switchButton(), Qt::LeftButton);
        // A running channel is switched off by the click, and a stopped one is started with the
        // amplitude on show, P2V250 after the alarm and P2V120 after the remote client. The
        // std::string is needed because two character pointers cannot be added.
        EXPECT_EQ(sent(), Commands{c.on ? "P2OFF" : std::string("P2V") + c.amplitude});
        QTest::mouseClick(ch2->switchButton(), Qt::LeftButton);  // back as the case left it
        sent();
    }
}

TEST_F(TwinTest, ADragStoresAndSendsTheValueThatStartedEachThrottleAndTheLastOnRelease) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* f = twin->control("Frequency CH6");
    ASSERT_NE(f, nullptr);
    // The first move opens a throttle of 100 ms and fixes the value it will send. The move to 120
    // falls inside it and is passed over, so F2=100 goes out when the time is up.
    f->onSliderChange(100);
    f->onSliderChange(120);
    EXPECT_EQ(sent(), Commands{});
    EXPECT_EQ(gen2Of(model, board.path()).frequency(2), 100.0);  // the default, not yet stored
    time.clock.advance(Millis{99});
    EXPECT_EQ(sent(), Commands{});
    time.clock.advance(Millis{1});
    EXPECT_EQ(sent(), Commands{"F2=100"});
    // Opens a second throttle with 150. The release cancels it and sends its own 151 straight
    // away, so 150 never reaches the board and nothing follows in the next 200 ms.
    f->onSliderChange(150);
    f->onSliderRelease(151);
    EXPECT_FALSE(f->isThrottling());
    time.clock.advance(Millis{200});
    EXPECT_EQ(sent(), Commands{"F2=151"});
    EXPECT_EQ(gen2Of(model, board.path()).frequency(2), 151.0);
}

TEST_F(TwinTest, AFieldEntryOvertakesAThrottledMove) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* f = twin->control("Frequency CH6");
    ASSERT_NE(f, nullptr);
    // The throttle holds 100 when 180 is entered. The entry must cancel it, or the older value
    // would go out later and overwrite the newer one.
    f->onSliderChange(100);
    f->onTextFieldSubmitted("180");
    time.clock.advance(Millis{200});
    EXPECT_EQ(sent(), Commands{"F2=180"});
    EXPECT_EQ(gen2Of(model, board.path()).frequency(2), 180.0);
}

TEST_F(TwinTest, FieldEntriesThatAreNoNumbersAreLoggedAndUndone) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* ch6 = twin->control("Amplitude CH6");
    LogCapture log;
    // The text is refused as a whole: the leading 12 is not taken, and the field returns to 250.
    submit(ch6->field(), "12a");
    EXPECT_TRUE(log.contains("Invalid input for Amplitude CH6: \"12a\""));
    EXPECT_EQ(ch6->fieldText(), "250");
    submit(ch6->field(), "10");  // clamped to the zx-Driver's 80 V, stored, not sent while off
    EXPECT_EQ(ch6->fieldText(), "80");
    EXPECT_EQ(gen2Of(model, board.path()).amplitude(5), 80.0);
    EXPECT_EQ(sent(), Commands{});
}

TEST_F(TwinTest, SignalShapesAreOfferedWhereTheDriverHasThemAndSentPerGroup) {
    identify("4HD");
    auto twin = openTwin();
    ASSERT_NE(twin->control("Frequency CH5")->shapeChoice(), nullptr);
    EXPECT_EQ(twin->control("Frequency CH6")->shapeChoice(), nullptr);
    EXPECT_EQ(twin->control("Amplitude CH1")->shapeChoice(), nullptr);
    LogCapture log;
    SignalShapeChoice* shape = twin->control("Frequency CH5")->shapeChoice();
    // Setting the index does not emit activated(), so the signal a user's choice would give is
    // sent by hand.
    shape->setCurrentIndex(3);
    emit shape->activated(3);
    // The 1 is CH5's frequency group and the 3 is the index of the chosen shape, the rectangle.
    EXPECT_EQ(sent(), Commands{"CS1=3"});
    EXPECT_EQ(gen2Of(model, board.path()).signalShape(1), SignalShape::rect);
    EXPECT_TRUE(log.contains("Signal shape updated: 3"));

    // A control created later starts from what was stored.
    auto again = openTwin();
    EXPECT_EQ(again->control("Frequency CH5")->shapeChoice()->currentText(), "Rect.");
}

TEST_F(TwinTest, AStoredValueOutsideAMinidriversRangeIsShownAsItIs) {
    identify("4LD");
    // A Minidriver's amplitude ends at 150, so 250 lies outside its range. The field and the
    // current value keep the stored number while the slider rests at its end. Opening the page
    // must not change the setting.
    gen2Of(model, board.path()).storeAmplitude(4, 250);
    auto twin = openTwin();
    SliderControl* ch5 = twin->control("Amplitude CH5");
    EXPECT_EQ(ch5->fieldText(), "250");
    EXPECT_EQ(ch5->currentValue(), 250.0);
    EXPECT_EQ(ch5->slider()->value(), ch5->slider()->maximum());
}

TEST_F(TwinTest, ReservedSlotsVeilTheirPanelsAtOnceAndFreeThemAgain) {
    identify("4HD");
    auto twin = openTwin();
    SliderControl* ch5 = twin->control("Frequency CH5");
    // A flow control on the liquid flow sensor takes channel 5's driver.
    gen2Of(model, board.path()).chooseFlowControlType(ControlType::lowFlow);
    // The slot is reserved only when the type goes out, so no veil can be expected before this
    // delay has passed.
    time.clock.advance(Gen2Board::kFlowControlTypeDelay);
    ASSERT_TRUE(waitUntil([&] { return !twin->veilMessage(Panel::channel5).isEmpty(); }));
    EXPECT_EQ(twin->veilMessage(Panel::channel5), "zx-Max- or zx-Minidriver in use");
    EXPECT_FALSE(twin->panel(Panel::channel5)->isEnabled());
    // The sliders under the veil are the same ones: their values survive.
    EXPECT_EQ(twin->control("Frequency CH5"), ch5);
    // Choosing no type has no delay, so the slot is freed without advancing the clock.
    gen2Of(model, board.path()).chooseFlowControlType(ControlType::none);
    ASSERT_TRUE(waitUntil([&] { return twin->veilMessage(Panel::channel5).isEmpty(); }));
    EXPECT_TRUE(twin->panel(Panel::channel5)->isEnabled());
}

// ---- With the simulator's boards ----------------------------------------------------------

class TwinSimTest : public ::testing::Test {
  protected:
    // Opens each board and waits until its driver list is known.
    QStringList open(SimProcess& sim, int n) {
        QStringList ports;
        for (const auto& b : sim.boards(n)) {
            PendingInit::start(model, b.port);
            ports << b.port;
        }
        const bool identified = waitUntil(
            [&] {
                return std::all_of(ports.begin(), ports.end(), [&](const QString& port) {
                    const DeviceInfo* info = model.deviceInfoFor(port);
                    return info != nullptr && info->components.has_value();
                });
            },
            15000);
        return identified && ports.size() == n ? ports : QStringList{};
    }
    // True once every wanted command has arrived, in whatever order. Tests that care about the
    // order compare positions themselves.
    static bool received(const SimProcess& sim, const QString& port, const QStringList& wanted) {
        return waitUntil([&] {
            const QStringList got = sim.commandsOf(port);
            return std::all_of(wanted.begin(), wanted.end(),
                               [&](const QString& c) { return got.contains(c); });
        });
    }
    DeviceModel model;
};

struct PanelExpectation {
    QString title;
    QString veil;  // empty: usable
};

struct TwinExpectation {
    PanelExpectation maxdriver4;
    PanelExpectation channel5;
    PanelExpectation zxDriver;
    // Frequency CH5: min, max, step, and whether it offers the signal shape; Amplitude CH5 max.
    double f5Min, f5Max, f5Step;
    bool f5Shape;
    double a5Max;
};

TEST_F(TwinSimTest, PanelsTitlesRangesAndVeilsFollowTheReportedDrivers) {
    SimProcess sim(
        {"--seed", "1", "--board", "gen2:4HD", "--board", "gen2:4LD", "--board", "gen2:D"});
    const QStringList ports = open(sim, 3);
    ASSERT_EQ(ports.size(), 3);
    // In the drivers' codes, 4 is the zx-Maxdriver4, H the zx-Maxdriver, L the zx-Minidriver and D
    // the zx-Driver. The third board has only D, so two panels are veiled, yet channel 5 still
    // carries the title and ranges of a zx-Maxdriver, the same 50 to 800 and 250 as on the first
    // board.
    const TwinExpectation expected[] = {
        {{"zx-Maxdriver4 Control", ""},
         {"zx-Maxdriver", ""},
         {"zx-Driver Control", ""},
         50,
         800,
         1,
         true,
         250},
        {{"zx-Maxdriver4 Control", ""},
         {"zx-Minidriver", ""},
         {"zx-Driver Control", ""},
         8,
         800,
         8,
         false,
         150},
        {{"zx-Maxdriver4 Control", "zx-Maxdriver4 not available"},
         {"zx-Maxdriver", "zx-Max- or zx-Minidriver not available"},
         {"zx-Driver Control", ""},
         50,
         800,
         1,
         true,
         250},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(ports[i].toStdString());
        model.setSelectedPort(ports[i]);
        // A new page for each board, since panels and ranges depend on the drivers that board
        // reported.
        Gen2PumpPage twin(model, ports[i]);
        const TwinExpectation& e = expected[i];
        const std::pair<Panel, PanelExpectation> panels[] = {{Panel::maxdriver4, e.maxdriver4},
                                                             {Panel::channel5, e.channel5},
                                                             {Panel::zxDriver, e.zxDriver}};
        for (const auto& [which, panel] : panels) {
            EXPECT_EQ(twin.panelTitle(which), panel.title);
            EXPECT_EQ(twin.veilMessage(which), panel.veil);
        }
        const SliderControl* f5 = twin.control("Frequency CH5");
        EXPECT_EQ(f5->spec().minimum, e.f5Min);
        EXPECT_EQ(f5->spec().maximum, e.f5Max);
        EXPECT_EQ(f5->spec().step, e.f5Step);
        EXPECT_EQ(f5->shapeChoice() != nullptr, e.f5Shape);
        EXPECT_EQ(twin.control("Amplitude CH5")->spec().maximum, e.a5Max);
    }

    // Flow control holding slot 5 of a board with a zx-Driver.
    model.setSelectedPort(ports[0]);
    Gen2PumpPage twin(model, ports[0]);
    // Time is real here, so the wait below covers the delay before the type goes out and takes the
    // slot.
    gen2Of(model, ports[0]).chooseFlowControlType(ControlType::highFlow);
    ASSERT_TRUE(waitUntil([&] { return !twin.veilMessage(Panel::zxDriver).isEmpty(); }));
    EXPECT_EQ(twin.veilMessage(Panel::zxDriver), "zx-Driver in use");
    // Disabling the panel disables the controls inside it.
    EXPECT_FALSE(twin.control("Amplitude CH6")->isEnabled());
}

TEST_F(TwinSimTest, TheBoardReceivesAmplitudesOnlyWhileItsChannelRunsAndFrequenciesAlways) {
    SimProcess sim({"--seed", "1", "--board", "gen2:4HD"});
    const QStringList ports = open(sim, 1);
    ASSERT_EQ(ports.size(), 1);
    const QString port = ports.first();
    model.setSelectedPort(port);
    Gen2PumpPage twin(model, port);
    twin.show();

    SliderControl* ch2 = twin.control("Amplitude CH2");
    ch2->onSliderChange(ch2->valueAt(15));  // 120 V
    ch2->onSliderRelease(ch2->valueAt(15));
    // The channel is still off, but a frequency does not depend on that and is sent.
    twin.control("Frequency")->onSliderRelease(400);
    ASSERT_TRUE(received(sim, port, {"F0=400"})) << sim.commandsOf(port).join(", ").toStdString();
    // The amplitude was released before the frequency, so had it been sent, it would have arrived
    // ahead of F0=400. That makes its absence at this point meaningful.
    EXPECT_FALSE(sim.commandsOf(port).contains("P2V120"));

    QTest::mouseClick(ch2->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(received(sim, port, {"P2V120"}));
    QTest::mouseClick(ch2->switchButton(), Qt::LeftButton);
    ASSERT_TRUE(received(sim, port, {"P2OFF"}));
    const QStringList got = sim.commandsOf(port);
    // The amplitude set first arrives after the frequency, because it was held until the channel
    // was switched on.
    EXPECT_LT(got.indexOf("F0=400"), got.indexOf("P2V120"));
    EXPECT_LT(got.indexOf("P2V120"), got.indexOf("P2OFF"));
}

}  // namespace
}  // namespace pravik::ui
