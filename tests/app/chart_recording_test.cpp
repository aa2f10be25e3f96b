#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <qcustomplot.h>

#include <chrono>
#include <cmath>

#include "pages/sensors/recording_range_reader.h"
#include "record/recorder.h"
#include "store/time_series_reading.h"
#include "support/pty_board.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"

namespace pravik::ui {
namespace chart_recording_test {
namespace {

using testing::waitUntil;

const QString kKey = QStringLiteral("/dev/ttyX|SC11|Pressure");
constexpr int kSeconds = 7200;
constexpr int kGapFrom = 3000;  // the sensor is off for two minutes from here
constexpr int kGapTo = 3120;

// Two hours of a pressure at one reading a second, written by the real recorder into a
// temporary folder, with what happened on the way; the chart holds only the last minute live
// and reads the rest back from the file.
class ChartRecordingTest : public ::testing::Test {
  protected:
    const TimePoint origin{std::chrono::seconds{1'700'000'000}};
    QTemporaryDir folder;
    record::Recorder recorder{record::RecorderOptions(folder.path())};
    ReadingList live;
    std::unique_ptr<RecordingRangeReader> reader;
    LiveChart chart;
    const ChartDrawing drawing{chart};

    ChartRecordingTest() {
        TimeSeriesReading::resetReferenceTimeForTests();
        (void)TimeSeriesReading(origin, 0.0);
    }

    [[nodiscard]] TimePoint at(double seconds) const {
        return origin + std::chrono::microseconds{std::llround(seconds * 1e6)};
    }
    static double valueAt(int second) { return second % 100; }

    void SetUp() override {
        recorder.start();
        ASSERT_TRUE(recorder.isRecording());
        const int id = recorder.addSeries({QStringLiteral("C41F00"), QStringLiteral("/dev/ttyX"),
                                           QStringLiteral("Cirrex"), QStringLiteral("SC11"),
                                           QStringLiteral("Pressure"), QStringLiteral("Pressure"),
                                           QStringLiteral("mbar")});
        for (int second = 0; second <= kSeconds; ++second) {
            if (second > kGapFrom && second < kGapTo) {
                continue;
            }
            recorder.append(id, at(second), valueAt(second));
            if (second >= kSeconds - 60) {
                live.push_back(TimeSeriesReading(at(second), valueAt(second)));
            }
        }
        recorder.addEvent({at(500), record::event::kNote, {}, {}, QStringLiteral("hello")});
        for (int i = 0; i < 30; ++i) {
            recorder.addEvent({at(2000 + i * 0.01), record::event::kCommand,
                               QStringLiteral("C41F00"), QStringLiteral("page"),
                               QStringLiteral("SC1P1:ON")});
        }
        recorder.addEvent({at(4000),
                           record::event::kAlarm,
                           QStringLiteral("C41F00"),
                           {},
                           QStringLiteral(R"({"id":1,"kind":"limit","location":"SC11",)"
                                          R"("sensor":"Pressure","bound":"upper","limit":90})")});
        ASSERT_TRUE(recorder.flush());

        reader = std::make_unique<RecordingRangeReader>(recorder.path(), origin);
        reader->setSources({{kKey,
                             {QStringLiteral("C41F00"), QStringLiteral("/dev/ttyX"),
                              QStringLiteral("SC11"), QStringLiteral("Pressure")}}});
        chart.resize(700, 400);
        chart.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&chart));
        chart.setRangeReader(reader.get());
        series = {{kKey, QColor(Qt::blue), &live, QStringLiteral("Pressure"),
                   QStringLiteral("mbar"), QStringLiteral("mbar")}};
        chart.setSeries(series);
        chart.plot()->replot();
    }
    void TearDown() override { chart.setRangeReader(nullptr); }

    // Waits for the answer to what the chart asked last.
    [[nodiscard]] bool answered(int before) {
        return waitUntil([&] { return drawing.answersDrawn() > before && !drawing.isReading(); });
    }
    [[nodiscard]] QString cursorAt(double seconds) {
        chart.plot()->replot();
        const auto x = static_cast<int>(std::lround(chart.plot()->xAxis->coordToPixel(seconds)));
        return drawing.tooltipAt(QPoint(x, chart.plot()->axisRect()->rect().center().y()));
    }

