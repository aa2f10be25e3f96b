/*
 * Matches the wanted series by key to those already drawn, keeping their graphs and points, and
 * updates the points from the reading lists. An update appends at the back and trims at the front
 * when the list still fits what was drawn, and otherwise reads it whole. Points, the running
 * extremes, the reading count and the index `front` describe the same entries and have to change
 * together. Gaps are found as points are appended, and stored as extra entries that are not
 * readings. The queries at the end work on those points and on the separately held read-back ones.
 */
#include "widgets/live_chart_series.h"

#include <QPen>
#include <QPointF>

namespace pravik::ui::chart {

namespace {

// Counts entries, gap marks included, that may stand before `front` during a pause.
constexpr int kMaxHeldPoints = 1'000'000;

// The starting value for a minimum and maximum: any number replaces both sides, and if none comes
// the low side stays above the high one, which callers read as "nothing there".
constexpr std::pair<double, double> kNoExtremes{std::numeric_limits<double>::infinity(),
                                                -std::numeric_limits<double>::infinity()};

// Covers the entries [begin, end); an empty stretch gives kNoExtremes.
std::pair<double, double> scan(const SeriesData& data, int begin, int end) {
    std::pair<double, double> result = kNoExtremes;
    for (auto it = data.at(begin), stop = data.at(end); it != stop; ++it) {
        // NaN (gap marks, a board's "nan") compares false and so changes neither.
        if (it->value < result.first) {
            result.first = it->value;
        }
        if (it->value > result.second) {
            result.second = it->value;
        }
    }
    return result;
}

// A straight item runs on past its two points, so two different times at the same value are enough
// for a level line across the whole pane; the times 0 and 1 have no other meaning. The plot owns
// the item, so it has to go through removeBounds().
QCPItemStraightLine* levelLine(QCustomPlot& plot, QCPAxisRect* pane, bool right, double value,
                               const QPen& pen, bool visible) {
    auto* line = new QCPItemStraightLine(&plot);
    line->setClipAxisRect(pane);
    for (QCPItemPosition* end : {line->point1, line->point2}) {
        end->setAxes(pane->axis(QCPAxis::atBottom),
                     pane->axis(right ? QCPAxis::atRight : QCPAxis::atLeft));
        end->setAxisRect(pane);
    }
    line->point1->setCoords(0, value);
    line->point2->setCoords(1, value);
    line->setPen(pen);
    line->setSelectable(false);
    line->setVisible(visible);
    return line;
}

// Lines are made again only when the limit, the target, the colour or the pane changed.
void syncBounds(QCustomPlot& plot, Series& series, const ChartSeries& wanted, QCPAxisRect* pane) {
    const bool drawn = !series.bounds.empty() || series.target != nullptr;
    // The pane is not stored in the series; it is read back from the clip rectangle of a line that
    // exists.
    const QCPAxisRect* drawnPane = !series.bounds.empty() ? series.bounds.front()->clipAxisRect()
                                   : series.target != nullptr ? series.target->clipAxisRect()
                                                              : nullptr;
    const bool same = drawn && series.lower == wanted.lower && series.upper == wanted.upper &&
                      series.targetValue == wanted.target && series.boundColor == wanted.color &&
                      drawnPane == pane;
    // The second half spares a series that has no lines and wants none from going through the
    // removal on each refresh.
    if (same || (!drawn && !wanted.lower && !wanted.upper && !wanted.target)) {
        return;
    }
    removeBounds(plot, series);
    series.lower = wanted.lower;
    series.upper = wanted.upper;
    series.targetValue = wanted.target;
    series.boundColor = wanted.color;
    // New lines take over the graph's visibility, so a changed limit does not bring lines back for
    // a series the user has hidden.
    const bool visible = series.graph == nullptr || series.graph->visible();
    const QPen dashed(wanted.color, 1.5, Qt::DashLine);
    for (const auto& bound : {wanted.lower, wanted.upper}) {
        if (bound) {
            series.bounds.push_back(levelLine(plot, pane, series.right, *bound, dashed, visible));
        }
    }
    if (wanted.target) {
        QColor faded = wanted.color;
        faded.setAlpha(170);
        series.target =
            levelLine(plot, pane, series.right, *wanted.target, QPen(faded, 1.0), visible);
    }
}

// Two NaN values count as the same point here, since a plain comparison of NaN is false and would
// force a reload whenever such a reading sits at one end of the list.
bool samePoint(const QCPGraphData& drawn, const TimeSeriesReading& reading) {
    const QPointF point = reading.chartPoint();
    return drawn.key == point.x() &&
           (drawn.value == point.y() || (std::isnan(drawn.value) && std::isnan(point.y())));
}

// The list must not be empty. With timestamps 5, 7, 7 this keeps lastTime 7 and lastRun 2.
void rememberBack(Series& series, const ReadingList& list) {
    series.lastTime = list.back().timestamp();
    series.lastRun = 0;
    for (auto it = list.rbegin(); it != list.rend() && it->timestamp() == series.lastTime; ++it) {
        ++series.lastRun;
    }
}

void appendPoint(Series& series, double x, double y) {
    SeriesData& data = *series.data;
    if (!data.isEmpty()) {
        const double previous = (data.constEnd() - 1)->key;
        // take() also learns from an interval that is no gap, so it must run once per appended
        // point. With a usual interval of 0.1 s the limit is max(0.3, 0.5) = 0.5 s: a reading 2 s
        // after the last gets a mark 1 s in.
        if (series.intervals.take(x - previous)) {
            data.append(QCPGraphData((previous + x) / 2.0, kGapMark));
            // The mark is pushed as NaN, which changes no extreme but uses up an index, so that
            // `values` counts entries exactly as `data` does and popFront() can be given a number
            // of entries.
            series.values.push(std::numeric_limits<double>::quiet_NaN());
        }
    }
    data.append(QCPGraphData(x, y));
    series.values.push(y);
    ++series.readings;
}

// The entry just after `count` readings from `front` on, past any gap mark.
int entryAfter(const Series& series, std::size_t count) {
    // For reading, reading, mark, reading and a count of 2 the result is front + 3: the mark after
    // the second reading is skipped too, so the window begins with a reading that sync() can
    // compare with the list's first.
    const SeriesData& data = *series.data;
    int entry = series.front;
    const int size = data.size();
    while (entry < size && count > 0) {
        if (!isGapMark(data.at(entry)->value)) {
            --count;
        }
        ++entry;
    }
    while (entry < size && isGapMark(data.at(entry)->value)) {
        ++entry;
    }
    return entry;
}

// Takes readings the list no longer has out of the live window; while paused they stay drawn.
void dropReadings(Series& series, std::size_t count, bool paused) {
    // The entry must be found before anything changes, as it depends on `front`. `values` loses
    // entries, marks included, while `readings` loses readings alone.
    const int entry = entryAfter(series, count);
    series.values.popFront(entry - series.front);
    series.readings -= std::min(count, series.readings);
    if (paused) {
        series.front = entry;
        // A chart left paused for hours must not take the memory with it: beyond this, the
        // oldest held readings go after all (at 100 readings a second, after almost three hours).
        if (series.front > kMaxHeldPoints) {
            // With 1,000,250 held entries, 250 are removed and `front` becomes 1,000,000: it is an
            // index into the container, so it moves down by what was taken off the start.
            const int extra = series.front - kMaxHeldPoints;
            series.data->removeFirst(extra);
            series.front -= extra;
        }
    } else {
        // The entry is counted from the container's start, not from `front`, so points held during
        // a pause go along with the trimmed ones.
        series.data->removeFirst(entry);
        series.front = 0;
    }
}

// Forgets every point drawn, for a series that starts again from nothing.
void forgetPoints(Series& series) {
    // Emptied in place, because the graph shares this container; a new one would leave the graph
    // drawing the old points.
    series.data->clear();
    series.values.clear();
    series.front = 0;
    series.readings = 0;
}

void reload(Series& series, const ReadingList& list, bool paused) {
    // During a pause all current readings move before `front` and stay visible, and the list is
    // then appended behind them. Otherwise the interval rule starts over as well, so the old
    // rhythm does not decide what is a gap in the new points.
    if (paused) {
        dropReadings(series, series.readings, true);
    } else {
        forgetPoints(series);
        series.intervals = IntervalRule{};
        series.readFrom = std::numeric_limits<double>::infinity();
    }
    std::vector<QPointF> points;
    points.reserve(list.size());
    bool sorted = true;
    for (const TimeSeriesReading& reading : list) {
        points.push_back(reading.chartPoint());
        sorted =
            sorted && (points.size() < 2 || points.back().x() >= points[points.size() - 2].x());
    }
    // appendPoint() measures each interval from the entry before, so the points have to be in time
    // order for gaps to be found.
    if (!sorted) {
        // Stable, so readings sharing a millisecond stay in the order they arrived.
        std::stable_sort(points.begin(), points.end(),
                         [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); });
    }
    for (const QPointF& point : points) {
        appendPoint(series, point.x(), point.y());
    }
    if (list.empty()) {
        series.lastRun = 0;
    } else {
        rememberBack(series, list);
    }
}

void clearReadings(Series& series, bool paused) {
    // Outside a pause the container is emptied even when no live reading is left, since held
    // points may still be in it.
    if (series.readings > 0 || (!paused && !series.data->isEmpty())) {
        if (paused) {
            dropReadings(series, series.readings, true);
        } else {
            forgetPoints(series);
        }
    }
    // Zero tells sync() that it has no known back to compare with, so the next non-empty list is
    // read whole.
    series.lastRun = 0;
}

// Brings the graph up to date with the list in time proportional to what changed; anything that
// does not fit "appended at the back, trimmed at the front" reloads the whole series.
void sync(Series& series, const ReadingList* list, bool paused) {
    if (list == nullptr || list->empty()) {
        clearReadings(series, paused);
        return;
    }
    const std::size_t drawn = series.readings;
    if (drawn == 0 || series.lastRun == 0) {
        reload(series, *list, paused);
        return;
    }
    const ReadingList& readings = *list;
    const std::size_t total = readings.size();
    std::size_t i = total;
    // Example: drawn 1, 2, 3, 4, 4 (lastTime 4, lastRun 2), list now 3, 4, 4, 4, 5. One reading is
    // newer and the run is 3, so fresh is 1 + (3 - 2) = 2, kept is 3 and trimmed is 5 - 3 = 2.
    // Walking from the back keeps the cost to the new readings and the run.
    while (i > 0 && readings[i - 1].timestamp() > series.lastTime) {
        --i;
    }
    const std::size_t newer = total - i;
    std::size_t run = 0;
    while (i > 0 && readings[i - 1].timestamp() == series.lastTime) {
        --i;
        ++run;
    }
    // Fewer readings at lastTime than before means the back that was remembered is no longer
    // whole, so the counts below would not hold.
    if (run < series.lastRun) {
        reload(series, readings, paused);
        return;
    }
    const std::size_t fresh = newer + (run - series.lastRun);
    const std::size_t kept = total - fresh;
    // More kept readings than were drawn means the list gained some that are not at its back. The
    // check also keeps `kept - 1` a valid index below.
    if (kept > drawn || kept == 0) {
        reload(series, readings, paused);
        return;
    }
    const std::size_t trimmed = drawn - kept;
    const int first = entryAfter(series, trimmed);
    // The counts can fit by chance when the list was replaced, so the first and last kept readings
    // must also match the points drawn for them.
    if (first >= series.data->size() || !samePoint(*series.data->at(first), readings.front()) ||
        !samePoint(*(series.data->constEnd() - 1), readings[kept - 1])) {
        reload(series, readings, paused);
        return;
    }
    if (trimmed > 0) {
        dropReadings(series, trimmed, paused);
    }
    for (std::size_t k = kept; k < total; ++k) {
        const QPointF point = readings[k].chartPoint();
        appendPoint(series, point.x(), point.y());
    }
    if (fresh > 0) {
        rememberBack(series, readings);
    }
}

// The series drawn before under this key, or a new one; each drawn series is taken once.
Series takeOrMake(std::vector<Series>& drawn, std::vector<bool>& taken, const QString& key) {
    std::size_t found = 0;
    while (found < drawn.size() && (taken[found] || drawn[found].key != key)) {
        ++found;
    }
    if (found < drawn.size()) {
        // A moved-from series stays in its slot, and the flag keeps it from being matched again: a
        // second wanted series with the same key gets a new one.
        taken[found] = true;
        return std::move(drawn[found]);
    }
    Series series;
    series.key = key;
    series.data = QSharedPointer<SeriesData>::create();
    return series;
}

void addGraph(QCustomPlot& plot, Series& series, QCPAxisRect* pane, bool hidden) {
    series.graph = plot.addGraph(pane->axis(QCPAxis::atBottom),
                                 pane->axis(series.right ? QCPAxis::atRight : QCPAxis::atLeft));
    series.graph->setName(series.key);
    // The graph shares the container rather than copying it, so later appends and trims reach it
    // without another setData().
    series.graph->setData(series.data);
    series.graph->setLineStyle(QCPGraph::lsLine);
    series.graph->setVisible(!hidden);
}

// Later layer children are drawn on top; a series inserted before others must be moved under
// them.
void restack(QCustomPlot& plot, const std::vector<Series>& series, bool reordered) {
    // Walks the graphs on the main layer in drawing order and compares them one by one with the
    // series.
    const QList<QCPLayerable*> drawn = plot.layer(QStringLiteral("main"))->children();
    qsizetype position = 0;
    for (const QCPLayerable* layerable : drawn) {
        if (const auto* graph = qobject_cast<const QCPGraph*>(layerable)) {
            const auto index = static_cast<std::size_t>(position++);
            reordered = reordered || index >= series.size() || series[index].graph != graph;
        }
    }
    if (reordered) {
        for (const Series& each : series) {
            // Leaving the layer and coming back puts a graph last among its children. For series
            // A, B, C with B new, the children A, C, B become C, B, A, then C, A, B, then A, B, C.
            each.graph->setLayer(plot.layer(QStringLiteral("overlay")));
            each.graph->setLayer(plot.layer(QStringLiteral("main")));
        }
    }
}

}  // namespace

