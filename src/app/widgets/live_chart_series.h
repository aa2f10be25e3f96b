#pragma once

// The chart's series as drawn: each line's points kept in step with its reading list, the running
// extremes that scale its pane, the gaps that break it, and its limit and target lines.

#include <QColor>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <qcustomplot.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "store/time_series_reading.h"
#include "widgets/live_chart.h"

namespace pravik::ui::chart {

// Intervals a series remembers to know its usual one, and how often it works it out again.
constexpr int kIntervalMemory = 16;
constexpr int kIntervalRecount = 8;
constexpr double kGapIntervals = 3.0;
// Shorter pauses never break a line: a busy window can hold back a fast stream's readings
// for this long, and they then arrive together.
constexpr double kMinGapSeconds = 0.5;

// A point that is no reading: the line breaks there. Its value is a NaN with a payload of its
// own, so a reading that is NaN (a board's "nan") is still counted as a reading.
inline const double kGapMark = std::bit_cast<double>(std::uint64_t{0x7FF8'0000'0000'0A9B});

inline bool isGapMark(double value) {
    return std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(kGapMark);
}

// A graph's points with the two operations the chart needs beyond QCustomPlot's own: dropping a
// count of points from the front (removeBefore() goes by key, and the model may trim a reading
// that shares its millisecond with one it keeps), and appending a point whose key equals the last
// one without the whole-container merge add() does in that case.
class SeriesData : public QCPGraphDataContainer {
  public:
    void removeFirst(int count) {
        mPreallocSize += std::min(count, size());
        if (mAutoSqueeze) {
            performAutoSqueeze();
        }
    }
    void append(const QCPGraphData& point) {
        if (isEmpty() || point.key >= (constEnd() - 1)->key) {
            mData.append(point);
        } else {
            add(point);  // a clock set back: keep the container sorted, whatever it costs
        }
    }
};

// Smallest and largest value of a window that grows at the back and shrinks at the front, each in
// amortised O(1): a frame must not scan 600,000 points per series for the value axis.
class WindowExtremes {
  public:
    void push(double value) {
        const std::int64_t index = _pushed++;
        if (std::isnan(value)) {
            return;
        }
        while (!_low.empty() && _low.back().second >= value) {
            _low.pop_back();
        }
        _low.emplace_back(index, value);
        while (!_high.empty() && _high.back().second <= value) {
            _high.pop_back();
        }
        _high.emplace_back(index, value);
    }
    void popFront(std::int64_t count) {
        _popped = std::min(_pushed, _popped + count);
        while (!_low.empty() && _low.front().first < _popped) {
            _low.pop_front();
        }
        while (!_high.empty() && _high.front().first < _popped) {
            _high.pop_front();
        }
    }
    void clear() { *this = WindowExtremes{}; }
    [[nodiscard]] bool empty() const { return _low.empty(); }
    [[nodiscard]] double min() const { return _low.front().second; }
    [[nodiscard]] double max() const { return _high.front().second; }

  private:
    std::deque<std::pair<std::int64_t, double>> _low;   // rising values, oldest first
    std::deque<std::pair<std::int64_t, double>> _high;  // falling values, oldest first
    std::int64_t _pushed = 0;
    std::int64_t _popped = 0;
};

// A series' usual interval between readings: the median of its recent ones. Readings that
// arrive in one piece share a time, so intervals of zero say nothing and are not counted.
class IntervalRule {
  public:
    [[nodiscard]] bool breaks(double interval) const {
        return _usual > 0.0 && interval > std::max(kGapIntervals * _usual, kMinGapSeconds);
    }
    // Returns whether the interval is a gap; otherwise learns from it.
    bool take(double interval);

  private:
    std::array<double, kIntervalMemory> _recent{};
    int _count = 0;
    double _usual = 0.0;
};

// Smallest and largest value of any stretch of a series' points in O(stretch / kBlock + kBlock):
// a paused chart being dragged scales its panes to what is in view on every frame, over up to
// millions of points. Points appended at the back extend the blocks; a change at the front
// (held points let go, older ones read back) builds them again, once.
class BlockExtremes {
  public:
    void sync(const SeriesData& data);
    // Of the entries [begin, end); low > high when none is a number.
    [[nodiscard]] std::pair<double, double> range(const SeriesData& data, int begin, int end) const;

  private:
    static constexpr int kBlock = 4096;

    std::vector<std::pair<double, double>> _blocks;
    int _size = 0;
    double _first = 0.0;
};

// One drawn line and what of its reading list it already holds. The list only grows at the back
// and is trimmed at the front, so the newest reading's timestamp and how many readings at the back
// carry it are enough to find what is new, even when readings share a timestamp. While the chart
// is paused, what the list dropped stays drawn in front of `front` until it follows live again.
struct Series {
    QString key;
    QString name;
    QString unit;
    int pane = 0;
    bool right = false;  // on its pane's right axis, sharing the pane with another unit
    QCPGraph* graph = nullptr;
    // The limit's lines and what they were drawn for.
    std::vector<QCPItemStraightLine*> bounds;
    std::optional<double> lower;
    std::optional<double> upper;
    QColor boundColor;
    QCPItemStraightLine* target = nullptr;
    std::optional<double> targetValue;
    QSharedPointer<SeriesData> data;
    WindowExtremes values;     // over the entries from `front` on
    BlockExtremes blocks;      // over all entries, for what is in view while paused
    int front = 0;             // entries before it are kept only while paused
    std::size_t readings = 0;  // readings (not gap marks) among the entries from `front` on
    IntervalRule intervals;
    TimePoint lastTime{};
    std::size_t lastRun = 0;  // readings at the back of the list carrying lastTime
    double readFrom = std::numeric_limits<double>::infinity();  // earliest time read back
    // The stretch in view as a worker-side reader gave it, drawn under the live line.
    QCPGraph* past = nullptr;
    QSharedPointer<QCPGraphDataContainer> pastData =
        QSharedPointer<QCPGraphDataContainer>::create();
};

void removeGraphs(QCustomPlot& plot, Series& series);
void removeBounds(QCustomPlot& plot, Series& series);

// Makes `series` draw `wanted` in its order, on the panes titled `titles` (and, on their right
// axes, `rights`): a series drawn before keeps its points and takes only what its list gained
// or lost, a new one is read whole, and one no longer wanted goes with its lines. Cheap for
// series that did not change, so it can run on every refresh.
void syncSeries(QCustomPlot& plot, std::vector<Series>& series, std::span<const ChartSeries> wanted,
                const QStringList& titles, const QStringList& rights, const QSet<QString>& hidden,
                bool paused);

// Smallest and largest value a series draws in the shown stretch, read back points included;
// low > high when it draws none there.
[[nodiscard]] std::pair<double, double> extremesInView(Series& series, const QCPRange& shown);

// A series' value at a time: its last reading at or before it, none inside a gap, before the
// first reading or longer after the last than a gap.
[[nodiscard]] std::optional<double> valueAt(const Series& series, double time);
// Inside what was read back: the last point at or before the time, none in a gap or beyond it.
[[nodiscard]] std::optional<double> pastValueAt(const Series& series, double time);

}  // namespace pravik::ui::chart
