// Looking back past what the chart holds: a range reader's points, reduced to what the pixel
// columns can show, read in place or on the chart's worker thread.

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include "widgets/live_chart.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

// What one read on the worker brings back to the chart's thread. It carries its own copies, so
// nothing is shared with the worker once it is done.
struct HistoryAnswer {
    // Copied from the question, so that launchAsk() can tell a late answer from a current one.
    quint64 id = 0;
    // False for a question about markers alone; the empty lines then mean "not asked", not "no
    // data".
    bool series = false;
    std::vector<std::pair<QString, QVector<QCPGraphData>>> lines;
    QVector<ChartMarker> markers;
    std::optional<std::pair<double, double>> span;
};

// Points read back with a break wherever they lie further apart than three of their usual
// intervals: a stretch the reader has nothing for (a sensor off, a board gone) is no line.
QVector<QCPGraphData> withGaps(const QVector<QPointF>& points) {
    std::vector<double> intervals;
    intervals.reserve(static_cast<std::size_t>(points.size()));
    for (qsizetype i = 1; i < points.size(); ++i) {
        // Points at the same time are passed over, since zero steps would pull the usual interval
        // down and tear the line apart.
        if (const double step = points[i].x() - points[i - 1].x(); step > 0.0) {
            intervals.push_back(step);
        }
    }
    // Stays infinite when there are no two different times to measure, so no break is put in.
    double limit = std::numeric_limits<double>::infinity();
    if (!intervals.empty()) {
        auto middle = intervals.begin() + static_cast<std::ptrdiff_t>(intervals.size() / 2);
        // The median is not moved by a few long gaps: of the steps 1, 1, 1 and 10 it is 1, while
        // the mean would be 3.25. The lower bound below keeps densely spaced points from breaking
        // at every small delay.
        std::nth_element(intervals.begin(), middle, intervals.end());
        limit = std::max(chart::kGapIntervals * *middle, chart::kMinGapSeconds);
    }
    QVector<QCPGraphData> data;
    data.reserve(points.size() + points.size() / 8);
    for (qsizetype i = 0; i < points.size(); ++i) {
        if (i > 0 && points[i].x() - points[i - 1].x() > limit) {
            // The break lies midway, so points at 10 and 30 get one at 20 and the data stays in
            // time order.
            data.append(QCPGraphData((points[i].x() + points[i - 1].x()) / 2.0, chart::kGapMark));
        }
        data.append(QCPGraphData(points[i].x(), points[i].y()));
    }
    return data;
}

// Runs on the worker thread and therefore uses only the reader and its own question, never the
// chart or its state.
HistoryAnswer readHistory(const ChartRangeReader& reader, const chart::HistoryAsk& ask) {
    HistoryAnswer answer;
    answer.id = ask.id;
    answer.series = !ask.keys.isEmpty();
    for (const QString& key : ask.keys) {
        answer.lines.emplace_back(key,
                                  withGaps(reader.readRange(key, ask.from, ask.to, ask.columns)));
    }
    if (reader.hasMarkers()) {
        answer.markers = reader.readMarkers(ask.from, ask.to);
    }
    answer.span = reader.span();
    return answer;
}

// What a worker-side reader gave for each series, drawn under its live line.
void drawPast(QCustomPlot& plot, std::vector<chart::Series>& series,
              const std::vector<std::pair<QString, QVector<QCPGraphData>>>& lines) {
    for (const auto& [key, data] : lines) {
        for (chart::Series& each : series) {
            // Matching is by key, so lines of a series that has gone since the question was asked
            // are simply dropped.
            if (each.key != key || each.graph == nullptr) {
                continue;
            }
            // The second argument says the data is already sorted, which relies on the reader
            // giving its points in time order.
            each.pastData->set(data, true);
            // The graph is made once and shares the container with the series, so later answers
            // only need to refill that. Visibility is copied each time, as it may have changed in
            // between.
            if (each.past == nullptr) {
                each.past = plot.addGraph(each.graph->keyAxis(), each.graph->valueAxis());
                each.past->setLayer(chart::kPastLayer);
                each.past->setData(each.pastData);
                each.past->setPen(each.graph->pen());
            }
            each.past->setVisible(each.graph->visible());
        }
    }
}

}  // namespace

