/*
 * Exercises LiveChart by comparing what it draws with the readings it was given. A test fills
 * ReadingLists, passes pointers to them in ChartSeries, and calls setSeries again after each
 * change, which is how the chart learns of it. ChartDrawing then reads back graphs, panes, labels,
 * gaps and tooltips, while simulated mouse and wheel events drive pausing, zooming and the cursor.
 * The fixture fixes the reference time, so horizontal positions are plain seconds. Tick, label and
 * column-reduction functions are also tested without a chart.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDateTime>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "widgets/chart_drawing.h"
#include "widgets/chart_ticks.h"
#include "widgets/live_chart.h"

namespace pravik::ui {
namespace {

const QColor kBlue = QColor::fromRgba(0xFF0098C0);
const QColor kRed = QColor::fromRgba(0xFFF44336);
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
// These keys identify a series from one setSeries call to the next. The chart finds graphs, legend
// entries and hidden flags by them, so they are separate from the names shown to the user.
const QString kA = QStringLiteral("COM3 - Pressure");
const QString kB = QStringLiteral("COM4|SC12|Pressure");
const QString kC = QStringLiteral("COM3 - LiquidFlowRate");

TEST(LiveChartTimeLabelTest, WholeMinutesAndTwoDigitSeconds) {
    struct Case {
        double seconds;
        const char* label;
    };
    // Seconds are cut off, not rounded: 3725.9 is 62 minutes and 5.9 seconds and reads "62:05",
    // and 59.999 stays "0:59". Minutes do not roll over into hours, so 4500 seconds read "75:00".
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
    // A fixed instant instead of the current time, so each run produces the same positions, titles
    // and clock labels within one time zone.
    const TimePoint origin{std::chrono::seconds{1'700'000'000}};
    LiveChart chart;
    // Looks into the chart above and must be declared after it, since members are constructed in
    // the order of their declaration.
    const ChartDrawing drawing{chart};

    // The reference time is shared by all readings in the process. It is reset here and a
    // throwaway reading made at origin sets it anew, so at(10, v) is drawn at x = 10. Without that
    // reading, the first one a test makes would become zero.
    LiveChartTest() {
        TimeSeriesReading::resetReferenceTimeForTests();
        (void)TimeSeriesReading(origin, 0.0);
    }

    // Rounds to whole microseconds, because a product that lands just below a whole number would
    // otherwise lose one. That is fine enough to keep 0.0002 s and 0.0006 s apart within one
    // millisecond.
    [[nodiscard]] TimeSeriesReading at(double seconds, double value) const {
        return {origin + std::chrono::microseconds{std::llround(seconds * 1e6)}, value};
    }

    // Needed by the tests that work with pixels, mouse events or label positions: the replot lays
    // out the axis rects, and coordToPixel depends on that layout. Tests that only compare data
    // and ranges do without it.
    void show() {
        chart.resize(640, 400);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.plot()->replot();
    }

    // Returns the points of a graph in drawing order, leaving out the NaN entries that interrupt a
    // line, so that the result can be compared directly with pointsOf. An unknown key gives an
    // empty vector.
    [[nodiscard]] std::vector<QPointF> drawn(const QString& key) const {
        std::vector<QPointF> points;
        const QCPGraph* graph = drawing.graphOf(key);
        if (graph != nullptr) {
            for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
                if (!std::isnan(it->value)) {  // where a line breaks
                    points.emplace_back(it->key, it->value);
                }
            }
        }
        return points;
    }
    // A value axis shows low..high with a margin above and below of at most a tenth of it.
    static ::testing::AssertionResult shows(const QCPRange& range, double low, double high) {
        const double span = std::max(high - low, 1e-9);
        // The limits must lie strictly outside the data, so a range without a margin fails. A
        // tenth on either side makes 1.2 times the span; the added 1.0 gives flat or very narrow
        // data some room. For 1..200 the axis may cover at most 199 * 1.2 + 1 = 239.8.
        if (range.lower < low && range.upper > high && range.size() <= span * 1.2 + 1.0) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << range.lower << ".." << range.upper << " for " << low << ".." << high;
    }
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
    EXPECT_EQ(drawing.message(), "No devices connected.");

    // Handing over a series is enough to end the message; no separate call is needed to bring the
    // plot back.
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
    EXPECT_FALSE(chart.isShowingMessage());
    EXPECT_EQ(drawing.message(), QString());
    EXPECT_EQ(chart.seriesKeys(), QStringList{kA});

    chart.showMessage(QStringLiteral("Select a sensor below to plot it here"));
    EXPECT_TRUE(chart.isShowingMessage());
    EXPECT_EQ(drawing.message(), "Select a sensor below to plot it here");
    QString error;
    // With a message up there is no plot to export, so saving has to fail and say why.
    EXPECT_FALSE(chart.saveImage(QStringLiteral("unused.png"), &error));
    EXPECT_FALSE(error.isEmpty());
}

// The list changes only as the model changes it: growing at the back, trimmed at the front,
// cleared. After every step the drawn line is exactly the list and the axes span it.
TEST_F(LiveChartTest, FollowsEveryWayTheListChanges) {
    ReadingList list;
    const auto push = [&](double seconds, double value) { list.push_back(at(seconds, value)); };
    const auto trim = [&](int count) {
        // The count must not exceed the length of the list, since pop_front on an empty list is
        // not allowed.
        for (int i = 0; i < count; ++i) {
            list.pop_front();
        }
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other: each changes the list the previous one left. After "appended"
    // it holds the values 1, 2, 3, 4 and 0.5; trimming two and adding one leaves 3, 4, 0.5 and 9.
    // The last step ends with the same length and newest time as before, so a chart that compared
    // only those two would keep drawing the old points.
    const Step steps[] = {
        {"first readings, two in one millisecond",
         [&] {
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
             trim(2);
             push(5, 9);
         }},
        {"readings sharing the newest timestamp",
         [&] {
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
             trim(2);
             push(10, 1);
             push(10, 2);
             push(11, 3);
         }},
        {"cleared and refilled to the same length and newest time",
         [&] {
             list.clear();
             push(9, 4);
             push(10, 5);
             push(11, 7);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // Called after "unchanged" as well, where a repeated refresh must not add any point a
        // second time.
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        EXPECT_EQ(drawn(kA), pointsOf(list));
        EXPECT_EQ(drawing.pointCount(kA), static_cast<int>(list.size()));
        // After "cleared" there is no front or back to compare the axes with.
        if (list.size() < 2) {
            continue;
        }
        const auto [low, high] =
            std::minmax_element(list.begin(), list.end(),
                                [](const auto& a, const auto& b) { return a.value() < b.value(); });
        const QCPRange x = chart.plot()->xAxis->range();
        const QCPRange y = chart.plot()->yAxis->range();
        // The time axis runs exactly from the first reading to the last, without the margin that
        // the value axis has.
        EXPECT_DOUBLE_EQ(x.lower, list.front().chartPoint().x());
        EXPECT_DOUBLE_EQ(x.upper, list.back().chartPoint().x());
        EXPECT_TRUE(shows(y, low->value(), high->value()));
    }
}

TEST_F(LiveChartTest, DrawsSeriesInTheGivenOrderAndDropsThoseNoLongerNamed) {
    const ReadingList a{at(1, 1), at(2, 2)};
    const ReadingList b{at(0, -3), at(3, 1)};
    const ReadingList c{at(2, 10)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &a}, {kB, kRed, &b}});
    const QCPRange x = chart.plot()->xAxis->range();
    const QCPRange y = chart.plot()->yAxis->range();
    // The first series covers 1..2 and the second 0..3, so the shared axis has to be 0..3. The
    // QPointF merely serves as a pair of numbers here.
    EXPECT_EQ(QPointF(x.lower, x.upper), QPointF(0, 3)) << "one time axis over all series";
    EXPECT_TRUE(shows(y, -3, 2)) << "one value axis over all series";

    // One call changes everything at once: kA goes, kC is new and comes first, and kB stays but
    // moves and gets another colour.
    chart.setSeries(std::vector<ChartSeries>{{kC, kGreen, &c}, {kB, kBlue, &b}});
    EXPECT_EQ(chart.seriesKeys(), (QStringList{kC, kB}));
    EXPECT_EQ(drawing.graphOf(kA), nullptr);
    EXPECT_EQ(chart.plot()->graphCount(), 2);
    EXPECT_EQ(drawing.graphOf(kB)->pen().color(), kBlue) << "the page may give a new colour";
    EXPECT_EQ(drawing.graphOf(kC)->lineStyle(), QCPGraph::lsLine);
    EXPECT_TRUE(drawing.graphOf(kC)->scatterStyle().isNone());
    EXPECT_EQ(drawing.graphOf(kC)->brush().style(), Qt::NoBrush);
    std::vector<QString> layerOrder;
    // The children of a layer are listed in the order they are painted, the first one beneath the
    // others. The cast passes over anything on the layer that is not a graph.
    for (QCPLayerable* layerable : chart.plot()->layer(QStringLiteral("main"))->children()) {
        if (auto* graph = qobject_cast<QCPGraph*>(layerable)) {
            layerOrder.push_back(graph->name());
        }
    }
    EXPECT_EQ(layerOrder, (std::vector<QString>{kC, kB})) << "the new first series drawn first";
}

// Paused, nothing shown goes: what the store trims stays drawn, the axes stay; live again, the
// chart is the store's window once more.
TEST_F(LiveChartTest, PauseHoldsEveryPointShownAndLiveFollowsTheStoreAgain) {
    show();
    ReadingList list;
    for (int i = 0; i <= 10; ++i) {
        list.push_back(at(i, i % 3));
    }
    const std::vector<ChartSeries> series{{kA, kBlue, &list}};
    chart.setSeries(series);
    const std::vector<QPointF> before = drawn(kA);
    auto* toggle = chart.findChild<QPushButton*>(QStringLiteral("chartPauseButton"));
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->text(), "Pause");
    QSignalSpy changes(&chart, &LiveChart::pausedChanged);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_TRUE(chart.isPaused());
    EXPECT_EQ(toggle->text(), "Back to live");
    const QCPRange x = chart.plot()->xAxis->range();
    const QCPRange y = chart.plot()->yAxis->range();
    // Twelve readings leave and twelve arrive over the three rounds. The list began with eleven,
    // so at the end it holds none of the points that were on screen, and those still drawn can
    // only have been kept by the chart.
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 4; ++i) {
            list.pop_front();
            list.push_back(at(11 + round * 4 + i, 7));
        }
        chart.setSeries(series);
    }
    const std::vector<QPointF> held = drawn(kA);
    // std::equal takes its length from before and would run past the end of a shorter held, so the
    // sizes have to be settled first.
    ASSERT_GE(held.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), held.begin()))
        << "every point that was shown is still drawn";
    EXPECT_EQ(held.back(), list.back().chartPoint()) << "readings keep arriving while paused";
    EXPECT_EQ(chart.plot()->xAxis->range(), x);
    // The new readings have the value 7, far above the 0..2 shown so far, and still must not move
    // the value axis during a pause.
    EXPECT_EQ(chart.plot()->yAxis->range(), y);

    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(chart.isPaused());
    EXPECT_EQ(toggle->text(), "Pause");
    EXPECT_EQ(drawn(kA), pointsOf(list));
    EXPECT_EQ(chart.plot()->xAxis->range(),
              QCPRange(list.front().chartPoint().x(), list.back().chartPoint().x()));
    // One signal for pausing and one for returning; the refreshes in between must not emit any.
    EXPECT_EQ(changes.count(), 2);
}

// The wheel zooms and a drag pans the time axis, live or not: either stops following, and
// "Back to live" or a double-click follows again.
TEST_F(LiveChartTest, WheelAndDragChangeTheTimeRangeAndBackToLiveFollows) {
    show();
    ReadingList list;
    for (int i = 0; i <= 60; ++i) {
        list.push_back(at(i, std::sin(i)));
    }
    const std::vector<ChartSeries> series{{kA, kBlue, &list}};
    chart.setSeries(series);
    chart.plot()->replot();
    const QPoint centre = chart.plot()->axisRect()->rect().center();
    // 120 is the angle delta of one ordinary wheel notch. The pointer is at the centre, so zooming
    // in has to move the lower end of the range up from 0.
    QWheelEvent wheel(centre, chart.plot()->mapToGlobal(centre), {}, QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart.plot(), &wheel);
    EXPECT_TRUE(chart.isPaused());
    const QCPRange zoomed = chart.plot()->xAxis->range();
    EXPECT_LT(zoomed.size(), 60.0);
    EXPECT_GT(zoomed.lower, 0.0);
    list.push_back(at(61, 1));
    chart.setSeries(series);
    EXPECT_EQ(chart.plot()->xAxis->range(), zoomed) << "new readings do not move a zoomed view";

    auto* toggle = chart.findChild<QPushButton*>(QStringLiteral("chartPauseButton"));
    QTest::mouseClick(toggle, Qt::LeftButton);
    EXPECT_FALSE(chart.isPaused());
    // Returning to live takes in the reading at 61 s that arrived while the view was held.
    EXPECT_EQ(chart.plot()->xAxis->range(), QCPRange(0, 61));

    // Seconds per pixel at the full range of 61 s. Dragging 100 pixels to the right brings earlier
    // times into view, so the lower end should fall to about -100 * perPixel; two pixels of
    // tolerance cover rounding.
    const double perPixel = 61.0 / chart.plot()->axisRect()->width();
    QTest::mousePress(chart.plot(), Qt::LeftButton, {}, centre);
    // Sent as two moves, the way a real drag comes in steps between press and release.
    QTest::mouseMove(chart.plot(), centre + QPoint(50, 0));
    QTest::mouseMove(chart.plot(), centre + QPoint(100, 0));
    QTest::mouseRelease(chart.plot(), Qt::LeftButton, {}, centre + QPoint(100, 0));
    EXPECT_TRUE(chart.isPaused()) << "dragging looks back";
    const QCPRange panned = chart.plot()->xAxis->range();
    EXPECT_NEAR(panned.lower, -100 * perPixel, 2 * perPixel);
    // A pan shifts both ends equally, so the length of the range may differ only by floating-point
    // error.
    EXPECT_NEAR(panned.size(), 61.0, 1e-6);
    EXPECT_FALSE(drawing.pinnedTime()) << "a drag is no click";
    for (QCPAxisRect* pane : drawing.panes()) {
        EXPECT_EQ(pane->axis(QCPAxis::atBottom)->range(), panned);
    }

    QTest::mouseDClick(chart.plot(), Qt::LeftButton, {}, centre);
    EXPECT_FALSE(chart.isPaused()) << "a double-click returns to live";
}

// The cursor reads every shown series at its time, in every pane, with names and units; a
// click pins it there.
TEST_F(LiveChartTest, TheCursorNamesEverySeriesWithItsValueAndUnit) {
    show();
    // At 12.3 s the cursor shows the latest reading at or before that time, the one at 10 s: 2.5
    // and -4. It does not interpolate towards the next, and values are given with two decimals.
    const ReadingList flow{at(0, 1), at(10, 2.5), at(20, 1.23456)};
    const ReadingList pressure{at(10, -4), at(20, 3)};
    const ReadingList hidden{at(0, 9), at(20, 9)};
    chart.setSeriesHidden(kC, true);
    chart.setSeries(
        std::vector<ChartSeries>{{kA, kRed, &flow, "Base · Flow", "µl/min", "µl/min"},
                                 {kB, kGreen, &pressure, "SC12 · Pressure", "mbar", "mbar"},
                                 {kC, kBlue, &hidden, "Hidden one", "mbar", "mbar"}});
    // Lays out the panes so that the pixel positions computed below match what is on screen.
    chart.plot()->replot();
    const QCPAxis& xAxis = *chart.plot()->xAxis;
    const auto pixelOf = [&](double seconds) {
        return static_cast<int>(std::lround(xAxis.coordToPixel(seconds)));
    };
    const int y = drawing.panes().front()->rect().center().y();

    const QString at12 = drawing.tooltipAt(QPoint(pixelOf(12.3), y));
    for (const char* text : {"Base · Flow", "2.50 µl/min", "SC12 · Pressure", "-4.00 mbar"}) {
        EXPECT_TRUE(at12.contains(QString::fromUtf8(text))) << text << " in " << at12.toStdString();
    }
    EXPECT_TRUE(at12.contains(QStringLiteral("0:12."))) << "the time in the axis's format";
    EXPECT_FALSE(at12.contains(QStringLiteral("Hidden one")));
    // The tooltip lists the series in the order they were given, flow before pressure.
    EXPECT_LT(at12.indexOf(QStringLiteral("Flow")), at12.indexOf(QStringLiteral("Pressure")));
    const QString early = drawing.tooltipAt(QPoint(pixelOf(5), y));
    EXPECT_TRUE(early.contains(QStringLiteral("1.00 µl/min")));
    EXPECT_TRUE(early.contains(QStringLiteral("–"))) << "no pressure before its first reading";
    // Two pixels above the lower edge of the plot lies the strip of time labels, outside the
    // panes.
    EXPECT_EQ(drawing.tooltipAt(QPoint(pixelOf(10), chart.plot()->height() - 2)), QString())
        << "nothing over the time labels";

    auto* tooltip = chart.plot()->findChild<QLabel*>(QStringLiteral("chartTooltip"));
    auto* line = chart.plot()->findChild<QWidget*>(QStringLiteral("chartCursor"));
    ASSERT_NE(tooltip, nullptr);
    ASSERT_NE(line, nullptr);
    QTest::mouseMove(chart.plot(), QPoint(pixelOf(12.3), y));
    EXPECT_TRUE(tooltip->isVisible());
    EXPECT_TRUE(line->isVisible());
    EXPECT_NEAR(line->x(), pixelOf(12.3), 1);
    // One line has to cover the panes from the top of the first to the bottom of the last.
    EXPECT_GE(line->height(), drawing.panes().back()->bottom() - drawing.panes().front()->top());
    EXPECT_TRUE(chart.plot()->rect().contains(tooltip->geometry()));

    QTest::mouseClick(chart.plot(), Qt::LeftButton, {}, QPoint(pixelOf(12.3), y));
    ASSERT_TRUE(drawing.pinnedTime());
    // The pointer sits on whole pixels, so the pinned time can only come close to 12.3 s.
    EXPECT_NEAR(*drawing.pinnedTime(), 12.3, 0.2);
    QTest::mouseMove(chart.plot(), QPoint(pixelOf(18), y));
    EXPECT_NEAR(line->x(), pixelOf(12.3), 1) << "a pinned cursor stays";
    EXPECT_TRUE(tooltip->text().contains(QStringLiteral("2.50 µl/min")));
    // The second click releases the pin even though it lands at another time; it does not pin the
    // cursor there.
    QTest::mouseClick(chart.plot(), Qt::LeftButton, {}, QPoint(pixelOf(18), y));
    EXPECT_FALSE(drawing.pinnedTime());

    chart.setTimeAxisMode(TimeAxisMode::clock);
    const QString clock = drawing.tooltipAt(QPoint(pixelOf(12.3), y));
    EXPECT_TRUE(clock.contains(QRegularExpression(QStringLiteral("\\b\\d\\d:\\d\\d:\\d\\d\\b"))))
        << clock.toStdString();
}

// A reading missing for more than three usual intervals breaks the line; readings that arrive
// in pieces, a short stall and the front being trimmed do not.
TEST_F(LiveChartTest, AGapBreaksTheLine) {
    show();
    struct Case {
        const char* what;
        std::vector<double> times;
        QList<double> gaps;
    };
    std::vector<double> steady;
    std::vector<double> switchedOff;
    std::vector<double> pieces;
    std::vector<double> stall;
    for (int i = 0; i <= 20; ++i) {
        steady.push_back(i * 0.1);
        switchedOff.push_back(i * 0.1);
        // From the tenth reading on, the times are shifted by 0.3 s, so the step from 0.9 s to 1.3
        // s is 0.4 s. That is four usual intervals, yet it must not break the line, so the ratio
        // to the usual interval cannot be the only criterion.
        stall.push_back(i < 10 ? i * 0.1 : i * 0.1 + 0.3);
        // Five readings share one time, so most intervals between neighbours are zero. Taking zero
        // as the usual interval would turn each step of 0.25 s into a gap.
        for (int k = 0; k < 5; ++k) {
            pieces.push_back(i * 0.25);  // five readings per received piece
        }
    }
    for (int i = 0; i <= 20; ++i) {
        switchedOff.push_back(10.0 + i * 0.1);
    }
    // A gap is reported at the last reading before it. The switched-off series runs to 2.0 s and
    // goes on at 10.0 s, hence the single entry 2.0.
    const Case cases[] = {
        {"steady", steady, {}},
        {"switched off for 8 s", switchedOff, {2.0}},
        {"in pieces", pieces, {}},
        {"a 0.4 s stall", stall, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReadingList list;
        for (double t : c.times) {
            list.push_back(at(t, 1));
        }
        // Passing no series first drops the graph for kA, so each case starts from nothing instead
        // of being taken as a change to the previous list.
        chart.setSeries(std::vector<ChartSeries>{});
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list, "A", "bar", "bar"}});
        ASSERT_EQ(drawing.gapsOf(kA).size(), c.gaps.size());
        for (qsizetype i = 0; i < c.gaps.size(); ++i) {
            EXPECT_NEAR(drawing.gapsOf(kA)[i], c.gaps[i], 1e-6);
        }
        // The point that interrupts the line is not a reading and must not be counted as one.
        EXPECT_EQ(drawing.pointCount(kA), static_cast<int>(list.size()));
    }

    // Arriving one by one, then the front trimmed past the gap.
    ReadingList live;
    // The series holds a pointer to the list, so this one vector can be passed again each time the
    // list has grown.
    const std::vector<ChartSeries> series{{kA, kBlue, &live, "A", "bar", "bar"}};
    chart.setSeries(std::vector<ChartSeries>{});
    // The table above hands over whole lists; here each reading comes with its own refresh, so the
    // gap has to be found while points are being appended.
    for (double t : switchedOff) {
        live.push_back(at(t, 1));
        chart.setSeries(series);
    }
    ASSERT_EQ(drawing.gapsOf(kA).size(), 1);
    const int y = chart.plot()->axisRect()->rect().center().y();
    const auto pixel = static_cast<int>(chart.plot()->xAxis->coordToPixel(6.0));
    EXPECT_TRUE(drawing.tooltipAt(QPoint(pixel, y)).contains(QStringLiteral("–")))
        << "no value inside a gap";
    // Removes everything before the gap, so the list then starts at 10.0 s. With no reading left
    // on its far side, the gap must go too.
    while (live.front().chartPoint().x() < 5) {
        live.pop_front();
    }
    chart.setSeries(series);
    EXPECT_TRUE(drawing.gapsOf(kA).isEmpty());
    EXPECT_EQ(drawn(kA), pointsOf(live));
}

TEST_F(LiveChartTest, ExportsWhatIsShownWithTitleAndLegend) {
    show();
    ReadingList list;
    for (int i = 0; i <= 90; ++i) {
        list.push_back(at(i, i % 7));
    }
    chart.setBoardNames({QStringLiteral("Chip station"), QStringLiteral("Base 2")});
    chart.setSeries(
        std::vector<ChartSeries>{{kA, kBlue, &list, "Chip station · Flow", "µl/min", "µl/min"}});
    chart.showTimeRange(QCPRange(30, 75));
    EXPECT_TRUE(chart.isPaused());
    // The date and times of day of the stretch, whatever the axis labels say.
    const auto wall = [&](int seconds, const char* format) {
        return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(origin) + seconds * 1000)
            .toString(QString::fromLatin1(format));
    };
    EXPECT_EQ(drawing.exportTitle(), "Chip station, Base 2  ·  " + wall(30, "yyyy-MM-dd HH:mm:ss") +
                                         " – " + wall(75, "HH:mm:ss"));

    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("chart.png"));
    QString error;
    ASSERT_TRUE(chart.saveImage(png, &error)) << error.toStdString();
    QImageReader reader(png);
    EXPECT_EQ(reader.format(), "png");
    EXPECT_EQ(reader.size().width(), 2 * chart.plot()->width()) << "twice the screen's resolution";
    // The height must exceed twice that of the plot, because the title and legend are added above
    // it, while the width is exactly doubled.
    EXPECT_GT(reader.size().height(), 2 * chart.plot()->height()) << "title and legend above";
    EXPECT_EQ(chart.timeRange(), QCPRange(30, 75)) << "exporting leaves the view as it was";

    const QString pdf = dir.filePath(QStringLiteral("chart.pdf"));
    ASSERT_TRUE(chart.saveImage(pdf, &error)) << error.toStdString();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));

    // SVG where the program was built with Qt's SVG module, which it offers then.
    const QString svg = dir.filePath(QStringLiteral("chart.svg"));
    // The offered file filters tell whether SVG can be written. Where it is not offered, saving
    // under that ending must fail instead of producing some other format.
    if (LiveChart::exportFilters().join(QString()).contains(QStringLiteral("*.svg"))) {
        ASSERT_TRUE(chart.saveImage(svg, &error)) << error.toStdString();
        QFile svgFile(svg);
        ASSERT_TRUE(svgFile.open(QIODevice::ReadOnly));
        const QByteArray text = svgFile.readAll();
        EXPECT_TRUE(text.contains("<svg"));
        EXPECT_TRUE(text.contains("Chip station, Base 2")) << "the title is in the drawing";
    } else {
        EXPECT_FALSE(chart.saveImage(svg, &error));
    }

    // Each way of failing has to name something the user can act on: the folder that does not
    // exist, or an ending that would have worked.
    struct Bad {
        QString path;
        const char* says;
    };
    const Bad bad[] = {{dir.filePath(QStringLiteral("missing/chart.png")), "missing"},
                       {dir.filePath(QStringLiteral("missing/chart.pdf")), "missing"},
                       {dir.filePath(QStringLiteral("chart.bmp")), ".png"}};
    for (const Bad& b : bad) {
        EXPECT_FALSE(chart.saveImage(b.path, &error)) << b.path.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(b.says))) << error.toStdString();
    }

    // The dialog starts in the documents folder, made when missing, with a name from the time.
    QTemporaryDir config;
    const QString documents = config.filePath(QStringLiteral("papers/charts"));
    // The variable belongs to the whole process, so its value is kept here and put back after the
    // one call that should see the temporary folder.
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QFile dirs(config.filePath(QStringLiteral("user-dirs.dirs")));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // On Linux, Qt looks up the documents folder in user-dirs.dirs under the configuration
    // directory. This entry points it to a folder that does not exist yet.
    dirs.write("XDG_DOCUMENTS_DIR=\"" + documents.toLocal8Bit() + "\"\n");
    dirs.close();
    const QString path =
        LiveChart::defaultExportPath(QDateTime(QDate(2027, 1, 4), QTime(22, 30, 5)));
    qputenv("XDG_CONFIG_HOME", oldConfig);
    // The time is written with hyphens in place of colons, because colons are not allowed in file
    // names on some systems.
    EXPECT_EQ(path, documents + QStringLiteral("/chart 2027-01-04 22-30-05.png"));
    EXPECT_TRUE(QFileInfo(documents).isDir());
}

// Flow near 12 and gas near 400: each unit gets a pane whose value axis spans its own series, so
// neither lies flat under the other; same units share a pane; all panes share the time axis.
TEST_F(LiveChartTest, EachUnitGetsAPaneScaledToItsOwnSeries) {
    show();
    const ReadingList flowA{at(0, 12.1), at(5, 12.4), at(10, 12.2)};
    const ReadingList flowB{at(0, 11.9), at(10, 12.0)};
    const ReadingList gas{at(2, 390), at(12, 410)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &flowA, "A", "µl/min", "µl/min"},
                                             {kB, kRed, &gas, "B", "sccm", "sccm"},
                                             {kC, kGreen, &flowB, "C", "µl/min", "µl/min"}});
    chart.plot()->replot();
    // Three series but two units. The titles follow the first appearance of each unit, so the
    // third series joins the first pane rather than opening another.
    ASSERT_EQ(drawing.panes().size(), 2);
    EXPECT_EQ(drawing.paneTitles(), (QStringList{"µl/min", "sccm"}));
    EXPECT_EQ(drawing.paneOf(kA), drawing.paneOf(kC));
    EXPECT_NE(drawing.paneOf(kA), drawing.paneOf(kB));
    const QCPRange flow = drawing.paneOf(kA)->axis(QCPAxis::atLeft)->range();
    const QCPRange gasRange = drawing.paneOf(kB)->axis(QCPAxis::atLeft)->range();
    // The flow pane spans both of its series: 11.9 comes from the second and 12.4 from the first.
    EXPECT_TRUE(shows(flow, 11.9, 12.4));
    EXPECT_TRUE(shows(gasRange, 390, 410));
    for (QCPAxisRect* pane : drawing.panes()) {
        // The flow readings end at 10 s, but the gas goes on to 12 s, and each pane has to show
        // the whole of it.
        EXPECT_EQ(pane->axis(QCPAxis::atBottom)->range(), QCPRange(0, 12)) << "one time axis";
    }
    const auto rects = drawing.labelRects();
    for (const QString& title : drawing.paneTitles()) {
        const auto titled = std::find_if(rects.begin(), rects.end(),
                                         [&](const auto& label) { return label.first == title; });
        ASSERT_NE(titled, rects.end()) << title.toStdString();
        // Panes and titles are listed in the same order, so the index of a title also finds its
        // pane.
        const QCPAxisRect* pane = drawing.panes()[drawing.paneTitles().indexOf(title)];
        EXPECT_LE(titled->second.bottom(), pane->top()) << "written above its pane";
        EXPECT_GE(titled->second.left(), pane->left());
    }
    EXPECT_TRUE(drawing.panes().front()->axis(QCPAxis::atBottom)->tickVectorLabels().isEmpty())
        << "only the bottom pane labels the times";
    EXPECT_FALSE(drawing.panes().back()->axis(QCPAxis::atBottom)->tickVectorLabels().isEmpty());
    EXPECT_LT(drawing.panes().front()->bottom(), drawing.panes().back()->top()) << "stacked";
    EXPECT_EQ(drawing.panes().front()->left(), drawing.panes().back()->left()) << "aligned";

    // The gas leaves: one pane again, its points kept.
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &flowA, "A", "µl/min", "µl/min"}});
    EXPECT_EQ(drawing.panes().size(), 1);
    EXPECT_EQ(drawing.pointCount(kA), 3);
    EXPECT_EQ(chart.plot()->graphCount(), 1);
}

// Clicking an entry hides the line and lets its pane scale to the others; clicking again brings
// it back. The entry shows the newest value with its unit.
// Two units can share a pane, the second on its right axis with a range of its own; the user's
// choice lasts while both are shown and is undone the same way.
TEST_F(LiveChartTest, TwoUnitsShareAPaneOnLeftAndRightAxes) {
    show();
    const ReadingList flow{at(0, 12.1), at(5, 12.4), at(10, 12.2)};
    const ReadingList gas{at(2, 390), at(12, 410)};
    const ReadingList volts{at(0, 1), at(12, 2)};
    const std::vector<ChartSeries> series{{kA, kBlue, &flow, "A", "µl/min", "µl/min"},
                                          {kB, kRed, &gas, "B", "sccm", "sccm"},
                                          {kC, kGreen, &volts, "C", "V", "V"}};
    QSignalSpy asked(&chart, &LiveChart::arrangementChanged);
    // The arrangement is stored by unit and may be made before any series with that unit exists;
    // setSeries then applies it.
    chart.shareRightAxis(QStringLiteral("sccm"), QStringLiteral("µl/min"));
    EXPECT_EQ(asked.size(), 1);
    chart.setSeries(series);
    chart.plot()->replot();
    ASSERT_EQ(drawing.paneTitles(), (QStringList{"µl/min", "V"}));
    EXPECT_EQ(drawing.rightAxisTitle(0), QStringLiteral("sccm"));
    EXPECT_EQ(drawing.rightAxisTitle(1), QString());
    EXPECT_EQ(drawing.paneOf(kA), drawing.paneOf(kB));
    QCPAxisRect* shared = drawing.paneOf(kA);
    EXPECT_EQ(drawing.graphOf(kB)->valueAxis(), shared->axis(QCPAxis::atRight));
    EXPECT_TRUE(shows(shared->axis(QCPAxis::atLeft)->range(), 12.1, 12.4));
    EXPECT_TRUE(shows(shared->axis(QCPAxis::atRight)->range(), 390, 410)) << "its own range";
    // Units, not panes, carry the fixed range: sccm is on the right axis here, and the left one
    // goes on following its own readings.
    chart.setPaneRange(QStringLiteral("sccm"), QCPRange(0, 1000));
    EXPECT_EQ(shared->axis(QCPAxis::atRight)->range(), QCPRange(0, 1000));
    EXPECT_TRUE(shows(shared->axis(QCPAxis::atLeft)->range(), 12.1, 12.4));
    chart.plot()->replot();
    const auto rects = drawing.labelRects();
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(),
                            [](const auto& label) { return label.first == "sccm"; }));
    // Compares each pair of labels once by starting the inner loop after the outer index, which
    // also keeps a label from being compared with itself.
    for (qsizetype i = 0; i < rects.size(); ++i) {
        for (qsizetype j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(rects[i].second.intersects(rects[j].second))
                << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
        }
    }

    // An empty second unit undoes the sharing. The unit returns to the place its series has in the
    // list, between µl/min and V.
    chart.shareRightAxis(QStringLiteral("sccm"), {});
    chart.setSeries(series);
    EXPECT_EQ(drawing.paneTitles(), (QStringList{"µl/min", "sccm", "V"}));
    EXPECT_EQ(drawing.graphOf(kB)->valueAxis(), drawing.paneOf(kB)->axis(QCPAxis::atLeft));
    EXPECT_EQ(drawing.pointCount(kB), 2) << "its points kept";
}

TEST_F(LiveChartTest, TheLegendNamesEachSeriesAndHidesAndShowsIt) {
    show();
    ReadingList low{at(0, 1), at(10, 2)};
    const ReadingList high{at(0, 100), at(10, 200)};
    const std::vector<ChartSeries> series{{kA, kBlue, &low, "Board · Pressure", "mbar", "mbar"},
                                          {kB, kRed, &high, "Other · Pressure", "mbar", "mbar"}};
    chart.setSeries(series);
    QSignalSpy changes(&chart, &LiveChart::seriesHiddenChanged);
    // The same button is clicked again after a refresh further down, so entries have to survive
    // setSeries as long as their series stays.
    QAbstractButton* entry = drawing.legendEntry(kB);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->text(), "Other · Pressure");
    EXPECT_TRUE(entry->isVisible());
    EXPECT_TRUE(shows(chart.plot()->yAxis->range(), 1, 200));

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_TRUE(chart.isSeriesHidden(kB));
    EXPECT_FALSE(drawing.graphOf(kB)->visible());
    // Hiding the series that reaches 200 lets the axis shrink to 1..2, the span of the one left.
    EXPECT_TRUE(shows(chart.plot()->yAxis->range(), 1, 2)) << "the axis follows what is shown";
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(changes.at(0), (QVariantList{kB, true}));

    low.push_back(at(20, 3));
    chart.setSeries(series);
    EXPECT_FALSE(drawing.graphOf(kB)->visible()) << "a refresh keeps it hidden";
    EXPECT_EQ(drawing.pointCount(kB), 2) << "its data is kept";
    // The spot where the visible series reads 2. The hidden one has a reading of 200 at the same
    // time, which would show up in the tooltip if hidden series were not left out.
    const QPoint where(static_cast<int>(chart.plot()->xAxis->coordToPixel(10)),
                       static_cast<int>(chart.plot()->yAxis->coordToPixel(2)));
    EXPECT_FALSE(drawing.tooltipAt(where).contains("200.00"))
        << "no tooltip value of a hidden line";

    QTest::mouseClick(entry, Qt::LeftButton);
    EXPECT_FALSE(chart.isSeriesHidden(kB));
    EXPECT_TRUE(drawing.graphOf(kB)->visible());
    EXPECT_TRUE(shows(chart.plot()->yAxis->range(), 1, 200));
    EXPECT_EQ(changes.count(), 2);

    // Keys hidden before their series shows (a page restoring its choice) start hidden.
    chart.setSeriesHidden(kC, true);
    const ReadingList later{at(0, 5)};
    chart.setSeries(std::vector<ChartSeries>{{kC, kGreen, &later, "C", "", "C"}});
    EXPECT_FALSE(drawing.graphOf(kC)->visible());
    EXPECT_FALSE(drawing.legendEntry(kC)->isChecked());
    // kA was not named in the last setSeries call, so its entry is gone and looking it up gives
    // null.
    EXPECT_EQ(drawing.legendEntry(kA), nullptr) << "entries leave with their series";
}

// The labels of each value axis are distinct and carry the digits their step needs; the time
// axis steps by 10 s over a minute and by minutes over ten.
TEST_F(LiveChartTest, TickLabelsMatchTheirStep) {
    struct ValueCase {
        double low;
        double high;
        QStringList labels;
    };
    // The labels are the multiples of the step that fall inside the range. For 12.05..12.95 the
    // step is 0.2, so 12.0 and 13.0 are outside and 12.2 to 12.8 remain. For 0..0.075 the step of
    // 0.02 needs two decimals and ends at 0.06.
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
        // Fixing the range takes away the margin of autoscaling, so the limits in the table are
        // exactly those of the axis. The series has no unit, and its pane is addressed by an empty
        // one.
        chart.setPaneRange(QString(), QCPRange(c.low, c.high));
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        chart.plot()->replot();
        const QVector<QString> labels = chart.plot()->yAxis->tickVectorLabels();
        EXPECT_EQ(QStringList(labels.begin(), labels.end()), c.labels) << c.low << ".." << c.high;
    }
    struct TimeCase {
        double span;
        QStringList labels;
    };
    // The steps are 10 s, 1 min, 2 s and 15 min. With 7200 s, for example, 7200 / 900 = 8 steps
    // give nine labels, still in minutes at "120:00".
    const TimeCase times[] = {
        {60, {"0:00", "0:10", "0:20", "0:30", "0:40", "0:50", "1:00"}},
        {600,
         {"0:00", "1:00", "2:00", "3:00", "4:00", "5:00", "6:00", "7:00", "8:00", "9:00", "10:00"}},
        {20,
         {"0:00", "0:02", "0:04", "0:06", "0:08", "0:10", "0:12", "0:14", "0:16", "0:18", "0:20"}},
        {7200, {"0:00", "15:00", "30:00", "45:00", "60:00", "75:00", "90:00", "105:00", "120:00"}},
    };
    // Goes back to autoscaling, since the fixed range of the last value case would otherwise stay
    // in force.
    chart.setPaneRange(QString(), std::nullopt);
    chart.resize(1000, 400);
    for (const TimeCase& c : times) {
        const ReadingList list{at(0, 1), at(c.span, 2)};
        chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
        chart.plot()->replot();
        EXPECT_EQ(drawing.timeTickLabels(), c.labels) << c.span;
    }
}

// A pane only tall enough for two labels still shows two numbers, wherever its range lies.
TEST(ChartTicksTest, AShortPaneStillShowsTwoValues) {
    // count is the number of labels there is room for. For 0.1..0.9 a step of 0.5 would leave only
    // 0.5 inside, so the answer is 0.25 with 0.25, 0.5 and 0.75. For -30..760 a step of 500
    // already gives 0 and 500. A range without a span still needs a usable step.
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
    // The number of decimals is what it takes to write the step itself: 2.5 needs one and 0.25
    // needs two, although 0.2 is of similar size.
    const Case cases[] = {{1, 0}, {20, 0}, {2.5, 1}, {0.2, 1}, {0.25, 2}, {0.05, 2}, {1e-3, 3}};
    for (const Case& c : cases) {
        EXPECT_EQ(decimalsForStep(c.step), c.decimals) << c.step;
    }
    // A tick meant to be zero can come out as a tiny negative number through rounding, and plain
    // formatting would print it with a minus sign.
    EXPECT_EQ(valueTickLabel(-1e-17, 0.2), "0.0") << "never -0";
}

// Elapsed time reads m:ss from the first reading, clock time hh:mm:ss of the local clock, with
// ticks on round clock seconds.
TEST_F(LiveChartTest, TheTimeAxisShowsElapsedOrClockTime) {
    show();
    // Starts 0.4 s after the reference time, so that the first reading does not fall on a whole
    // second and a tick cannot simply sit on it.
    const ReadingList list{at(0.4, 1), at(60.4, 2)};
    chart.setSeries(std::vector<ChartSeries>{{kA, kBlue, &list}});
    chart.plot()->replot();
    const QRegularExpression elapsed(QStringLiteral("^\\d+:\\d\\d$"));
    for (const QString& label : drawing.timeTickLabels()) {
        EXPECT_TRUE(elapsed.match(label).hasMatch()) << label.toStdString();
    }
    chart.setTimeAxisMode(TimeAxisMode::clock);
    chart.plot()->replot();
    const QStringList labels = drawing.timeTickLabels();
    ASSERT_GE(labels.size(), 3);
    // Over one minute the clock ticks are ten seconds apart, so each label has to end in 0.
    const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d0$"));
    for (const QString& label : labels) {
        EXPECT_TRUE(clock.match(label).hasMatch()) << label.toStdString();
    }
    const QDateTime first = QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(origin) + 400);
    // Works out the next full ten seconds after the first reading. The clock stands at second 20
    // and 0.4 there; 10 - 20 % 10 is 10, so the first label ends in 30. The tick at 20 lies just
    // before the data.
    EXPECT_EQ(labels.front(),
              first.addSecs(10 - first.time().second() % 10).toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
}

}  // namespace
}  // namespace pravik::ui

namespace pravik::ui {
namespace {

// The chart as the smallest window leaves it with the alarm banner up, five units and two
// series each: every pane keeps its least height and the area scrolls, the legend keeps to two
// rows with the rest behind "+N", and no two labels overlap or leave the plot.
TEST_F(LiveChartTest, FiveUnitsAtTheSmallestSizeStayReadable) {
    const char* units[] = {"µl/min", "mbar", "sccm", "ppm", "V"};
    std::vector<ReadingList> lists;
    // The series store pointers to the elements of this vector. Space for all ten is reserved up
    // front, because a reallocation in emplace_back would leave the earlier pointers dangling.
    lists.reserve(10);
    std::vector<ChartSeries> series;
    for (int u = 0; u < 5; ++u) {
        for (int k = 0; k < 2; ++k) {
            ReadingList& list = lists.emplace_back();
            for (int i = 0; i <= 30; ++i) {
                // Gives each series its own level with a ripple on top: the very first moves
                // around 100 by up to 10, the very last around 1000 by up to 50.
                list.push_back(at(i, (u + 1) * 100.0 * (k + 1) + std::sin(i) * 10.0 * (u + 1)));
            }
            series.push_back({QStringLiteral("COM%1|SC1%2|S").arg(u).arg(k), kBlue, &list,
                              QStringLiteral("Board %1 · SC1%2 · Sensor").arg(u).arg(k),
                              QString::fromUtf8(units[u]), QString::fromUtf8(units[u])});
        }
    }
    chart.resize(712, 200);
    chart.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
    chart.setSeries(series);
    // Lets the layouts settle after the series are set, so the replot and the checks below see the
    // final sizes.
    QApplication::processEvents();
    chart.plot()->replot();

    ASSERT_EQ(drawing.panes().size(), 5);
    for (QCPAxisRect* pane : drawing.panes()) {
        EXPECT_GE(pane->outerRect().height(), LiveChart::kMinPaneHeight);
    }
    auto* scroll = chart.findChild<QScrollArea*>(QStringLiteral("chartScroll"));
    ASSERT_NE(scroll, nullptr);
    // A scroll bar whose maximum is above zero means that the content is taller than the area
    // showing it.
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0) << "the panes scroll when they do not fit";

    const auto rects = drawing.labelRects();
    // Makes sure that there are enough labels, more than three per pane on average, for the
    // overlap check to mean something; with an empty list it would pass unnoticed.
    ASSERT_GT(rects.size(), 15);
    const QRect plot = chart.plot()->rect();
    for (qsizetype i = 0; i < rects.size(); ++i) {
        EXPECT_TRUE(plot.contains(rects[i].second))
            << rects[i].first.toStdString() << " leaves the plot";
        for (qsizetype j = i + 1; j < rects.size(); ++j) {
            EXPECT_FALSE(rects[i].second.intersects(rects[j].second))
                << rects[i].first.toStdString() << " overlaps " << rects[j].first.toStdString();
        }
    }
    // A value at a pane's highest or lowest reading is drawn inside it, off the frame.
    for (QCPAxisRect* pane : drawing.panes()) {
        const QCPAxis* values = pane->axis(QCPAxis::atLeft);
        bool found = false;
        const QCPRange drawn =
            drawing
                .graphOf(series[static_cast<std::size_t>(2 * drawing.panes().indexOf(pane))].key)
                ->getValueRange(found);
        ASSERT_TRUE(found);
        // Pixel rows count downwards: the highest value has to lie below the top edge, which means
        // a larger number, and the lowest value above the bottom edge.
        EXPECT_GT(values->coordToPixel(drawn.upper), pane->top() + 1);
        EXPECT_LT(values->coordToPixel(drawn.lower), pane->bottom() - 1);
    }

    const QStringList overflow = drawing.legendOverflow();
    EXPECT_FALSE(overflow.isEmpty());
    // Visible entries in the same row share their y position, so the number of distinct values is
    // the number of rows. An entry that is not visible has to be listed as overflow, so none can
    // be missing from both.
    QSet<int> rows;
    for (const ChartSeries& s : series) {
        QAbstractButton* entry = drawing.legendEntry(s.key);
        if (entry->isVisible()) {
            rows.insert(entry->y());
        } else {
            EXPECT_TRUE(overflow.contains(s.key));
        }
    }
    EXPECT_LE(rows.size(), 2);
    EXPECT_TRUE(drawing.legendMoreButton()->isVisible());
    EXPECT_EQ(drawing.legendMoreButton()->text(), QStringLiteral("+%1").arg(overflow.size()));

    // Wider, everything fits and "+N" goes.
    chart.resize(2400, 400);
    QApplication::processEvents();
    EXPECT_TRUE(drawing.legendOverflow().isEmpty());
    EXPECT_FALSE(drawing.legendMoreButton()->isVisible());
}

// A fixed range holds whatever the readings do; autoscale again follows them.
TEST_F(LiveChartTest, APaneKeepsARangeTheUserFixed) {
    show();
    ReadingList list{at(0, 1), at(10, 50)};
    const std::vector<ChartSeries> series{{kA, kBlue, &list, "A", "bar", "bar"}};
    chart.setSeries(series);
    chart.setPaneRange(QStringLiteral("bar"), QCPRange(0, 10));
    // Adds a value far beyond the fixed 0..10, which autoscaling would have followed.
    list.push_back(at(20, 80));
    chart.setSeries(series);
    EXPECT_EQ(chart.plot()->yAxis->range(), QCPRange(0, 10));
    EXPECT_EQ(drawing.paneRange(QStringLiteral("bar")), QCPRange(0, 10));
    // An empty optional gives the range back to autoscaling, which takes effect at once without
    // another setSeries.
    chart.setPaneRange(QStringLiteral("bar"), std::nullopt);
    EXPECT_TRUE(shows(chart.plot()->yAxis->range(), 1, 80));
}

// Looking back past what the chart holds asks the range reader; its points go again when the
// chart follows live.
TEST_F(LiveChartTest, LookingBackReadsWhatTheChartDoesNotHold) {
    // Notes each request, in a mutable member because readRange is const, and answers from a sine
    // sampled every 0.01 s between -100 and 100. It reduces the samples to the requested columns,
    // as the chart expects no more than that.
    struct Reader : ChartRangeReader {
        mutable std::vector<std::pair<double, double>> asked;
        QVector<QPointF> readRange(const QString& /*key*/, double from, double to,
                                   int columns) const override {
            asked.emplace_back(from, to);
            std::vector<QPointF> all;
            for (double t = -100; t < 100; t += 0.01) {
                all.emplace_back(t, std::sin(t));
            }
            return reduceToColumns(all, from, to, columns);
        }
    } reader;
    show();
    const ReadingList list{at(10, 1), at(20, 2)};
    const std::vector<ChartSeries> series{{kA, kBlue, &list}};
    chart.setRangeReader(&reader);
    chart.setSeries(series);
    EXPECT_TRUE(reader.asked.empty()) << "live reads the store alone";
    // The view begins at -20, but the chart holds readings from 10 on. Only the missing stretch
    // -20..10 may be requested, not the whole view up to 15.
    chart.showTimeRange(QCPRange(-20, 15));
    ASSERT_EQ(reader.asked.size(), 1U);
    EXPECT_DOUBLE_EQ(reader.asked[0].first, -20);
    EXPECT_DOUBLE_EQ(reader.asked[0].second, 10);
    const int withHistory = drawing.pointCount(kA);
    EXPECT_GT(withHistory, 2);
    // The bound adds up the two live readings, a low and a high for each pixel column, and one
    // point at either end.
    EXPECT_LE(withHistory, 2 + 2 * chart.plot()->axisRect()->width() + 2)
        << "at most a low and a high per pixel column";
    // This view lies inside the stretch already fetched, so the count of requests must stay at
    // one.
    chart.showTimeRange(QCPRange(-10, 15));
    EXPECT_EQ(reader.asked.size(), 1U) << "what was read is not read again";
    // Following live again drops the fetched points and leaves the two readings of the list.
    chart.setPaused(false);
    EXPECT_EQ(drawing.pointCount(kA), 2);
}