bool IntervalRule::take(double interval) {
    // A gap is reported before anything is stored, so a long pause does not raise the usual
    // interval. Until a first positive interval is known nothing counts as a gap.
    if (breaks(interval)) {
        return true;
    }
    if (interval <= 0.0) {
        return false;
    }
    _recent[static_cast<std::size_t>(_count % kIntervalMemory)] = interval;
    ++_count;
    // Worked out on each interval until the memory is full, then on every eighth. nth_element
    // reorders its input, hence the copy of the ring. For an even count the upper middle is taken:
    // 0.1, 0.2, 0.3, 0.4 gives 0.3.
    if (_count <= kIntervalMemory || _count % kIntervalRecount == 0) {
        const auto n = static_cast<std::ptrdiff_t>(std::min(_count, kIntervalMemory));
        std::array<double, kIntervalMemory> sorted = _recent;
        std::nth_element(sorted.begin(), sorted.begin() + n / 2, sorted.begin() + n);
        _usual = sorted[static_cast<std::size_t>(n / 2)];
    }
    return false;
}

void BlockExtremes::sync(const SeriesData& data) {
    const int size = data.size();
    const double first = size > 0 ? data.constBegin()->key : 0.0;
    // A smaller size or another first key shows that the front moved, which shifts all entries
    // against the block borders.
    if (size < _size || (size > 0 && first != _first)) {
        _blocks.clear();
    }
    _size = size;
    _first = first;
    // Only full blocks are stored, since the last part still grows: 10,000 entries make two
    // blocks, and the remaining 1,808 are scanned by range().
    for (int begin = static_cast<int>(_blocks.size()) * kBlock; begin + kBlock <= size;
         begin += kBlock) {
        _blocks.push_back(scan(data, begin, begin + kBlock));
    }
}