// Keeps the first and last point and, for each pixel column, the lowest and highest, so short
// peaks survive. The points have to be sorted by time; both ends of the range count as inside.
QVector<QPointF> reduceToColumns(std::span<const QPointF> points, double from, double to,
                                 int columns) {
    const auto begin = std::lower_bound(points.begin(), points.end(), from,
                                        [](const QPointF& p, double t) { return p.x() < t; });
    const auto end = std::upper_bound(begin, points.end(), to,
                                      [](double t, const QPointF& p) { return t < p.x(); });
    QVector<QPointF> reduced;
    const auto count = end - begin;
    // Nothing is gained below the size the result could reach: with 100 columns, up to 202 points
    // pass unchanged. This also covers empty input, and keeps the width below from being zero, so
    // the code after it has at least two points.
    if (columns <= 0 || count <= 2 * static_cast<std::ptrdiff_t>(columns) + 2 || to <= from) {
        reduced = QVector<QPointF>(begin, end);
        return reduced;
    }
    reduced.reserve(2 * columns + 2);
    reduced.append(*begin);
    const double width = (to - from) / columns;
    auto it = begin + 1;
    const auto last = end - 1;
    while (it < last) {
        // With a range of 0 to 10 in 5 columns each is 2 wide, and a point at 3.9 falls in column
        // 1.
        const auto column = static_cast<int>((it->x() - from) / width);
        auto low = it;
        auto high = it;
        while (it < last && static_cast<int>((it->x() - from) / width) == column) {
            // Strict comparisons keep the earliest of equal values, so a flat column leaves low
            // and high on the same point and adds only one.
            if (it->y() < low->y()) {
                low = it;
            }
            if (it->y() > high->y()) {
                high = it;
            }
            ++it;
        }
        // Whichever came first in time is added first, which keeps the result sorted.
        reduced.append(*std::min(low, high));
        if (low != high) {
            reduced.append(*std::max(low, high));
        }
    }
    reduced.append(*last);
    return reduced;
}

QVector<QPointF> ReadingListRangeReader::readRange(const QString& key, double from, double to,
                                                   int columns) const {
    const ReadingList* list = _lookup ? _lookup(key) : nullptr;
    if (list == nullptr) {
        return {};
    }
    std::vector<QPointF> points;
    for (const TimeSeriesReading& reading : *list) {
        const QPointF point = reading.chartPoint();
        // Stopping here relies on the list being in time order.
        if (point.x() > to) {
            break;
        }
        if (point.x() >= from) {
            points.push_back(point);
        }
    }
    return reduceToColumns(points, from, to, columns);
}

QVector<ChartMarker> ChartRangeReader::readMarkers(double /*from*/, double /*to*/) const {
    return {};
}

