/*
 * Drives the sensors page with simulated mouse clicks and key presses and checks three results:
 * the commands that reach the fake boards, the state kept in the model, and what the page and its
 * chart show. Readings are put straight into the model, so a test picks each value, and refreshNow
 * brings the page up to date before the checks that depend on them. Time moves when a test
 * advances the clock of its fixture. The arrangement of the page lives in a memory shared by the
 * pages of one test, and the later tests use that to compare one visit with the next.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <qcustomplot.h>

#include <memory>
#include <string>
#include <vector>

#include "logging/csv_logger.h"
#include "main_window.h"
#include "model/device_model.h"
#include "pages/sensors/sensor_controls.h"
#include "pages/sensors/sensors_page.h"
#include "pages/settings/settings_page.h"
#include "platform/preferences.h"
#include "support/connected_model.h"
#include "support/pty_board.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/section_shell.h"

namespace pravik::ui {
namespace {

using testing::ConnectedModelFixture;
using testing::gen2Of;
using testing::gen3Of;
using testing::PtyBoard;
using Commands = std::vector<std::string>;

// Base board with flow and pressure; sc1 with an empty slot at 2 and a driven channel without
// sensors at 4; se1 with a sensor channel and an empty one.
const QStringList kInventory{"OK: EXTs=2", "Base: Drivers=L|H, Sensors=V|p",
                             "SC1 Drivers=L|n|D|H, Sensors=V|n|p|n", "SE1 Sensors=V,p|n",
                             "OK: END"};

// Joins the GoogleTest fixture with the one that supplies the model and the clock. Tests call the
// short helpers below and build pages as locals, so a page is gone before the model and the memory
// it points to.
class SensorsPageTest : public ::testing::Test, public ConnectedModelFixture {
  protected:
    // Passes an empty second argument for the tests, none of which needs another one. The helper
    // hides the base's function of the same name, hence the qualified call.
    void identifyGen2(PtyBoard& on) { ConnectedModelFixture::identifyGen2(on, {}); }
    void identifyGen3(PtyBoard& on, const QStringList& inventory = kInventory) {
        // The qualified name is essential: called with the same two arguments, the plain name
        // would find this helper again and recurse without end.
        ConnectedModelFixture::identifyGen3(on, inventory);
    }
    // Gives what the board received since the previous call, so each call also clears the way for
    // the next comparison. A test that skips a check finds the earlier commands in its next one.
    Commands sent(PtyBoard& on) { return newCommands(on); }
    std::unique_ptr<SensorsPage> openPage() {
        // The memory the shell would hand every page, so a second page finds what the first kept.
        auto page = std::make_unique<SensorsPage>(model, PageServices{.sensorsMemory = &memory});
        // A fixed size makes the layout repeatable for the tests that compare positions. The page
        // is shown because mouse events and visibility checks need a shown widget.
        page->resize(1100, 900);
        page->show();
        return page;
    }
    // Stamps the value with the current clock and stores it in the model without going through the
    // board. Readings made without advancing the clock in between may carry the same time.
    void reading(const QString& port, Gen2Sensor sensor, double value) {
        gen2Of(model, port).addReading(sensor, TimeSeriesReading(Clock::instance().now(), value));
    }
    // The prefix is the location in the form commands use: "SC13" is channel 3 of the first scale
    // extension, and an empty prefix is the base board.
    void gen3Reading(const QString& port, const QString& prefix, SensorType sensor, double value) {
        gen3Of(model, port)
            .addReading(Location(prefix), sensor,
                        TimeSeriesReading(Clock::instance().now(), value));
    }

    // Outlives the pages of a test, which hold only its address. Each test gets a fresh fixture
    // and so starts with nothing remembered.
    SensorsPageMemory memory;
    PtyBoard first;
    PtyBoard second;
};

// With no board identified, the list and the chart must both explain why they are empty, and no
// chip may appear, since chips stand for kinds of sensor that are present.
TEST_F(SensorsPageTest, WithoutBoardsThePageSaysSoEverywhere) {
    auto page = openPage();
    EXPECT_EQ(page->boardListTexts(), QStringList{"No devices connected."});
    EXPECT_TRUE(page->typeChips().isEmpty());
    EXPECT_EQ(ChartDrawing(*page->chart()).message(), "No devices connected.");
}

TEST_F(SensorsPageTest, AGenerationTwoSensorStreamsChartsAndForgetsItsReadings) {
    identifyGen2(first);
    const QString port = first.path();
    auto page = openPage();
    EXPECT_EQ(ChartDrawing(*page->chart()).message(), "Select a sensor below to plot it here");
    // The row does not exist while its section is collapsed, so the lookup gives null. Tests
    // therefore toggle the section first and fetch the row afterwards.
    EXPECT_EQ(page->v2Sensor(port, "LiquidFlowRate"), nullptr) << "collapsed at first";

    page->toggleBoard(port, "v2sensors");
    SeriesCheck* flow = page->v2Sensor(port, "LiquidFlowRate");
    ASSERT_NE(flow, nullptr);
    QTest::mouseClick(flow, Qt::LeftButton);
    EXPECT_EQ(sent(first), Commands{"DFON"});
    EXPECT_EQ(flow->valueText(), "N/A µl/min");
    EXPECT_EQ(ChartDrawing(*page->chart()).message(), "Select a sensor below to plot it here")
        << "a ticked sensor without readings is not drawn";

    // Only now is there something to draw. The series key is port, location and sensor joined by
    // bars; a generation-2 sensor has no location, which leaves two bars in a row.
    reading(port, Gen2Sensor::liquidFlow, 12.5);
    page->refreshNow();
    EXPECT_EQ(flow->valueText(), "12.50 µl/min");
    EXPECT_EQ(page->chart()->seriesKeys(), QStringList{port + "||LiquidFlowRate"});
    EXPECT_EQ(flow->seriesColor(), QColor::fromRgba(SensorsPage::kPalette[0]));

    QTest::mouseClick(page->v2Sensor(port, "VOC"), Qt::LeftButton);
    reading(port, Gen2Sensor::voc, 0.4);
    page->refreshNow();
    // This sensor shows no unit, but the blank between value and unit remains, so the expected
    // text ends in a space.
    EXPECT_EQ(page->v2Sensor(port, "VOC")->valueText(), "0.40 ") << "the blank stays";

    QTest::mouseClick(flow, Qt::LeftButton);
    // The board was last asked after the first tick, so two clicks are reported here: ticking VOC
    // and then unticking the flow sensor.
    EXPECT_EQ(sent(first), (Commands{"DVOCON", "DFOFF"}));
    EXPECT_EQ(flow->valueText(), "");
    QTest::mouseClick(flow, Qt::LeftButton);
    EXPECT_EQ(flow->valueText(), "N/A µl/min") << "unticking forgot the readings";
    // The colour was given to the series key at its first use. Unticking drops the readings but
    // not that assignment, so the series returns in the first palette colour although VOC was
    // ticked meanwhile.
    EXPECT_EQ(flow->seriesColor(), QColor::fromRgba(SensorsPage::kPalette[0]))
        << "a series keeps its colour for the life of the page";
}

// Checks how the inventory turns into sections, rows and chips, including the slots marked n,
// which have no sensor of their own to show.
TEST_F(SensorsPageTest, GenerationThreeSectionsFollowTheInventory) {
    identifyGen3(first);
    const QString port = first.path();
    auto page = openPage();
    for (const char* id : {"base", "sc1", "se1"}) {
        ASSERT_NE(page->section(port, id), nullptr) << id;
        // Sections start collapsed, and the list texts compared below include the rows, so all
        // three have to be opened first.
        page->toggleBoard(port, id);
    }
    EXPECT_EQ(page->section(port, "base")->title(), "Cirrex Base");
    // The empty slot 2 is skipped but channel 3 keeps its number; the driven channel 4 without
    // sensors shows no row; every sense channel carries its analog input. Each channel's caption
    // is its location as scripts take it.
    const QStringList expected{"Cirrex",
                               port,
                               "Cirrex Base",
                               "Cirrex Base",
                               "Flow [ ]",
                               "Pressure [ ]",
                               "location \"\"",
                               "Scale Extension  1",
                               "Ch1",
                               "Flow [ ]",
                               "SC11",
                               "Ch3",
                               "Pressure [ ]",
                               "SC13",
                               "Sense Extension  1",
                               "Ch1",
                               "Flow [ ]",
                               "Pressure [ ]",
                               "Analog [ ]",
                               "SE11",
                               "Ch2",
                               "Analog [ ]",
                               "SE12"};
    EXPECT_EQ(page->boardListTexts(), expected);
    EXPECT_NE(page->gen3Sensor(port, "SC13", "Pressure"), nullptr);
    // Slot 2 of the scale extension is empty. A lookup that found something here would mean the
    // channels had been renumbered to close the gap.
    EXPECT_EQ(page->gen3Sensor(port, "SC12", "Pressure"), nullptr);
    std::vector<QString> chips;
    for (QPushButton* chip : page->typeChips()) {
        chips.push_back(chip->text());
    }
    // Each kind has one chip however many channels carry it: pressure sits on the base board, on
    // SC13 and on SE11, yet appears once.
    EXPECT_EQ(chips, (std::vector<QString>{"Flow", "Pressure", "Analog"}));
}

// A user ticks one sensor after the other without moving the mouse more than to the next box:
// nothing may move under the pointer, so each click at a box's first place ticks that box.
TEST_F(SensorsPageTest, EachSensorsBoxStaysWhereItWasWhileTheOthersAreTicked) {
    // Boards of both generations are open together, so ticking a row in one section would also
    // reveal a shift in the other.
    identifyGen2(second);
    identifyGen3(first);
    auto page = openPage();
    page->toggleBoard(first.path(), "se1");
    page->toggleBoard(second.path(), "v2sensors");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->refreshNow();
    QApplication::processEvents();
    // One row to tick, with the command its click must send and the board that must receive it.
    // The position is filled in once all the rows exist.
    struct Box {
        SeriesCheck* check;
        const char* on;
        PtyBoard* board;
        QPoint at{};  // the middle of its box, in the page
    };
    std::vector<Box> boxes;
    for (const auto& [sensor, on] :
         {std::pair{"LiquidFlowRate", "SE11DFON"}, std::pair{"Pressure", "SE11DPON"},
          std::pair{"Analog", "SE11DAON"}}) {
        boxes.push_back({page->gen3Sensor(first.path(), "SE11", sensor), on, &first});
    }
    for (const auto& [sensor, on] :
         {std::pair{"LiquidFlowRate", "DFON"}, std::pair{"Pressure", "DPON"}}) {
        boxes.push_back({page->v2Sensor(second.path(), sensor), on, &second});
    }
    const auto place = [&](const SeriesCheck* check) {
        // Eight pixels in from the left edge and halfway down falls on the tick box instead of the
        // caption. Page coordinates make rows of different sections comparable.
        return check->mapTo(page.get(), QPoint(8, check->height() / 2));
    };
    for (Box& box : boxes) {
        ASSERT_NE(box.check, nullptr) << box.on;
        box.at = place(box.check);
    }
    // Throws away whatever the boards received so far, so that the first comparison in the loop
    // sees only the command of its own click.
    sent(first);
    sent(second);
    for (const Box& box : boxes) {
        // Bring the row into sight, then click where its box was first: whatever is under the
        // pointer gets the click, as it would for a user.
        page->findChild<QScrollArea*>()->ensureWidgetVisible(box.check);
        QApplication::processEvents();
        // Scrolling moves all rows by the same amount, which is not the movement being tested. If
        // the list scrolled up by 40 pixels, shift is (0, -40): a box first seen at y 300 is
        // clicked at 260, and the other rows are compared after the same 40 pixels are taken out.
        const QPoint shift = place(box.check) - box.at;
        QWidget* under = page->childAt(box.at + shift);
        // Without this check the click could land on a neighbour or a container, and the failure
        // would show only as a wrong or absent command.
        ASSERT_EQ(under, box.check) << box.on;
        QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(page.get(), box.at + shift));
        EXPECT_EQ(sent(*box.board), Commands{box.on});
        // Lets time pass and refreshes, so that changes which appear only with the next update of
        // the page, and not at the click itself, are also caught by the position check.
        time.clock.advance(Millis{100});
        page->refreshNow();
        QApplication::processEvents();
        for (const Box& other : boxes) {
            EXPECT_EQ(place(other.check) - shift, other.at)
                << "after " << box.on << ", " << other.on << " moved";
        }
    }
}

// Follows one sensor through its whole life on the page: ticked, charted, hidden and shown again,
// then unticked. Unlike a generation-2 sensor, it keeps its readings at the end.
TEST_F(SensorsPageTest, AGenerationThreeSensorIsSelectedChartedAndDeselected) {
    identifyGen3(first);
    const QString port = first.path();
    auto page = openPage();
    page->toggleBoard(port, "sc1");
    SeriesCheck* pressure = page->gen3Sensor(port, "SC13", "Pressure");
    ASSERT_NE(pressure, nullptr);
    QTest::mouseClick(pressure, Qt::LeftButton);
    EXPECT_EQ(sent(first), Commands{"SC13DPON"});
    EXPECT_EQ(pressure->valueText(), "N/A");
    // Ticked, it is charted at once, as a generation-2 sensor is.
    ChartButton* chart = page->chartButton(port, "SC13", "Pressure");
    ASSERT_TRUE(chart->isVisible());
    EXPECT_TRUE(gen3Of(model, port).sensorCharted(Location("SC13"), SensorType::pressure));
    EXPECT_EQ(chart->toolTip(), "Hide its line in the chart");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    QApplication::processEvents();
    // Taken while the value still reads "N/A", after the window is exposed and pending layout is
    // done. The loop further down compares the button with this place for short and long values.
    const QPoint buttonAt = chart->mapTo(page.get(), QPoint());

    gen3Reading(port, "SC13", SensorType::pressure, 1.25);
    page->refreshNow();
    EXPECT_EQ(pressure->valueText(), "1.25 mbar");
    const QString key = port + "|SC13|Pressure";
    EXPECT_EQ(page->chart()->seriesKeys(), QStringList{key});
    // The button hides the line and shows it again, as the legend does; the series stays charted.
    QTest::mouseClick(chart, Qt::LeftButton);
    // Hidden and removed are different states: the line is invisible, but its key stays in the
    // list of series, so a second click can bring it back.
    EXPECT_TRUE(page->chart()->isSeriesHidden(key));
    EXPECT_EQ(page->chart()->seriesKeys(), QStringList{key});
    EXPECT_FALSE(chart->isLineShown());
    EXPECT_EQ(chart->toolTip(), "Show its line in the chart");
    QTest::mouseClick(chart, Qt::LeftButton);
    EXPECT_FALSE(page->chart()->isSeriesHidden(key));
    EXPECT_TRUE(chart->isLineShown());
    // A line hidden in the legend shows so on the button.
    page->chart()->setSeriesHidden(key, true);
    // The change was made on the chart directly and not through the button, so the test refreshes
    // the page before it looks at the button.
    page->refreshNow();
    EXPECT_FALSE(chart->isLineShown());
    page->chart()->setSeriesHidden(key, false);
    page->refreshNow();
    // The value has a fixed width: the chart button beside it stays where it is, from "N/A" on.
    for (const double value : {-1234.5, 0.0, 99999.99}) {
        time.clock.advance(Millis{100});
        gen3Reading(port, "SC13", SensorType::pressure, value);
        page->refreshNow();
        QApplication::processEvents();
        EXPECT_EQ(chart->mapTo(page.get(), QPoint()), buttonAt) << value;
    }

    QTest::mouseClick(pressure, Qt::LeftButton);
    EXPECT_EQ(sent(first), Commands{"SC13DPOFF"});
    // Unticking clears the chart mark along with the selection, and the button disappears with it.
    // A chip, tested further down, leaves that mark alone.
    EXPECT_FALSE(gen3Of(model, port).sensorCharted(Location("SC13"), SensorType::pressure));
    EXPECT_FALSE(chart->isVisible());
    EXPECT_NE(gen3Of(model, port).readings(Location("SC13"), SensorType::pressure), nullptr)
        << "readings stay";
    // The four are the 1.25 stored first and the three values from the loop above.
    EXPECT_EQ(gen3Of(model, port).readings(Location("SC13"), SensorType::pressure)->size(), 4U);
}

// A legend entry names board, place and sensor; the base board's place has no prefix to show.
TEST_F(SensorsPageTest, LegendEntriesNameThePlaceOfEverySeries) {
    identifyGen3(first);
    const QString port = first.path();
    for (const char* prefix : {"", "SC13"}) {
        // Selecting and charting happen in the model before any page exists, so the page has to
        // pick up both states when it opens.
        gen3Of(model, port).switchSensor(Location(prefix), SensorType::pressure, true);
        gen3Of(model, port).setSensorCharted(Location(prefix), SensorType::pressure, true);
        gen3Reading(port, prefix, SensorType::pressure, 1.0);
    }
    auto page = openPage();
    page->refreshNow();
    QStringList names;
    const ChartDrawing drawing(*page->chart());
    for (const QString& key : page->chart()->seriesKeys()) {
        // Keeps the first three parts of the entry, split at the dots: board, place and sensor.
        // Anything that follows them is left out of the comparison.
        names << drawing.legendEntry(key)->text().section(QStringLiteral(" · "), 0, 2);
    }
    // The order of the series is not at issue here, so sorting keeps it from deciding the result.
    names.sort();
    EXPECT_EQ(names, (QStringList{"Cirrex · Base · Pressure", "Cirrex · SC13 · Pressure"}));
}

// One click on a chip must reach every channel that has the kind, on both boards, and must change
// what is selected without touching what is charted.
TEST_F(SensorsPageTest, AChipSwitchesItsKindOnEveryChannelOfEveryBoardAndKeepsMarks) {
    identifyGen3(first);
    // A second board without extensions, whose only sensor is pressure on the base, so the chip
    // has exactly one channel to switch there.
    identifyGen3(second, {"OK: EXTs=0", "Base: Drivers=L, Sensors=p", "OK: END"});
    auto page = openPage();
    // The chips come in the order flow, pressure, analog, so index 1 is the pressure chip; the
    // text check guards against a change in that order.
    QPushButton* pressureChip = page->typeChips().at(1);
    ASSERT_EQ(pressureChip->text(), "Pressure");
    EXPECT_FALSE(pressureChip->isChecked());

    // Marks one channel as charted before the chip is used, to see at the end that neither
    // switching on nor switching off has cleared it.
    gen3Of(model, first.path()).setSensorCharted(Location("SC13"), SensorType::pressure, true);
    QTest::mouseClick(pressureChip, Qt::LeftButton);
    // Base first, then the extensions. The base command has no prefix, and channel 2 of the sense
    // extension is absent because it has no pressure sensor.
    EXPECT_EQ(sent(first), (Commands{"DPON", "SC13DPON", "SE11DPON"}));
    EXPECT_EQ(sent(second), Commands{"DPON"});
    EXPECT_TRUE(pressureChip->isChecked());

    // A default Location is the base board. Switching it off in the model, behind the page's back,
    // leaves the other channels on and makes the state mixed.
    gen3Of(model, second.path()).switchSensor(Location(), SensorType::pressure, false);
    page->refreshNow();
    EXPECT_FALSE(pressureChip->isChecked()) << "one channel off: the chip is off";

    QTest::mouseClick(pressureChip, Qt::LeftButton);  // on again for all
    QTest::mouseClick(pressureChip, Qt::LeftButton);  // and off
    // From the mixed state the first click switched everything on, and only the second switched it
    // off. A chip that merely inverted each channel would end differently.
    EXPECT_FALSE(
        gen3Of(model, first.path()).sensorSelected(Location("SC13"), SensorType::pressure));
    EXPECT_TRUE(gen3Of(model, first.path()).sensorCharted(Location("SC13"), SensorType::pressure))
        << "a chip leaves the chart marks alone";
}

// Ten new keys use up the nine colours, and the tenth, at index 9, gets the colour of index 0
// again.
TEST_F(SensorsPageTest, SeriesColoursComeFromThePaletteInOrderAndWrapAfterNine) {
    auto page = openPage();
    std::vector<QRgb> colours;
    for (int i = 0; i < 10; ++i) {
        colours.push_back(page->colorFor(QString::number(i)).rgba());
    }
    EXPECT_EQ(colours,
              (std::vector<QRgb>{0xFF0098C0, 0xFFF44336, 0xFF4CAF50, 0xFFFF9800, 0xFF9C27B0,
                                 0xFF009688, 0xFFE91E63, 0xFF525C5C, 0xFF4B94BA, 0xFF0098C0}));
    // Asking again for a known key returns its stored colour, the fourth, and does not take
    // another one from the palette.
    EXPECT_EQ(page->colorFor("3").rgba(), 0xFFFF9800U);
}

// Covers both directions: what is typed reaches the logger, and what changes in the logger reaches
// the field.
TEST_F(SensorsPageTest, TheFieldsFollowTheModel) {
    auto page = openPage();
    struct Case {
        const char* typed;
        const char* shown;
        int rate;
    } cases[] = {{"5", "5", 5}, {"05", "5", 5}, {"abc", "1", 1}, {"", "1", 1}, {"0", "1", 1}};
    for (const Case& c : cases) {
        page->sampleRateField()->selectAll();
        QTest::keyClick(page->sampleRateField(), Qt::Key_Backspace);
        QTest::keyClicks(page->sampleRateField(), c.typed);
        // A refresh in the middle of typing must leave the text alone, even when it is empty or
        // invalid. Only Return corrects it: "05" becomes 5, while "abc", an empty field and "0"
        // all become 1.
        page->refreshNow();
        EXPECT_EQ(page->sampleRateField()->text(), c.typed) << "typing is not overwritten";
        QTest::keyClick(page->sampleRateField(), Qt::Key_Return);
        EXPECT_EQ(page->sampleRateField()->text(), c.shown) << c.typed;
        EXPECT_EQ(model.csvLogger().sampleRate(), c.rate) << c.typed;
    }
    page->filePathField()->clear();
    QTest::keyClicks(page->filePathField(), "/tmp/x.csv");
    // No Return was pressed: unlike the rate, the path reaches the logger as it is typed.
    EXPECT_EQ(model.csvLogger().filePath(), "/tmp/x.csv");
    model.csvLogger().setFilePath("/tmp/y.csv");
    page->refreshNow();
    EXPECT_EQ(page->filePathField()->text(), "/tmp/y.csv");
}

// Pausing stops the drawing and not the storing, so nothing that arrives in the meantime may be
// lost.
TEST_F(SensorsPageTest, PausingKeepsStoringAndLiveShowsWhatArrived) {
    identifyGen2(first);
    const QString port = first.path();
    gen2Of(model, port).switchSensor(Gen2Sensor::pressure, true);
    reading(port, Gen2Sensor::pressure, 1.0);
    auto page = openPage();
    const QString key = port + "||Pressure";
    ASSERT_EQ(ChartDrawing(*page->chart()).pointCount(key), 1);
    page->chart()->setPaused(true);
    // Five readings join the one stored before the pause, making six in the model and, once the
    // chart is live again, six points in the line.
    for (int i = 0; i < 5; ++i) {
        time.clock.advance(Millis{100});
        reading(port, Gen2Sensor::pressure, 2.0 + i);
    }
    page->refreshNow();
    EXPECT_EQ(gen2Of(model, port).readings(Gen2Sensor::pressure)->size(), 6U);
    page->chart()->setPaused(false);
    page->refreshNow();
    EXPECT_EQ(ChartDrawing(*page->chart()).pointCount(key), 6);
}

// The run belongs to the model's logger: leaving the page keeps it writing, and the page of a
// later visit shows it and stops it.
TEST_F(SensorsPageTest, LoggingGoesOnAcrossPagesAndStopsFromANewPage) {
    identifyGen2(first);
    const QString port = first.path();
    gen2Of(model, port).switchSensor(Gen2Sensor::pressure, true);
    reading(port, Gen2Sensor::pressure, 3.0);
    QTemporaryDir dir;
    const QString path = dir.filePath("run.csv");
    model.csvLogger().setFilePath(path);

    // The whole window is used here because changing slots is what ends one visit and begins
    // another. It shares the fixture's model, and with it the logger.
    MainWindow window(model);
    window.show();
    window.selectSlot(static_cast<int>(PageSlot::sensors));
    auto* page = qobject_cast<SensorsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    QTest::mouseClick(page->startButton(), Qt::LeftButton);
    EXPECT_TRUE(model.csvLogger().isLogging());
    EXPECT_EQ(page->startButton()->text(), "Logging...");
    EXPECT_FALSE(page->startButton()->isEnabled());

    window.selectSlot(static_cast<int>(PageSlot::home));
    // Three seconds give three rows, and the line number then stands at 4, one more than the rows
    // written.
    time.clock.advance(Millis{3000});
    EXPECT_EQ(model.csvLogger().lineNumber(), 4) << "three rows while another page showed";

    window.selectSlot(static_cast<int>(PageSlot::sensors));
    // Fetched anew for this visit; the pointer from the first one must not be used after the slot
    // has changed.
    page = qobject_cast<SensorsPage*>(window.currentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->startButton()->text(), "Logging...");
    ASSERT_TRUE(page->stopButton()->isEnabled());
    QTest::mouseClick(page->stopButton(), Qt::LeftButton);
    // A further second after the stop would show a run that went on: the file would hold a fourth
    // row and the count below would be 9.
    time.clock.advance(Millis{1000});
    EXPECT_FALSE(model.csvLogger().isWriting());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().count('\n'), 8) << "preamble, header, units and three rows";
}

// Colours, hidden series and expanded sections belong to the program's run, not to one visit of
// the page; hiding a series in the legend leaves the sensor ticked and its readings stored.
TEST_F(SensorsPageTest, WhatTheUserArrangedStaysAcrossVisits) {
    identifyGen2(first);
    const QString port = first.path();
    const QString flowKey = port + "||LiquidFlowRate";
    const QString pressureKey = port + "||Pressure";
    QColor flowColour;
    {
        // This page lives only to the end of the block. What the second page knows of colours,
        // hidden lines and open sections must therefore come from the shared memory.
        auto page = openPage();
        page->toggleBoard(port, "v2sensors");
        QTest::mouseClick(page->v2Sensor(port, "Pressure"), Qt::LeftButton);
        QTest::mouseClick(page->v2Sensor(port, "LiquidFlowRate"), Qt::LeftButton);
        reading(port, Gen2Sensor::pressure, 2.0);
        reading(port, Gen2Sensor::liquidFlow, 12.0);
        page->refreshNow();
        // Recorded instead of assumed, so the second visit is compared with what the user really
        // saw.
        flowColour = page->v2Sensor(port, "LiquidFlowRate")->seriesColor();
        QAbstractButton* entry = ChartDrawing(*page->chart()).legendEntry(pressureKey);
        ASSERT_NE(entry, nullptr);
        EXPECT_TRUE(entry->text().endsWith(" · Pressure")) << entry->text().toStdString();
        QTest::mouseClick(entry, Qt::LeftButton);
        EXPECT_FALSE(ChartDrawing(*page->chart()).graphOf(pressureKey)->visible());
        EXPECT_TRUE(page->v2Sensor(port, "Pressure")->isChecked()) << "still ticked";
        time.clock.advance(Millis{100});
        // Stored while the line is hidden. The second point must reach the graph as well, so that
        // showing the line again leaves no gap.
        reading(port, Gen2Sensor::pressure, 3.0);
        page->refreshNow();
        EXPECT_EQ(gen2Of(model, port).readings(Gen2Sensor::pressure)->size(), 2U) << "still stored";
        EXPECT_EQ(ChartDrawing(*page->chart()).pointCount(pressureKey), 2);
    }
    auto page = openPage();
    ASSERT_TRUE(page->isBoardExpanded(port, "v2sensors"));
    ASSERT_NE(page->v2Sensor(port, "LiquidFlowRate"), nullptr) << "the section is open again";
    EXPECT_EQ(page->v2Sensor(port, "LiquidFlowRate")->seriesColor(), flowColour);
    EXPECT_TRUE(page->chart()->isSeriesHidden(pressureKey));
    EXPECT_FALSE(ChartDrawing(*page->chart()).graphOf(pressureKey)->visible());
    EXPECT_TRUE(ChartDrawing(*page->chart()).graphOf(flowKey)->visible());
    // The third series on these pages. With two colours already taken it must get index 2; a page
    // that began its palette afresh would give it a colour already in use.
    QTest::mouseClick(page->v2Sensor(port, "GasFlowRate"), Qt::LeftButton);
    reading(port, Gen2Sensor::gasFlow, 400.0);
    page->refreshNow();
    EXPECT_EQ(page->v2Sensor(port, "GasFlowRate")->seriesColor(),
              QColor::fromRgba(SensorsPage::kPalette[2]))
        << "a new series takes the next colour, not the first";
}

// Flow at 12 µl/min and gas at 400 sccm each fill a pane of their own.
TEST_F(SensorsPageTest, TwoUnitsGetTwoAxesEachScaledToItsData) {
    identifyGen2(first);
    const QString port = first.path();
    gen2Of(model, port).switchSensor(Gen2Sensor::liquidFlow, true);
    gen2Of(model, port).switchSensor(Gen2Sensor::gasFlow, true);
    // Flow rises from 12.0 to 12.4 while gas falls from 400 to 396, so both ranges are known
    // exactly when the axes are checked.
    for (int i = 0; i < 5; ++i) {
        reading(port, Gen2Sensor::liquidFlow, 12.0 + 0.1 * i);
        reading(port, Gen2Sensor::gasFlow, 400.0 - i);
        time.clock.advance(Millis{200});
    }
    auto page = openPage();
    page->refreshNow();
    LiveChart* chart = page->chart();
    const ChartDrawing drawing(*chart);
    EXPECT_EQ(drawing.paneTitles(), (QStringList{"µl/min", "sccm"}));
    const QCPRange flow = drawing.paneOf(port + "||LiquidFlowRate")->axis(QCPAxis::atLeft)->range();
    const QCPRange gas = drawing.paneOf(port + "||GasFlowRate")->axis(QCPAxis::atLeft)->range();
    // The axis has to contain the data and also stay narrow. A scale shared with the gas values
    // would span nearly 400 and fail the size limit, even though it contains both flow values.
    EXPECT_TRUE(flow.contains(12.0) && flow.contains(12.4) && flow.size() < 1.0)
        << flow.lower << ".." << flow.upper;
    EXPECT_TRUE(gas.contains(396.0) && gas.contains(400.0) && gas.size() < 10.0)
        << gas.lower << ".." << gas.upper;
}

// The split between chart and list follows a drag and comes back on the next visit and after a
// restart; the time axis follows the choice in Settings.
TEST_F(SensorsPageTest, TheSplitterAndTheTimeAxisFollowThePreferences) {
    identifyGen2(first);
    const QString port = first.path();
    gen2Of(model, port).switchSensor(Gen2Sensor::pressure, true);
    reading(port, Gen2Sensor::pressure, 1.0);
    QList<int> dragged;
    {
        auto page = openPage();
        // The splitter has its real sizes only once the window is laid out, and both the sizes
        // before the drag and the grip depend on them.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        // Qt counts a hidden handle at index 0, so the one between the first and the second widget
        // is number 1.
        QSplitterHandle* handle = page->splitter()->handle(1);
        const QList<int> before = page->splitter()->sizes();
        const QPoint grip = handle->rect().center();
        // A drag needs press, move and release in this order. The move of 80 pixels downwards is
        // given in the coordinates of the handle.
        QTest::mousePress(handle, Qt::LeftButton, {}, grip);
        QTest::mouseMove(handle, grip + QPoint(0, 80));
        QTest::mouseRelease(handle, Qt::LeftButton, {}, grip + QPoint(0, 80));
        dragged = page->splitter()->sizes();
        ASSERT_NE(dragged, before) << "the drag moved the split";
        EXPECT_EQ(page->chart()->timeAxisMode(), TimeAxisMode::elapsed);
        // "6:50" is no time of day: the axis says what its times count.
        EXPECT_EQ(ChartDrawing(*page->chart()).timeAxisTitle(),
                  "Time since the first reading (m:ss)");
    }
    {
        // A settings page on the same model is enough: the choice travels through the preferences,
        // with no sensors page open at the time.
        SettingsPage settings(model);
        auto* choice = settings.findChild<QWidget*>("timeAxisChoice");
        ASSERT_NE(choice, nullptr);
        auto segments = choice->findChildren<QPushButton*>("segment");
        ASSERT_EQ(segments.size(), 2);
        EXPECT_EQ(segments[1]->text(), "Clock");
        QTest::mouseClick(segments[1], Qt::LeftButton);
        EXPECT_TRUE(model.preferences().chartClockTime());
    }
    // A new object that loads what was stored stands in for a restart. It can know the choice and
    // the split only if both were saved, and not merely held in the model.
    Preferences restarted;
    restarted.load();
    EXPECT_TRUE(restarted.chartClockTime());
    EXPECT_EQ(restarted.sensorsSplitterState(), model.preferences().sensorsSplitterState());

    auto page = openPage();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    // The new page restores the split from the preferences, so it has to match the sizes after the
    // drag and not the default ones.
    EXPECT_EQ(page->splitter()->sizes(), dragged);
    EXPECT_EQ(page->chart()->timeAxisMode(), TimeAxisMode::clock);
    EXPECT_EQ(ChartDrawing(*page->chart()).timeAxisTitle(), "Time of day (hh:mm:ss)");
    // The choice is stored beyond this object, as the load above shows, and the first half of the
    // test expects the elapsed axis, so the setting is put back.
    model.preferences().setChartClockTime(false);
}

}  // namespace
}  // namespace pravik::ui