// Looking back, each pane spans what is in view of its series, however many points it holds and
// wherever the view's ends fall, also once more points arrive.
TEST_F(LiveChartTest, LookingBackEachPaneSpansWhatIsInView) {
    show();
    ReadingList list;
    // A fixed seed, so a failure can be repeated with the same data.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int i = 0; i < 20'000; ++i) {
        // The amplitude climbs over 977 readings and then starts again from 1, so the extremes
        // differ from one stretch to the next and a range taken from the wrong stretch shows. The
        // 20,000 readings cover 200 s.
        list.push_back(at(i * 0.01, noise(rng) * (1 + i % 977)));
    }
    const std::vector<ChartSeries> series{{kA, kBlue, &list, "A", "bar", "bar"}};
    chart.setSeries(series);
    // Finds the extremes by walking over each point in view, as a reference for whatever quicker
    // way the chart uses. QCustomPlot's findBegin and findEnd by default take in one point beyond
    // either edge, so the pieces of line that enter the view from outside count too.
    const auto expected = [&](const QCPRange& view) {
        double low = std::numeric_limits<double>::infinity();
        double high = -low;
        const auto& data = *drawing.graphOf(kA)->data();
        for (auto it = data.findBegin(view.lower); it != data.findEnd(view.upper); ++it) {
            low = std::min(low, it->value);
            high = std::max(high, it->value);
        }
        return std::pair(low, high);
    };
    // Chosen for their ends: all the readings, a stretch of only a few points, one from reading
    // 4096 to 8192, one cut slightly at both sides, and one that reaches past the last reading in
    // the first round.
    const QCPRange views[] = {{0, 200}, {1.234, 1.3}, {40.96, 81.92}, {3, 197}, {150, 210}};
    for (int round = 0; round < 2; ++round) {
        for (const QCPRange& view : views) {
            chart.showTimeRange(view);
            const auto [low, high] = expected(view);
            const QCPRange y = chart.plot()->yAxis->range();
            // The axis extends 6 % of the span beyond the extremes on both sides: values from -100
            // to 100 would give -112 to 112.
            EXPECT_NEAR(y.lower, low - (high - low) * 0.06, 1e-9)
                << view.lower << ".." << view.upper;
            EXPECT_NEAR(y.upper, high + (high - low) * 0.06, 1e-9)
                << view.lower << ".." << view.upper;
        }
        // Added after the first round, so the second one checks the same views once the chart has
        // taken in 5000 more readings, with swings of up to 2000.
        for (int i = 0; i < 5000; ++i) {
            list.push_back(at(200 + i * 0.01, noise(rng) * 2000));
        }
        chart.setSeries(series);
    }
}