std::pair<double, double> BlockExtremes::range(const SeriesData& data, int begin, int end) const {
    std::pair<double, double> result = kNoExtremes;
    const auto take = [&result](std::pair<double, double> part) {
        result.first = std::min(result.first, part.first);
        result.second = std::max(result.second, part.second);
    };
    // sync() must have run on the same data. For [1000, 10000) with two blocks stored, firstFull
    // is 1 and lastFull is 2: entries 1000 to 4095 are scanned, block 1 is taken as stored, and
    // 8192 to 9999 are scanned.
    const int firstFull = (begin + kBlock - 1) / kBlock;
    const int lastFull = std::min(end / kBlock, static_cast<int>(_blocks.size()));
    if (firstFull >= lastFull) {
        take(scan(data, begin, end));
        return result;
    }
    take(scan(data, begin, firstFull * kBlock));
    for (int block = firstFull; block < lastFull; ++block) {
        take(_blocks[static_cast<std::size_t>(block)]);
    }
    take(scan(data, lastFull * kBlock, end));
    return result;
}

// The plot deletes a graph it removes, so the pointers are reset at once; a second call then does
// nothing.
void removeGraphs(QCustomPlot& plot, Series& series) {
    if (series.graph != nullptr) {
        plot.removeGraph(series.graph);
        series.graph = nullptr;
    }
    if (series.past != nullptr) {
        plot.removeGraph(series.past);
        series.past = nullptr;
    }
}

