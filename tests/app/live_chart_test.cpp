/*
 * Drives the live chart through its public calls and simulated mouse events, then checks the tick
 * step and label functions directly. The chart tests fill reading lists, hand pointers to them to
 * setSeries(), and compare the drawn points, axis ranges, panes, legend or tooltip with what the
 * lists hold. A list is changed in place and setSeries() called again, as a page would do on a
 * refresh. Pixel positions and tick labels come out of a layout and draw pass, so tests that read
 * them call show() and replot() first. The fixture restarts the shared reference time, which makes
 * the seconds given to a reading its x coordinate.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "widgets/chart_ticks.h"
#include "widgets/live_chart.h"

namespace pravik::ui {
namespace {

// The literals are alpha, red, green, blue, with alpha FF for opaque. The tooltip test expects
// kRed and kGreen back as the lower-case strings #f44336 and #4caf50, so a change here must be
// made there too.
const QColor kBlue = QColor::fromRgba(0xFF0098C0);
const QColor kRed = QColor::fromRgba(0xFFF44336);
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
// Keys are compared as whole strings. Two of these share a prefix and one has a different shape,
// so the tests do not depend on one key format.
const QString kA = QStringLiteral("COM3 - Pressure");
const QString kB = QStringLiteral("COM4|SC12|Pressure");
const QString kC = QStringLiteral("COM3 - LiquidFlowRate");

TEST(LiveChartTimeLabelTest, WholeMinutesAndTwoDigitSeconds) {
    struct Case {
        double seconds;
        const char* label;
    };
    // Seconds are cut, not rounded: 59.999 stays 0:59 and does not become 1:00. Minutes do not
    // roll over into hours: 3725.9 is 62 * 60 + 5.9, hence 62:05.
    const Case cases[] = {
        {0.0, "0:00"},     {65.0, "1:05"},   {4500.0, "75:00"},
        {3725.9, "62:05"}, {59.999, "0:59"}, {600.0, "10:00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LiveChart::timeLabel(c.seconds), QLatin1String(c.label)) << c.seconds;
    }
}

// Readings at chosen seconds after the program's reference time, and the chart beside them.
class LiveChartTest : public ::testing::Test {
  protected:
    // A fixed instant rather than the current time, so the clock labels of the time axis test do
    // not change from run to run within one time zone.
    const TimePoint origin{std::chrono::seconds{1'700'000'000}};
    LiveChart chart;

    // The reset has to come first, because an earlier test may already have set the reference. The
    // reading built after it is thrown away; it is made only to fix time zero at origin, so that
    // at(2, v) is drawn at x = 2.
    LiveChartTest() {
        TimeSeriesReading::resetReferenceTimeForTests();
        (void)TimeSeriesReading(origin, 0.0);
    }

    // Goes through whole microseconds, so times closer than a millisecond stay apart: 0.0002 s
    // becomes 200 µs and 0.0006 s becomes 600 µs.
    [[nodiscard]] TimeSeriesReading at(double seconds, double value) const {
        return {origin + std::chrono::microseconds{std::llround(seconds * 1e6)}, value};
    }

    // Needed by tests that click, hover or convert between seconds and pixels; those that compare
    // only data and ranges do without it. It returns void because the ASSERT macros can only be
    // used in functions that do.
    void show() {
        chart.resize(640, 400);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.plot()->replot();
    }

    // Reads the points from the graph's own container, in key order. A key without a graph gives
    // an empty vector, so a comparison with expected points fails instead of dereferencing null.
    [[nodiscard]] std::vector<QPointF> drawn(const QString& key) const {
        std::vector<QPointF> points;
        const QCPGraph* graph = chart.graphOf(key);
        if (graph != nullptr) {
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
                points.emplace_back(it->key, it->value);
            }
        }
        return points;
    }
    // Uses the readings' own conversion to chart coordinates, so the expected points share their
    // time base with the drawn ones.
    [[nodiscard]] static std::vector<QPointF> pointsOf(const ReadingList& list) {
        std::vector<QPointF> points;
        for (const TimeSeriesReading& reading : list) {
            points.push_back(reading.chartPoint());
        }
        return points;
    }
};

TEST_F(LiveChartTest, ShowsAMessageInPlaceOfThePlot) {
    const ReadingList list{at(1, 1), at(2, 2)};
    chart.showMessage(QStringLiteral("No devices connected."));
    EXPECT_TRUE(chart.isShowingMessage());
    EXPECT_EQ(chart.message(), "No devices connected.");

    // Setting a series is enough to end the message; no separate call clears it, and message()
    // goes back to an empty string.
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
    EXPECT_FALSE(chart.isShowingMessage());
    EXPECT_EQ(chart.message(), QString());
    EXPECT_EQ(chart.seriesKeys(), QStringList{kA});

    chart.showMessage(QStringLiteral("Select a sensor below to plot it here"));
    EXPECT_TRUE(chart.isShowingMessage());
    EXPECT_EQ(chart.message(), "Select a sensor below to plot it here");
    QString error;
    // With a message in place of the plot there is nothing to save, so the call must return false
    // and give a reason. No file of this name is expected.
    EXPECT_FALSE(chart.saveImage(QStringLiteral("unused.png"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The list changes only as the model changes it: growing at the back, trimmed at the front,
// cleared. After every step the drawn line is exactly the list and the axes span it.
TEST_F(LiveChartTest, FollowsEveryWayTheListChanges) {
    ReadingList list;
    const auto push = [&](double seconds, double value) { list.push_back(at(seconds, value)); };
    // A step must not trim more than the list holds. The steps below take 1 of 4, 2 of 5, 3 of 8
    // and 2 of 2 readings.
    const auto trim = [&](int count) {
        for (int i = 0; i < count; ++i) {
            list.pop_front();
        }
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps share one list and one chart, so each starts from what the previous one left.
    // Reordering them or inserting one changes the situation that the later steps describe.
    const Step steps[] = {
        {"first readings, two in one millisecond",
         [&] {
             // These two readings are 400 µs apart within the same millisecond. The next step
             // removes only the first, so a chart comparing times in whole milliseconds could not
             // tell which one has gone.
             push(0.0002, 5);
             push(0.0006, 1);
             push(1, 2);
             push(2, 3);
         }},
        {"trimmed between two readings of one millisecond", [&] { trim(1); }},
        {"appended",
         [&] {
             push(3, 4);
             push(4, 0.5);
         }},
        {"unchanged", [] {}},
        {"trimmed and appended in one go",
         [&] {
             // Five readings become four while the newest time moves from 4 to 5, so the change in
             // length alone does not say how many were added or removed.
             trim(2);
             push(5, 9);
         }},
        {"readings sharing the newest timestamp",
         [&] {
             // The new readings have the time of the last drawn point, 5 s, and differ only in
             // value. Looking for times later than the last drawn one would miss them.
             push(5, 8);
             push(5, 7);
         }},
        {"one more with that timestamp", [&] { push(5, 6); }},
        {"a newer one", [&] { push(6, 1); }},
        {"the largest value trimmed", [&] { trim(3); }},
        {"cleared", [&] { list.clear(); }},
        {"refilled earlier than before",
         [&] {
             push(0.5, 3);
             push(0.7, 2);
         }},
        {"every reading trimmed, newer ones appended",
         [&] {
             // Nothing drawn so far survives: the line ended at 0.7 s and the list now starts at
             // 10 s. Two of the new readings share a timestamp, and both must be drawn.
             trim(2);
             push(10, 1);
             push(10, 2);
             push(11, 3);
         }},
        {"cleared and refilled to the same length and newest time",
         [&] {
             // The list again has three readings ending at 11 s, so length and newest time match
             // the previous step. The first time (9 instead of 10) and the values show that the
             // contents were replaced.
             list.clear();
             push(9, 4);
             push(10, 5);
             push(11, 7);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The same address is passed in every round, so the pointer says nothing about whether the
        // contents have changed.
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        EXPECT_EQ(drawn(kA), pointsOf(list));
        EXPECT_EQ(chart.pointCount(kA), static_cast<int>(list.size()));
        // After the list is cleared there is no minimum or maximum to dereference and no span to
        // compare, so only the points and their count are checked.
        if (list.size() < 2) {
            continue;
        }
        const auto [low, high] =
            std::minmax_element(list.begin(), list.end(),
                                [](const auto& a, const auto& b) { return a.value() < b.value(); });
        const QCPRange x = chart.plot()->xAxis->range();
        const QCPRange y = chart.plot()->yAxis->range();
        EXPECT_DOUBLE_EQ(x.lower, list.front().chartPoint().x());
        EXPECT_DOUBLE_EQ(x.upper, list.back().chartPoint().x());
        EXPECT_DOUBLE_EQ(y.lower, low->value());
        EXPECT_DOUBLE_EQ(y.upper, high->value());
    }
}

TEST_F(LiveChartTest, DrawsSeriesInTheGivenOrderAndDropsThoseNoLongerNamed) {
    // Neither series gives both value bounds: b sets the lower one at -3 and a the upper one at 2,
    // while b alone sets the time span 0 to 3.
    const ReadingList a{at(1, 1), at(2, 2)};
    const ReadingList b{at(0, -3), at(3, 1)};
    const ReadingList c{at(2, 10)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &a}, {kB, kRed, &b}});
    const QCPRange x = chart.plot()->xAxis->range();
    const QCPRange y = chart.plot()->yAxis->range();
    // Packing both bounds into a QPointF checks them at once and uses Qt's fuzzy equality, whereas
    // comparing two QCPRange objects is exact.
    EXPECT_EQ(QPointF(x.lower, x.upper), QPointF(0, 3)) << "one time axis over all series";
    EXPECT_EQ(QPointF(y.lower, y.upper), QPointF(-3, 2)) << "one value axis over all series";

    // Three changes in one call: kA is dropped, kC is new and goes ahead of the kB that was
    // already there, and kB turns from red to blue.
    chart.setSeries(std::vector<ChartSeries>{{kC, kGreen, &c}, {kB, kBlue, &b}});
    EXPECT_EQ(chart.seriesKeys(), (QStringList{kC, kB}));
    EXPECT_EQ(chart.graphOf(kA), nullptr);
    EXPECT_EQ(chart.plot()->graphCount(), 2);
    EXPECT_EQ(chart.graphOf(kB)->pen().color(), kBlue) << "the page may give a new colour";
    EXPECT_EQ(chart.graphOf(kC)->lineStyle(), QCPGraph::lsLine);
    EXPECT_TRUE(chart.graphOf(kC)->scatterStyle().isNone());
    EXPECT_EQ(chart.graphOf(kC)->brush().style(), Qt::NoBrush);
    std::vector<QString> layerOrder;
    // QCustomPlot draws the children of a layer in list order, so their order here shows which
    // line lies on top. The cast skips children that are not graphs.
    for (QCPLayerable* layerable : chart.plot()->layer(QStringLiteral("main"))->children()) {
        if (auto* graph = qobject_cast<QCPGraph*>(layerable)) {
            layerOrder.push_back(graph->name());
        }
    }
    EXPECT_EQ(layerOrder, (std::vector<QString>{kC, kB})) << "the new first series drawn first";
}

TEST_F(LiveChartTest, PausedKeepsTheViewWhileDataArrivesAndLiveJumpsToTheNewest) {
    show();
    ReadingList list{at(0, 1), at(10, 2)};
    // The series hold a pointer to the list, so the reading pushed later reaches the chart by
    // passing this same vector again.
    const std::vector<ChartSeries> series{{kA, kBlue, &list}};
    chart.setSeries(series);
    // The button is found by its object name, so renaming it in the chart breaks this lookup.
    auto* toggle = chart.findChild<QPushButton*>(QStringLiteral("chartPauseButton"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Pause");
    QSignalSpy changes(&chart, &LiveChart::pausedChanged);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(chart.isPaused());
    EXPECT_EQ(toggle->text(), "Live");
    list.push_back(at(20, 5));
    chart.setSeries(series);
    EXPECT_EQ(chart.pointCount(kA), 3) << "readings keep arriving while paused";
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(0, 10));
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 2));

    // The wheel zooms the time axis only.
    chart.plot()->replot();
    // Taken after replot(), which runs the layout that places the axis rect.
    const QPoint centre = chart.plot()->axisRect()->rect().center();
    const auto wheel = [&] {
        // An angle delta of 120 is one notch of an ordinary mouse wheel, turned away from the
        // user.
        QWheelEvent event(centre, chart.plot()->mapToGlobal(centre), {}, QPoint(0, 120),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(chart.plot(), &event);
    };
    wheel();
    EXPECT_LT(chart.plot()->xAxis->range().size(), 10.0);
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 2));

    chart.setPaused(false);
    EXPECT_EQ(toggle->text(), "Pause");
    // No setSeries() call comes between: leaving pause must itself fit the axes to the reading at
    // 20 s that arrived meanwhile.
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(0, 20)) << "live shows the newest at once";
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 5));
    wheel();
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(0, 20)) << "no zooming while live";
    // One signal for the click and one for setPaused(false); neither wheel turn adds another.
    EXPECT_EQ(changes.count(), 2);

    chart.setPaused(true);
    QTest::mouseDClick(chart.plot(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(chart.isPaused()) << "a double-click returns to live";
}

TEST_F(LiveChartTest, TooltipListsTheValuesWithinTenPixels) {
    show();
    // Points far apart in pixels, so only one of each series can be near the pointer.
    const ReadingList a{at(0, 1), at(10, 2.5), at(20, 1.23456)};
    const ReadingList b{at(10, -4), at(20, 3)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kRed, &a}, {kB, kGreen, &b}});
    chart.plot()->replot();
    const QCPAxis& xAxis = *chart.plot()->xAxis;
    // The pointer stays at mid-height, around -0.5 on a value axis from -4 to 3, far from the
    // points in pixels. The tooltip must therefore measure distance along the time axis only.
    const int y = chart.plot()->axisRect()->rect().center().y();
    const auto pixelOf = [&](double seconds) {
        return static_cast<int>(std::lround(xAxis.coordToPixel(seconds)));
    };

    // Exactly ten pixels left of the points at 20 s, the last position that still counts; the
    // check with 11 below is the first that does not.
    const QString both = chart.tooltipAt(QPoint(pixelOf(20) - 10, y));
    EXPECT_TRUE(both.contains(QStringLiteral("color:#f44336;\"><b>1.23</b>")))
        << both.toStdString();
    EXPECT_TRUE(both.contains(QStringLiteral("color:#4caf50;\"><b>3.00</b>")))
        << both.toStdString();
    EXPECT_LT(both.indexOf(QStringLiteral("1.23")), both.indexOf(QStringLiteral("3.00")))
        << "one line per series, in series order";
    EXPECT_TRUE(both.contains(QStringLiteral("align=\"center\"")));
    // The pointer is a little short of 20 s, so its own time starts with 0:19 followed by a
    // decimal. Showing the time of the nearest point would give 0:20.
    EXPECT_TRUE(both.contains(QStringLiteral("0:19."))) << "the header names the pointer's time";

    // Both series have a reading at 10 s, three pixels away. The value 1.00 belongs to the reading
    // at 0 s and must stay out.
    const QString one = chart.tooltipAt(QPoint(pixelOf(10) + 3, y));
    EXPECT_TRUE(one.contains(QStringLiteral("<b>2.50</b>"))) << one.toStdString();
    EXPECT_TRUE(one.contains(QStringLiteral("<b>-4.00</b>"))) << one.toStdString();
    EXPECT_FALSE(one.contains(QStringLiteral("<b>1.00</b>")));

    EXPECT_EQ(chart.tooltipAt(QPoint(pixelOf(20) - 11, y)), QString());
    EXPECT_EQ(chart.tooltipAt(QPoint(pixelOf(15), y)), QString());
    // In time this is right on a point, but two pixels above the widget's bottom edge is below the
    // axis rect, and that alone must suppress the tooltip.
    EXPECT_EQ(chart.tooltipAt(QPoint(pixelOf(20), chart.plot()->height() - 2)), QString())
        << "nothing over the axis labels";

    // Pointing at the top-left point keeps the tooltip inside the plot area.
    QTest::mouseMove(chart.plot(), QPoint(pixelOf(0) + 2, y));
    auto* tooltip = chart.plot()->findChild<QLabel*>(QStringLiteral("chartTooltip"));
    ASSERT_NE(tooltip, nullptr);
    EXPECT_TRUE(tooltip->isVisible());
    EXPECT_TRUE(chart.plot()->axisRect()->rect().contains(tooltip->geometry()))
        << tooltip->geometry().x() << "," << tooltip->geometry().y();
    // Halfway between the readings at 0 and 10 s nothing is near, so the label already shown has
    // to be hidden again.
    QTest::mouseMove(chart.plot(), QPoint(pixelOf(5), y));
    EXPECT_FALSE(tooltip->isVisible());
}

TEST_F(LiveChartTest, SavesAPngOfThePlotsOnScreenSize) {
    show();
    const ReadingList list{at(0, 1), at(30, 4), at(90, 2)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.png"));
    QString error;
    ASSERT_TRUE(chart.saveImage(path, &error)) << error.toStdString();
    // Reads the format and size back from the written file, so the check does not rest on the
    // return value of saveImage().
    QImageReader reader(path);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size(), chart.plot()->size());

    // The directory does not exist, so writing fails. The error must contain part of the path, to
    // tell the user which file it concerns.
    EXPECT_FALSE(chart.saveImage(dir.filePath(QStringLiteral("missing/chart.png")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing"))) << error.toStdString();
}

// Flow near 12 and gas near 400: each unit gets a pane whose value axis spans its own series, so
// neither lies flat under the other; same units share a pane; all panes share the time axis.
TEST_F(LiveChartTest, EachUnitGetsAPaneScaledToItsOwnSeries) {
    show();
    const ReadingList flowA{at(0, 12.1), at(5, 12.4), at(10, 12.2)};
    const ReadingList flowB{at(0, 11.9), at(10, 12.0)};
    const ReadingList gas{at(2, 390), at(12, 410)};
    // The gas series stands between the two flow series, so panes are shared by unit and not by
    // adjacency, and they are stacked in the order in which their units first appear.
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &flowA, "A", "µl/min", "µl/min"},
                                             {kB, kRed, &gas, "B", "sccm", "sccm"},
                                             {kC, kGreen, &flowB, "C", "µl/min", "µl/min"}});
    chart.plot()->replot();
    ASSERT_EQ(chart.panes().size(), 2);
    EXPECT_EQ(chart.paneTitles(), (QStringList{"µl/min", "sccm"}));
    EXPECT_EQ(chart.paneOf(kA), chart.paneOf(kC));
    EXPECT_NE(chart.paneOf(kA), chart.paneOf(kB));
    const QCPRange flow = chart.paneOf(kA)->axis(QCPAxis::atLeft)->range();
    const QCPRange gasRange = chart.paneOf(kB)->axis(QCPAxis::atLeft)->range();
    // The flow pane spans both its series: 11.9 comes from flowB and 12.4 from flowA.
    EXPECT_EQ(QPointF(flow.lower, flow.upper), QPointF(11.9, 12.4));
    EXPECT_EQ(QPointF(gasRange.lower, gasRange.upper), QPointF(390, 410));
    for (QCPAxisRect* pane : chart.panes()) {
        // The flow series run from 0 to 10 s and the gas from 2 to 12 s, so every pane shows the
        // union, 0 to 12.
        EXPECT_EQ(pane->axis(QCPAxis::atBottom)->range(), QCPRange(0, 12)) << "one time axis";
        EXPECT_EQ(pane->axis(QCPAxis::atLeft)->label(),
                  chart.paneTitles()[chart.panes().indexOf(pane)]);
    }
    EXPECT_TRUE(chart.panes().front()->axis(QCPAxis::atBottom)->tickVectorLabels().isEmpty())
        << "only the bottom pane labels the times";
    EXPECT_FALSE(chart.panes().back()->axis(QCPAxis::atBottom)->tickVectorLabels().isEmpty());
    // Pixel y grows downwards, so a smaller bottom means that the first pane lies wholly above the
    // last.
    EXPECT_LT(chart.panes().front()->bottom(), chart.panes().back()->top()) << "stacked";
    EXPECT_EQ(chart.panes().front()->left(), chart.panes().back()->left()) << "aligned";

    // The gas leaves: one pane again, its points kept.
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &flowA, "A", "µl/min", "µl/min"}});
    EXPECT_EQ(chart.panes().size(), 1);
    EXPECT_EQ(chart.pointCount(kA), 3);
    EXPECT_EQ(chart.plot()->graphCount(), 1);
}

// Clicking an entry hides the line and lets its pane scale to the others; clicking again brings
// it back. The entry shows the newest value with its unit.
TEST_F(LiveChartTest, TheLegendNamesEachSeriesAndHidesAndShowsIt) {
    show();
    ReadingList low{at(0, 1), at(10, 2)};
    const ReadingList high{at(0, 100), at(10, 200)};
    const std::vector<ChartSeries> series{{kA, kBlue, &low, "Board · Pressure", "mbar", "mbar"},
                                          {kB, kRed, &high, "Other · Pressure", "mbar", "mbar"}};
    chart.setSeries(series);
    QSignalSpy changes(&chart, &LiveChart::seriesHiddenChanged);
    // This pointer is clicked again after another setSeries() call, so a series that stays must
    // keep its legend button rather than get a new one.
    QAbstractButton* entry = chart.legendEntry(kB);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Other · Pressure");
    EXPECT_TRUE(entry->isVisible());
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 200));

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_TRUE(chart.isSeriesHidden(kB));
    EXPECT_FALSE(chart.graphOf(kB)->visible());
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 2)) << "the axis follows what is shown";
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{kB, true}));

    low.push_back(at(20, 3));
    chart.setSeries(series);
    EXPECT_FALSE(chart.graphOf(kB)->visible()) << "a refresh keeps it hidden";
    EXPECT_EQ(chart.pointCount(kB), 2) << "its data is kept";
    // The hidden series also has a reading at 10 s, so its 200.00 would be listed here if the
    // tooltip did not skip hidden lines. Dropping the fraction moves the point by less than a
    // pixel, well within the ten allowed.
    const QPoint where(static_cast<int>(chart.plot()->xAxis->coordToPixel(10)),
                       static_cast<int>(chart.plot()->yAxis->coordToPixel(2)));
    EXPECT_FALSE(chart.tooltipAt(where).contains("200.00")) << "no tooltip value of a hidden line";

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_FALSE(chart.isSeriesHidden(kB));
    EXPECT_TRUE(chart.graphOf(kB)->visible());
    // Showing the line again must refit the axis without a refresh: 1 from the low series, 200
    // from the high one.
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(1, 200));
    EXPECT_EQ(changes.count(), 2);

    // Keys hidden before their series shows (a page restoring its choice) start hidden.
    chart.setSeriesHidden(kC, true);
    const ReadingList later{at(0, 5)};
    chart.setSeries(std::vector<ChartSeries>{{kC, kGreen, &later, "C", "", "C"}});
    EXPECT_FALSE(chart.graphOf(kC)->visible());
    EXPECT_FALSE(chart.legendEntry(kC)->isChecked());
    EXPECT_EQ(chart.legendEntry(kA), nullptr) << "entries leave with their series";
}

// The labels of each value axis are distinct and carry the digits their step needs; the time
// axis steps by 10 s over a minute and by minutes over ten.
TEST_F(LiveChartTest, TickLabelsMatchTheirStep) {
    struct ValueCase {
        double low;
        double high;
        QStringList labels;
    };
    // Ticks are multiples of the step inside the range, not the range ends: 12.05 to 12.95 with
    // step 0.2 starts at 12.2 and stops at 12.8. Trailing zeros stay, so 400.0 has as many
    // decimals as 399.9, and zero carries no minus sign.
    const ValueCase values[] = {
        {12.05, 12.95, {"12.2", "12.4", "12.6", "12.8"}},
        {0.0, 1000.0, {"0", "200", "400", "600", "800", "1000"}},
        {-0.5, 0.5, {"-0.4", "-0.2", "0.0", "0.2", "0.4"}},
        {399.7, 400.3, {"399.7", "399.8", "399.9", "400.0", "400.1", "400.2", "400.3"}},
        {0.0, 0.075, {"0.00", "0.02", "0.04", "0.06"}},
    };
    show();
    for (const ValueCase& c : values) {
        const ReadingList list{at(0, c.low), at(60, c.high)};
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        chart.plot()->replot();
        // The tick labels are rebuilt by replot(), so without the call above they would still be
        // those of the previous case.
        const QVector<QString> labels = chart.plot()->yAxis->tickVectorLabels();
        EXPECT_EQ(QStringList(labels.begin(), labels.end()), c.labels) << c.low << ".." << c.high;
    }
    struct TimeCase {
        double span;
        QStringList labels;
    };
    // The steps expected are 10 s, 60 s, 2 s and 900 s. The last row goes on to 120:00, as minutes
    // are not turned into hours.
    const TimeCase times[] = {
        {60, {"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}},
        {600,
         {"0:00", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00", "7:00", "8:00", "9:00", "10:00"}},
        {20,
         {"0:00", "0:02", "0:04", "0:06", "0:08", "0:10", "0:12", "0:14", "0:16", "0:18", "0:20"}},
        {7200, {"0:00", "15:00", "30:00", "45:00", "60:00", "75:00", "90:00", "105:00", "120:00"}},
    };
    // The expected time labels are written for this width, in which the longest rows hold eleven
    // labels.
    chart.resize(1000, 400);
    for (const TimeCase& c : times) {
        const ReadingList list{at(0, 1), at(c.span, 2)};
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        chart.plot()->replot();
        EXPECT_EQ(chart.timeTickLabels(), c.labels) << c.span;
    }
}

// A pane only tall enough for two labels still shows two numbers, wherever its range lies.
TEST(ChartTicksTest, AShortPaneStillShowsTwoValues) {
    // From 0.1 to 0.9 with two labels, the span over the count is 0.4. A step of 0.5 would put
    // only 0.5 inside the range, while 0.25 puts 0.25, 0.5 and 0.75 there. A range without span, 5
    // to 5, must still return a usable step, here 1.
    const struct {
        double lower, upper;
        int count;
        double step;
    } cases[] = {
        {0, 1000, 5, 200},    // the usual case: the least readable step
        {-300, 900, 2, 500},  // 1000 would leave only 0 inside
        {-30, 760, 2, 500},  {0.1, 0.9, 2, 0.25}, {5, 5, 2, 1},  // no span
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(valueTickStep(c.lower, c.upper, c.count), c.step)
            << c.lower << ".." << c.upper;
    }
}

TEST(ChartTicksTest, DecimalsFollowTheStep) {
    struct Case {
        double step;
        int decimals;
    };
    // The count is that of the digits needed to write the step in full, not of its order of
    // magnitude: 0.2 needs one decimal but 0.25 needs two, and 2.5 needs one though it is above 1.
    const Case cases[] = {{1, 0}, {20, 0}, {2.5, 1}, {0.2, 1}, {0.25, 2}, {0.05, 2}, {1e-3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(decimalsForStep(c.step), c.decimals) << c.step;
    }
    // Rounding in tick arithmetic can leave a tiny negative number where zero is meant, and plain
    // formatting to one decimal would print it as -0.0.
    EXPECT_EQ(valueTickLabel(-1e-17, 0.2), "0.0") << "never -0";
}

// Elapsed time reads m:ss from the first reading, clock time hh:mm:ss of the local clock, with
// ticks on round clock seconds.
TEST_F(LiveChartTest, TheTimeAxisShowsElapsedOrClockTime) {
    show();
    // The readings start 0.4 s past a whole second, so the first reading is not itself on a round
    // clock second.
    const ReadingList list{at(0.4, 1), at(60.4, 2)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
    chart.plot()->replot();
    const QRegularExpression elapsed(QStringLiteral("^\\d+:\\d\\d$"));
    for (const QString& label : chart.timeTickLabels()) {
        EXPECT_TRUE(elapsed.match(label).hasMatch()) << label.toStdString();
    }
    chart.setTimeAxisMode(TimeAxisMode::clock);
    chart.plot()->replot();
    const QStringList labels = chart.timeTickLabels();
    // Fatal on purpose: labels.front() below needs a list that is not empty.
    ASSERT_GE(labels.size(), 3);
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d0$"));
    for (const QString& label : labels) {
        EXPECT_TRUE(clock.match(label).hasMatch()) << label.toStdString();
    }
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(origin) + 400);
    // The first tick is the next full ten seconds after the first reading. The origin falls on
    // second 20, so the reading is at :20.4, and 10 - 20 % 10 adds 10 to give :30; the format
    // drops the fraction.
    EXPECT_EQ(labels.front(),
              first.addSecs(10 - first.time().second() % 10).toString(QStringLiteral("HH:mm:ss")));
    // A set drops duplicates, so equal sizes mean that no label occurs twice.
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
}

}  // namespace
}  // namespace pravik::ui
