#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QTemporaryDir>
#include <QWidget>

#include <qcustomplot.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "pages/sensors/recording_range_reader.h"
#include "record/recorder.h"
#include "store/time_series_reading.h"
#include "support/pty_board.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"

namespace {

using pravik::ReadingList;
using pravik::TimePoint;
using pravik::TimeSeriesReading;
using pravik::ui::ChartSeries;
using pravik::ui::LiveChart;

// The longest chart window the settings allow, and a chart about as large as on the sensors page.
constexpr double kWindowSeconds = 600.0;
const QSize kChartSize(1240, 460);

const QRgb kColours[] = {0xFF0098C0, 0xFFF44336, 0xFF4CAF50, 0xFFFF9800,
                         0xFF9C27B0, 0xFF009688, 0xFFE91E63, 0xFF525C5C};

// Full windows of readings; each frame every series gains one reading at the back and loses one
// at the front, as the store does while it streams.
struct Window {
    std::vector<ReadingList> lists;
    std::vector<ChartSeries> series;
    TimePoint next;
    std::chrono::microseconds step;
    std::mt19937 rng{7};
    std::normal_distribution<double> noise{0.0, 1.0};
    std::vector<double> walk;

    Window(int seriesCount, int points)
        : lists(static_cast<std::size_t>(seriesCount)),
          step(std::llround(kWindowSeconds * 1e6 / points)),
          walk(static_cast<std::size_t>(seriesCount), 0.0) {
        TimeSeriesReading::resetReferenceTimeForTests();
        next = TimePoint{std::chrono::seconds{1'700'000'000}};
        for (int i = 0; i < points; ++i) {
            pushAll();
        }
        // Two units, as flow and gas on one board: two panes, and a legend entry per series
        // whose value changes every frame.
        for (int s = 0; s < seriesCount; ++s) {
            const QString unit = s % 2 == 0 ? QStringLiteral("µl/min") : QStringLiteral("sccm");
            series.push_back({QStringLiteral("COM%1 - Pressure").arg(s),
                              QColor::fromRgba(kColours[s]), &lists[static_cast<std::size_t>(s)],
                              QStringLiteral("Board %1 · SC1%1 · Flow").arg(s), unit, unit});
        }
    }

    void pushAll() {
        for (std::size_t s = 0; s < lists.size(); ++s) {
            walk[s] += noise(rng);
            const double t = static_cast<double>(next.time_since_epoch().count()) * 1e-6;
            lists[s].push_back(pravik::TimeSeriesReading(
                next, 100.0 * static_cast<double>(s) +
                          50.0 * std::sin(t / (5.0 + static_cast<double>(s))) + walk[s] * 0.1));
        }
        next += step;
    }

    void advance() {
        for (ReadingList& list : lists) {
            list.pop_front();
        }
        pushAll();
    }
};

// The floor to compare with: the points kept as compact (x, y) pairs in a ring, updated as the
// window moves, and per pixel column the smallest and largest value of its points, one vertical
// line per column and series, found in one pass over every point on every paint.
class MinMaxPainter : public QWidget {
  public:
    explicit MinMaxPainter(const Window& window) : _window(window) {
        for (const ReadingList& list : window.lists) {
            Ring ring;
            for (const TimeSeriesReading& reading : list) {
                ring.points.push_back(reading.chartPoint());
            }
            _rings.push_back(std::move(ring));
        }
    }

    // Mirrors Window::advance(): one point in at the back, one out at the front.
    void advance() {
        for (std::size_t s = 0; s < _rings.size(); ++s) {
            Ring& ring = _rings[s];
            ring.points[ring.head] = _window.lists[s].back().chartPoint();
            ring.head = (ring.head + 1) % ring.points.size();
        }
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        const int columns = width();
        double left = std::numeric_limits<double>::infinity();
        double right = -left;
        for (const Ring& ring : _rings) {
            left = std::min(left, ring.oldest().x());
            right = std::max(right, ring.newest().x());
        }
        const double perSecond = (columns - 1) / std::max(right - left, 1e-9);
        double bottom = std::numeric_limits<double>::infinity();
        double top = -bottom;
        _low.assign(_rings.size() * static_cast<std::size_t>(columns),
                    std::numeric_limits<double>::infinity());
        _high.assign(_low.size(), -std::numeric_limits<double>::infinity());
        for (std::size_t s = 0; s < _rings.size(); ++s) {
            double* low = _low.data() + s * static_cast<std::size_t>(columns);
            double* high = _high.data() + s * static_cast<std::size_t>(columns);
            const auto scan = [&](const QPointF* begin, const QPointF* end) {
                for (const QPointF* p = begin; p != end; ++p) {
                    const int column = static_cast<int>((p->x() - left) * perSecond);
                    low[column] = std::min(low[column], p->y());
                    high[column] = std::max(high[column], p->y());
                }
            };
            const Ring& ring = _rings[s];
            const QPointF* data = ring.points.data();
            scan(data + ring.head, data + ring.points.size());
            scan(data, data + ring.head);
            for (int c = 0; c < columns; ++c) {
                bottom = std::min(bottom, low[c]);
                top = std::max(top, high[c]);
            }
        }
        const double perUnit = (height() - 1) / std::max(top - bottom, 1e-9);
        QVector<QLineF> lines;
        lines.reserve(columns);
        for (std::size_t s = 0; s < _rings.size(); ++s) {
            lines.clear();
            const double* low = _low.data() + s * static_cast<std::size_t>(columns);
            const double* high = _high.data() + s * static_cast<std::size_t>(columns);
            for (int c = 0; c < columns; ++c) {
                if (low[c] <= high[c]) {
                    lines.append(QLineF(c, (top - low[c]) * perUnit, c, (top - high[c]) * perUnit));
                }
            }
            painter.setPen(_window.series[s].color);
            painter.drawLines(lines);
        }
    }

  private:
    struct Ring {
        std::vector<QPointF> points;
        std::size_t head = 0;  // the oldest point, where the next one goes
        [[nodiscard]] QPointF oldest() const { return points[head]; }
        [[nodiscard]] QPointF newest() const {
            return points[(head + points.size() - 1) % points.size()];
        }
    };
    const Window& _window;
    std::vector<Ring> _rings;
    std::vector<double> _low;
    std::vector<double> _high;
};

// One frame as the sensors page produces it: the store changes, the page hands the series to the
// chart, the chart's queued replot runs and the plot and the legend are painted.
void BM_ChartFrame(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    LiveChart chart;
    chart.resize(kChartSize);
    chart.show();
    chart.setSeries(window.series);
    QCoreApplication::processEvents();
    int replots = 0;
    QObject::connect(chart.plot(), &QCustomPlot::afterReplot, [&] { ++replots; });
    for (auto _ : state) {
        window.advance();
        chart.setSeries(window.series);
        QCoreApplication::sendPostedEvents(chart.plot(), QEvent::MetaCall);  // the queued replot
        chart.repaint();
    }
    state.counters["replots/frame"] =
        benchmark::Counter(replots, benchmark::Counter::kAvgIterations);
    state.counters["plot_px"] = chart.plot()->width() * chart.plot()->height();
}

// One frame of a paused chart being dragged: readings keep arriving (and are held, not trimmed),
// the time axis moves by a few pixels, each pane scales to what is in view, and it is painted.
void BM_PausedPanFrame(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    LiveChart chart;
    chart.resize(kChartSize);
    chart.show();
    chart.setSeries(window.series);
    QCoreApplication::processEvents();
    chart.setPaused(true);
    const QCPRange start = chart.timeRange();
    const double step = start.size() / chart.plot()->axisRect()->width() * 4;
    int frame = 0;
    for (auto _ : state) {
        window.advance();
        chart.setSeries(window.series);
        const double shift = step * (frame++ % 100);
        chart.showTimeRange(QCPRange(start.lower - shift, start.upper - shift));
        QCoreApplication::sendPostedEvents(chart.plot(), QEvent::MetaCall);
        chart.repaint();
    }
    state.counters["plot_px"] = chart.plot()->width() * chart.plot()->height();
}

void BM_MinMaxPainterFrame(benchmark::State& state) {
    Window window(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    // Sized as the chart's plot, which is the chart less its button bar.
    LiveChart sizing;
    sizing.resize(kChartSize);
    sizing.show();
    QCoreApplication::processEvents();
    MinMaxPainter painter(window);
    painter.resize(sizing.plot()->size());
    painter.show();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        window.advance();
        painter.advance();
        painter.repaint();
    }
    state.counters["plot_px"] = painter.width() * painter.height();
}

void frameSizes(benchmark::internal::Benchmark* b) {
    for (const int series : {1, 8}) {
        for (const int points : {6'000, 60'000, 600'000}) {
            b->Args({series, points});
        }
    }
    b->ArgNames({"series", "points"})->Unit(benchmark::kMillisecond);
}

// 24 hours of 40 series at 10 Hz (34.6 million readings) written by the recorder, made once; the
// chart's time axis starts with it.
struct DayRecording {
    static constexpr int kSeries = 40;
    static constexpr std::int64_t kHours = 24;
    const TimePoint start{std::chrono::seconds{1'767'225'600}};
    QTemporaryDir folder;
    QString path;
    std::vector<ReadingList> lists{kSeries};
    std::vector<ChartSeries> series;
    QHash<QString, pravik::ui::RecordedSource> sources;

    DayRecording() {
        pravik::record::Recorder recorder{pravik::record::RecorderOptions(folder.path())};
        recorder.start();
        path = recorder.path();
        std::vector<int> ids;
        std::mt19937 rng(5);
        std::normal_distribution<double> noise(0.0, 1.0);
        for (int s = 0; s < kSeries; ++s) {
            const QString board = QStringLiteral("B%1").arg(s / 10);
            const QString port = QStringLiteral("/dev/ttyACM%1").arg(s / 10);
            const QString location = QStringLiteral("SC%1").arg(s % 10 + 1);
            ids.push_back(recorder.addSeries({board, port, QStringLiteral("Board"), location,
                                              QStringLiteral("Pressure"),
                                              QStringLiteral("Pressure"), QStringLiteral("mbar")}));
            const QString key = port + QLatin1Char('|') + location + QStringLiteral("|Pressure");
            sources.insert(key, {board, port, location, QStringLiteral("Pressure")});
            series.push_back({key, QColor::fromRgba(kColours[s % 8]),
                              &lists[static_cast<std::size_t>(s)],
                              QStringLiteral("Board %1 · %2 · Pressure").arg(s / 10).arg(location),
                              QStringLiteral("mbar"), QStringLiteral("mbar")});
        }
        std::vector<double> level(kSeries, 0.0);
        const std::int64_t ticks = kHours * 36'000;
        for (std::int64_t tick = 0; tick < ticks; ++tick) {
            for (std::size_t s = 0; s < ids.size(); ++s) {
                level[s] += noise(rng) * 0.01;
                recorder.append(ids[s],
                                start + std::chrono::microseconds(tick * 100'000 +
                                                                  static_cast<std::int64_t>(s)),
                                100.0 * static_cast<double>(s % 4) + level[s]);
            }
            if (tick % 25'000 == 0) {
                recorder.flush();
            }
        }
        recorder.stop();
    }

    static DayRecording& instance() {
        static DayRecording day;
        return day;
    }
};

// The chart on the day's recording, as the sensors page sets it up while recording.
struct DayChart {
    DayRecording& day = DayRecording::instance();
    pravik::ui::RecordingRangeReader reader{day.path, day.start};
    LiveChart chart;
    const pravik::ui::ChartDrawing drawing{chart};

    DayChart() {
        TimeSeriesReading::resetReferenceTimeForTests();
        (void)TimeSeriesReading(day.start, 0.0);
        reader.setSources(day.sources);
        chart.resize(kChartSize);
        chart.show();
        chart.setRangeReader(&reader);
        chart.setSeries(day.series);
        QCoreApplication::processEvents();
    }
    ~DayChart() { chart.setRangeReader(nullptr); }

    // Until the answer to the newest question is drawn.
    bool waitForAnswer(int before) {
        return pravik::testing::waitUntil(
            [&] { return drawing.answersDrawn() > before && !drawing.isReading(); }, 10'000);
    }
};

// A frame of dragging through the day's recording, an hour in view, once that hour is loaded:
// the time axis moves by four pixels, the chart asks its worker for the new stretch and draws
// what it has (and whatever answers arrived), and it is painted. The reading itself is on the
// worker, so it costs the frame nothing but taking the answers.
void BM_RecordingPanFrame(benchmark::State& state) {
    DayChart rig;
    const double hour = 3600.0;
    int before = rig.drawing.answersDrawn();
    rig.chart.showTimeRange(QCPRange(12 * hour, 13 * hour));
    if (!rig.waitForAnswer(before)) {
        state.SkipWithError("the hour never arrived");
        return;
    }
    const double step = hour / rig.chart.plot()->axisRect()->width() * 4;
    int frame = 0;
    const int answers = rig.drawing.answersDrawn();
    for (auto _ : state) {
        const double shift = step * (frame++ % 400);
        rig.chart.showTimeRange(QCPRange(12 * hour - shift, 13 * hour - shift));
        QCoreApplication::processEvents();  // answers that arrived, the queued replot
        rig.chart.repaint();
    }
    state.counters["answers/frame"] = benchmark::Counter(rig.drawing.answersDrawn() - answers,
                                                         benchmark::Counter::kAvgIterations);
}

// Jumping to an hour of the day: from the choice to the first frame that shows it read.
void BM_RecordingJumpToHour(benchmark::State& state) {
    DayChart rig;
    std::mt19937 random(11);
    for (auto _ : state) {
        const auto hour = static_cast<double>(random() % DayRecording::kHours);
        const int before = rig.drawing.answersDrawn();
        rig.chart.showTimeRange(QCPRange(hour * 3600.0, (hour + 1) * 3600.0));
        if (!rig.waitForAnswer(before)) {
            state.SkipWithError("the hour never arrived");
            return;
        }
        QCoreApplication::sendPostedEvents(rig.chart.plot(), QEvent::MetaCall);  // its replot
        rig.chart.repaint();
    }
}

BENCHMARK(BM_RecordingPanFrame)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_RecordingJumpToHour)->Unit(benchmark::kMillisecond)->Iterations(24);

BENCHMARK(BM_ChartFrame)->Apply(frameSizes);
BENCHMARK(BM_PausedPanFrame)->Apply(frameSizes);
BENCHMARK(BM_MinMaxPainterFrame)->Apply(frameSizes);

}  // namespace

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