    std::vector<ChartSeries> series;
};

// The wheel widens the view to the whole run and a drag moves it: each reads the stretch in view
// from the file, a few points a pixel column, with the sensor's pause a break; zoomed in, every
// reading comes back as it was. "Back to live" lets what was read go.
TEST_F(ChartRecordingTest, WheelAndDragReadAnyStretchOfTheRecording) {
    EXPECT_TRUE(drawing.markersButton()->isVisible());
    const QPoint centre = chart.plot()->axisRect()->rect().center();
    int answers = drawing.answersDrawn();
    QWheelEvent wheel(centre, chart.plot()->mapToGlobal(centre), {}, QPoint(0, -120 * 40),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart.plot(), &wheel);
    EXPECT_TRUE(chart.isPaused());
    const QCPRange wide = chart.timeRange();
    ASSERT_LT(wide.lower, 0.0) << "out far enough to show the whole run";
    ASSERT_TRUE(answered(answers));
    const int columns = chart.plot()->axisRect()->width();
    EXPECT_GT(drawing.readBackCount(kKey), 100);
    EXPECT_LE(drawing.readBackCount(kKey), 2 * columns + 16) << "each column's lowest and highest";
    EXPECT_TRUE(cursorAt(1500).contains(QStringLiteral("mbar")));
    EXPECT_LT(chart.plot()->yAxis->range().lower, 0.0);
    EXPECT_GT(chart.plot()->yAxis->range().upper, 99.0) << "the pane spans what was read";

    answers = drawing.answersDrawn();
    QTest::mousePress(chart.plot(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(chart.plot(), centre + QPoint(60, 0));
    QTest::mouseMove(chart.plot(), centre + QPoint(120, 0));
    QTest::mouseRelease(chart.plot(), Qt::LeftButton, {}, centre + QPoint(120, 0));
    EXPECT_LT(chart.timeRange().lower, wide.lower);
    ASSERT_TRUE(answered(answers));
    EXPECT_GT(drawing.readBackCount(kKey), 100);

    answers = drawing.answersDrawn();
    chart.showTimeRange(QCPRange(kGapFrom - 100, kGapTo + 100));
    ASSERT_TRUE(answered(answers));
    EXPECT_TRUE(cursorAt((kGapFrom + kGapTo) / 2.0).contains(QStringLiteral("–")))
        << "the sensor's pause is a gap";
    EXPECT_TRUE(cursorAt(kGapFrom - 50).contains(QStringLiteral("50.00 mbar")));

    answers = drawing.answersDrawn();
    chart.showTimeRange(QCPRange(1000, 1010));
    ASSERT_TRUE(answered(answers));
    EXPECT_EQ(drawing.readBackCount(kKey), 11) << "every reading of the ten seconds";
    EXPECT_TRUE(cursorAt(1005.5).contains(QStringLiteral("5.00 mbar")));

    QTest::mouseClick(chart.findChild<QAbstractButton*>(QStringLiteral("chartPauseButton")),
                      Qt::LeftButton);
    EXPECT_FALSE(chart.isPaused());
    EXPECT_EQ(drawing.readBackCount(kKey), 0);
    EXPECT_GE(chart.timeRange().lower, kSeconds - 61.0);
}

// The range choices: the last hour and the whole run as the recording holds it.
TEST_F(ChartRecordingTest, RangeChoicesShowTheRecordedRun) {
    // The first question, asked with the reader, tells where the recording begins.
    ASSERT_TRUE(waitUntil([&] { return drawing.answersDrawn() > 0 && !drawing.isReading(); }));
    int answers = drawing.answersDrawn();
    chart.showRangeChoice(LiveChart::RangeChoice::lastHour);
    EXPECT_TRUE(chart.isPaused());
    EXPECT_NEAR(chart.timeRange().lower, kSeconds - 3600, 1e-6);
    EXPECT_NEAR(chart.timeRange().upper, kSeconds, 1e-6);
    answers = drawing.answersDrawn();
    chart.showRangeChoice(LiveChart::RangeChoice::wholeRun);
    EXPECT_NEAR(chart.timeRange().lower, 0.0, 1e-6) << "from the recording's first reading";
    ASSERT_TRUE(answered(answers));
    EXPECT_GT(drawing.readBackCount(kKey), 0);
}

// Markers for what happened in the stretch in view: a burst of commands is one marker that
// lists a few and counts the rest; an alarm stands out; hovering shows the text; the toolbar's
// switch hides them.
TEST_F(ChartRecordingTest, MarkersShowWhatHappenedInView) {
    int answers = drawing.answersDrawn();
    chart.showTimeRange(QCPRange(0, kSeconds));
    ASSERT_TRUE(answered(answers));
    const QList<ChartMarker> markers = drawing.shownMarkers();
    ASSERT_EQ(markers.size(), 3);
    EXPECT_TRUE(markers[0].text.contains(QStringLiteral("Note: hello")));
    EXPECT_TRUE(markers[1].text.contains(QStringLiteral("Command from the page: SC1P1:ON")));
    EXPECT_TRUE(markers[1].text.contains(QStringLiteral("… and 22 more")));
    EXPECT_EQ(markers[1].text.count(QLatin1Char('\n')), 8);
    EXPECT_TRUE(markers[2].alarm);
    EXPECT_TRUE(markers[2].text.contains(QStringLiteral("Alarm: limit SC11 Pressure upper 90")));
    EXPECT_TRUE(cursorAt(500).contains(QStringLiteral("Note: hello")));
    EXPECT_FALSE(cursorAt(1500).contains(QStringLiteral("Note")));

    answers = drawing.answersDrawn();
    chart.showTimeRange(QCPRange(1999.9, 2000.4));
    ASSERT_TRUE(answered(answers));
    EXPECT_EQ(drawing.shownMarkers().size(), 30)
        << "zoomed in, each command is a marker of its own";

    QTest::mouseClick(drawing.markersButton(), Qt::LeftButton);
    EXPECT_FALSE(drawing.markersShown());
    EXPECT_TRUE(drawing.shownMarkers().isEmpty());
    EXPECT_FALSE(cursorAt(2000).contains(QStringLiteral("Command")));
}

}  // namespace
}  // namespace chart_recording_test
}  // namespace pravik::ui