void removeBounds(QCustomPlot& plot, Series& series) {
    for (QCPItemStraightLine* line : series.bounds) {
        plot.removeItem(line);
    }
    // The remembered limits and target stay as they are; syncBounds() first asks whether lines
    // exist, so it draws them again even for equal values.
    series.bounds.clear();
    if (series.target != nullptr) {
        plot.removeItem(series.target);
        series.target = nullptr;
    }
}

// Panes are matched by position: the index of a title, or of a right axis's unit, is the index of
// its axis rectangle. Each wanted axis must therefore be in `titles` or `rights`, with a rectangle
// at that index.
void syncSeries(QCustomPlot& plot, std::vector<Series>& series, std::span<const ChartSeries> wanted,
                const QStringList& titles, const QStringList& rights, const QSet<QString>& hidden,
                bool paused) {
    const QList<QCPAxisRect*> paneRects = plot.axisRects();
    std::vector<Series> next;
    next.reserve(wanted.size());
    std::vector<bool> taken(series.size(), false);
    bool reordered = false;
    for (const ChartSeries& chartSeries : wanted) {
        Series& each = next.emplace_back(takeOrMake(series, taken, chartSeries.key));
        each.name = chartSeries.name;
        each.unit = chartSeries.unit;
        each.right = !titles.contains(chartSeries.axis);
        each.pane = static_cast<int>(each.right ? rights.indexOf(chartSeries.axis)
                                                : titles.indexOf(chartSeries.axis));
        // `hidden` is consulted only for a new graph; one that exists keeps its visibility and its
        // axes.
        if (each.graph == nullptr) {
            addGraph(plot, each, paneRects[each.pane], hidden.contains(each.key));
            reordered = true;
        }
        if (each.graph->pen().color() != chartSeries.color) {
            // Width 0 is Qt's cosmetic pen, one pixel wide at any scale.
            each.graph->setPen(QPen(chartSeries.color, 0));
            if (each.past != nullptr) {
                each.past->setPen(each.graph->pen());
            }
        }
        // Comes after the graph is made, as the lines copy its visibility and side.
        syncBounds(plot, each, chartSeries, paneRects[each.pane]);
        sync(each, chartSeries.readings, paused);
    }
    for (std::size_t i = 0; i < series.size(); ++i) {
        // A taken slot still holds copies of the graph and line pointers now owned by `next`, so
        // removing those would delete what is being drawn.
        if (!taken[i]) {
            removeGraphs(plot, series[i]);
            removeBounds(plot, series[i]);
        }
    }
    // Runs once the unwanted graphs are gone, as they would shift the positions it compares.
    restack(plot, next, reordered);
    series = std::move(next);
}