// The chart keeps only the pointer, so the owner has to set another reader or null before
// destroying this one.
void LiveChart::setRangeReader(const ChartRangeReader* reader) {
    State& s = *_state;
    if (reader == s.reader) {
        return;
    }
    // The reader in use may be about to go: nothing may read through it any more.
    s.pool.waitForDone();
    // Otherwise the question still waiting would be launched against the new reader when the
    // running one reports back.
    s.waiting.reset();
    s.reader = reader;
    // A read that has finished may still have its signal queued. If it had id 7, the floor becomes
    // 8 and that answer is ignored, while the next question gets 9.
    s.floor = ++s.asked;
    s.span.reset();
    s.markers.clear();
    for (chart::Series& series : s.series) {
        series.pastData->clear();
    }
    const bool markers = reader != nullptr && reader->hasMarkers();
    s.markersButton->setVisible(markers && !s.compact);
    if (markers) {
        s.markerTimer->start();
    } else {
        s.markerTimer->stop();
    }
    if (reader != nullptr && reader->readsOnWorker()) {
        // Lines from the past are asked for only while paused; a chart that follows needs just the
        // markers and the span.
        askHistory(_paused);
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

const ChartRangeReader* LiveChart::rangeReader() const {
    return _state->reader;
}

// Fills in from the range reader what the user looks back at before the data held.
void LiveChart::readBack() {
    State& s = *_state;
    if (s.reader == nullptr || s.reader->readsOnWorker()) {
        return;
    }
    const QCPRange range = _plot->xAxis->range();
    // At least one, because reduceToColumns() takes zero as "do not reduce".
    const int columns = std::max(1, _plot->axisRect()->width());
    for (chart::Series& series : s.series) {
        const double held = series.data->isEmpty() ? range.upper : series.data->constBegin()->key;
        // Only what is neither held nor already read is fetched. With data from 100 on, looking
        // back to 60 reads 60 to 100, and going on to 40 reads only 40 to 60.
        const double until = std::min(held, series.readFrom);
        if (range.lower >= until) {
            continue;
        }
        const QVector<QPointF> points =
            s.reader->readRange(series.key, range.lower, until, columns);
        // Set even when nothing came back, so an empty stretch is not read again on every call.
        series.readFrom = range.lower;
        QVector<QCPGraphData> older;
        older.reserve(points.size());
        for (const QPointF& point : points) {
            // The reader includes the end of its range, so a point exactly there would otherwise
            // be in the data twice.
            if (point.x() < until) {
                older.append(QCPGraphData(point.x(), point.y()));
            }
        }
        if (!older.isEmpty()) {
            series.data->add(older, true);
            series.front += static_cast<int>(older.size());
        }
    }
}

void LiveChart::askHistory(bool series) {
    State& s = *_state;
    if (s.reader == nullptr || !s.reader->readsOnWorker()) {
        return;
    }
    chart::HistoryAsk ask;
    // Every question takes a new id, including one that is dropped below, so a higher id is always
    // a later question.
    ask.id = ++s.asked;
    const QCPRange range = _plot->xAxis->range();
    ask.from = range.lower;
    ask.to = range.upper;
    ask.columns = std::max(1, _plot->axisRect()->width());
    if (series) {
        for (const chart::Series& each : s.series) {
            ask.keys.append(each.key);
        }
    }
    // One read runs at a time and at most one question waits. A newer one replaces it, so dragging
    // quickly does not build up a queue of outdated ranges.
    if (s.busy) {
        // A question for the lines goes before one for markers alone, which it answers too.
        if (!s.waiting || s.waiting->keys.isEmpty() || series) {
            s.waiting = std::move(ask);
        }
        return;
    }
    s.waiting = std::move(ask);
    launchAsk();
}

void LiveChart::launchAsk() {
    State& s = *_state;
    if (!s.waiting || s.reader == nullptr) {
        return;
    }
    s.busy = true;
    auto* watcher = new QFutureWatcher<HistoryAnswer>(this);
    // Connected before the future is set, so a read that ends at once is not missed. With the
    // chart as context the handler runs in its thread and may touch the state.
    connect(watcher, &QFutureWatcher<HistoryAnswer>::finished, this, [this, watcher] {
        const HistoryAnswer answer = watcher->result();
        watcher->deleteLater();
        State& st = *_state;
        st.busy = false;
        // Drops answers from before the last change of reader and any older than what is already
        // drawn.
        if (answer.id >= st.floor && answer.id > st.drawn) {
            st.drawn = answer.id;
            st.span = answer.span;
            st.markers = answer.markers;
            // The user may have gone back to following while the read ran. The lines are then left
            // out, but markers and span are still taken.
            if (answer.series && _paused) {
                drawPast(*_plot, st.series, answer.lines);
                scaleValues(false);
            }
            ++st.answers;
            _plot->replot(QCustomPlot::rpQueuedReplot);
        }
        // Picks up the question that arrived meanwhile; with none waiting it returns and the chain
        // ends.
        launchAsk();
    });
    const ChartRangeReader* reader = s.reader;
    // Exchanged, not just moved: a moved-from optional still counts as set, and the call above
    // would launch it again. The worker gets copies of the question and the pointer, so it never
    // reads the state.
    const chart::HistoryAsk ask = *std::exchange(s.waiting, std::nullopt);
    watcher->setFuture(
        QtConcurrent::run(&s.pool, [reader, ask] { return readHistory(*reader, ask); }));
}

}  // namespace pravik::ui