TEST(ReduceToColumnsTest, KeepsEachColumnsLowAndHighInTimeOrder) {
    std::vector<QPointF> points;
    for (int i = 0; i < 1000; ++i) {
        // In each group of ten points the fourth is 5, the eighth is -5 and the others are 0. Each
        // of the ten columns covers about a hundred points, so both extremes occur in all of them
        // and must survive.
        points.emplace_back(i * 0.01, (i % 10 == 3) ? 5.0 : (i % 10 == 7 ? -5.0 : 0.0));
    }
    const QVector<QPointF> reduced = reduceToColumns(points, 0, 10, 10);
    // Two points per column plus the first and last point of the range, which are kept although
    // their value of 0 is no extreme.
    EXPECT_LE(reduced.size(), 2 * 10 + 2);
    EXPECT_EQ(reduced.front(), points.front());
    EXPECT_EQ(reduced.back(), points.back());
    EXPECT_TRUE(std::is_sorted(reduced.begin(), reduced.end(),
                               [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); }));
    const auto [low, high] =
        std::minmax_element(reduced.begin(), reduced.end(),
                            [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    EXPECT_EQ(low->y(), -5.0);
    EXPECT_EQ(high->y(), 5.0);
    // The points at 2.00 to 2.05 are six, counting both ends, far fewer than the 100 columns, so
    // nothing is reduced.
    const QVector<QPointF> few = reduceToColumns(points, 2, 2.05, 100);
    EXPECT_EQ(few.size(), 6) << "fewer readings than columns come back as they are";
}

TEST_F(LiveChartTest, TheLiveStoreReadsARangeOfWhatItHolds) {
    ReadingList list;
    for (int i = 0; i < 100; ++i) {
        list.push_back(at(i, i));
    }
    // The reader asks for the list by key on each read. A null pointer means that the series is
    // unknown, and the answer is then empty.
    const ReadingListRangeReader reader(
        [&](const QString& key) -> const ReadingList* { return key == kA ? &list : nullptr; });
    // Readings lie on whole seconds, so 10..19.5 takes in those from 10 to 19, ten in all and
    // fewer than the columns.
    const QVector<QPointF> range = reader.readRange(kA, 10, 19.5, 1000);
    ASSERT_EQ(range.size(), 10);
    EXPECT_EQ(range.front(), list[10].chartPoint());
    EXPECT_EQ(range.back(), list[19].chartPoint());
    // A hundred readings in ten columns come down to at most 2 * 10 + 2 = 22 points.
    EXPECT_LE(reader.readRange(kA, 0, 99, 10).size(), 22);
    EXPECT_TRUE(reader.readRange(kB, 0, 99, 10).isEmpty()) << "a series the store lost";
}

}  // namespace
}  // namespace pravik::ui