std::pair<double, double> extremesInView(Series& series, const QCPRange& shown) {
    // The points in view and the one either side, whose lines reach into it.
    const SeriesData& data = *series.data;
    // Brings the block cache up to date before it is asked, which is why the series is not const
    // here.
    series.blocks.sync(data);
    const auto begin = static_cast<int>(data.findBegin(shown.lower) - data.constBegin());
    const auto end = static_cast<int>(data.findEnd(shown.upper) - data.constBegin());
    auto [bottom, top] = series.blocks.range(data, begin, end);
    // What was read back: a few points a pixel column at most.
    const QCPGraphDataContainer& past = *series.pastData;
    for (auto it = past.findBegin(shown.lower), stop = past.findEnd(shown.upper); it != stop;
         ++it) {
        if (!std::isnan(it->value)) {
            bottom = std::min(bottom, it->value);
            top = std::max(top, it->value);
        }
    }
    return {bottom, top};
}

std::optional<double> valueAt(const Series& series, double time) {
    const SeriesData& data = *series.data;
    // Finds the first entry later than the time, so the one before it is the last at or before it.
    auto after = data.findEnd(time, false);
    if (after == data.constBegin()) {
        return std::nullopt;
    }
    const QCPGraphData& last = *(after - 1);
    // Both tests are needed. With a usual interval of 0.1 s, readings at 10 and 12 and the mark at
    // 11, time 10.3 gives the reading at 10, 10.7 is past the 0.5 s limit, and 11.5 lands on the
    // mark.
    if (isGapMark(last.value) || series.intervals.breaks(time - last.key)) {
        return std::nullopt;
    }
    return last.value;
}

std::optional<double> pastValueAt(const Series& series, double time) {
    const QCPGraphDataContainer& data = *series.pastData;
    auto after = data.findEnd(time, false);
    // A later point must exist, so nothing is given from the last point's own time onward.
    if (after == data.constBegin() || after == data.constEnd() || isGapMark((after - 1)->value)) {
        return std::nullopt;
    }
    return (after - 1)->value;
}

}  // namespace pravik::ui::chart
