#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPaintEvent>
#include <QPainter>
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
#include "store/time_series_reading.h"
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

BENCHMARK(BM_ChartFrame)->Apply(frameSizes);
BENCHMARK(BM_PausedPanFrame)->Apply(frameSizes);
BENCHMARK(BM_MinMaxPainterFrame)->Apply(frameSizes);

}  // namespace

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
