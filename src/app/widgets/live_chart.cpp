#include "widgets/live_chart.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "theme.h"
#include "widgets/flow_layout.h"

namespace pravik::ui {

namespace {

constexpr double kTouchPixels = 10.0;
constexpr int kTooltipGap = 8;
constexpr int kTooltipMargin = 6;
constexpr int kDenseLine = 2;  // points per pixel column from which a line is drawn unsmoothed
// Pixels a time label needs with room on both sides; the axis shows no more labels than fit.
constexpr int kElapsedLabelPixels = 70;
constexpr int kClockLabelPixels = 90;
constexpr int kMaxTimeLabels = 10;
constexpr int kValueLabelPixels = 36;  // vertical room per value tick label
constexpr int kMaxValueTicks = 6;
constexpr int kPaneGap = 6;
constexpr int kLegendSwatch = 14;
constexpr int kLegendGap = 6;

const QString kPauseText = QStringLiteral("Pause");
const QString kLiveText = QStringLiteral("Live");
const QString kSaveText = QStringLiteral("Save chart as image…");

QColor tokenColour(QRgb token) {
    return QColor::fromRgba(token);
}

// A series' name, colour and newest value; clicking it hides or shows the series' line.
class LegendEntry : public QAbstractButton {
  public:
    explicit LegendEntry(QWidget* parent) : QAbstractButton(parent) {
        setObjectName(QStringLiteral("chartLegendEntry"));
        setCheckable(true);
        setChecked(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        QFont small = font();
        small.setPixelSize(tokens::kFontCaption);
        setFont(small);
    }

    void present(const ChartSeries& series) {
        QString value = QStringLiteral("N/A");
        if (series.readings != nullptr && !series.readings->empty()) {
            value = QString::number(series.readings->back().value(), 'f', 2);
        }
        if (!series.unit.isEmpty()) {
            value += QLatin1Char(' ') + series.unit;
        }
        const bool resized = series.name != text() || series.unit != _unit;
        if (series.name != text()) {
            setText(series.name);
            setToolTip(series.name);
        }
        _unit = series.unit;
        if (series.color != _color || value != _value) {
            _color = series.color;
            _value = value;
            update();
        }
        if (resized) {
            updateGeometry();
        }
    }
    [[nodiscard]] QString valueText() const { return _value; }

    [[nodiscard]] QSize sizeHint() const override {
        const QFontMetrics metrics = fontMetrics();
        return {kLegendSwatch + kLegendGap + metrics.horizontalAdvance(text()) + kLegendGap +
                    valueWidth() + 2,
                metrics.height() + 6};
    }

  protected:
    void paintEvent(QPaintEvent* /*event*/) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const bool shown = isChecked();
        const QColor muted = tokenColour(tokens::kInkMuted);
        const double middle = height() / 2.0;
        p.setPen(QPen(shown ? _color : muted, 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(2, middle), QPointF(kLegendSwatch - 2, middle));
        int x = kLegendSwatch + kLegendGap;
        const int name = fontMetrics().horizontalAdvance(text());
        p.setPen(shown ? tokenColour(tokens::kInkStrong) : muted);
        p.drawText(QRect(x, 0, name + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        x += name + kLegendGap;
        p.setPen(muted);
        p.drawText(QRect(x, 0, width() - x, height()), Qt::AlignVCenter | Qt::AlignLeft, _value);
        if (hasFocus()) {
            p.setPen(QPen(tokenColour(tokens::kAccentRing), tokens::kBorder));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        }
    }

  private:
    // The same for every reading of a unit, so entries after this one stay put as values change.
    [[nodiscard]] int valueWidth() const {
        const QString unit = _unit.isEmpty() ? QString() : QLatin1Char(' ') + _unit;
        return fontMetrics().horizontalAdvance(QStringLiteral("-00000.00") + unit);
    }

    QColor _color;
    QString _value;
    QString _unit;
};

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

// One drawn line and what of its reading list it already holds. The list only grows at the back
// and is trimmed at the front, so the newest reading's timestamp and how many readings at the back
// carry it are enough to find what is new, even when readings share a timestamp.
struct Series {
    QString key;
    int pane = 0;
    QCPGraph* graph = nullptr;
    // The limit's lines and what they were drawn for.
    std::vector<QCPItemStraightLine*> bounds;
    std::optional<double> lower;
    std::optional<double> upper;
    QColor boundColor;
    QSharedPointer<SeriesData> data;
    WindowExtremes values;
    TimePoint lastTime{};
    std::size_t lastRun = 0;  // readings at the back of the list carrying lastTime
};

void removeBounds(QCustomPlot& plot, Series& series) {
    for (QCPItemStraightLine* line : series.bounds) {
        plot.removeItem(line);
    }
    series.bounds.clear();
}

// Lines are made again only when the limit, the colour or the pane changed.
void syncBounds(QCustomPlot& plot, Series& series, const ChartSeries& wanted, QCPAxisRect* pane) {
    const bool same = !series.bounds.empty() && series.lower == wanted.lower &&
                      series.upper == wanted.upper && series.boundColor == wanted.color &&
                      series.bounds.front()->clipAxisRect() == pane;
    if (same || (series.bounds.empty() && !wanted.lower && !wanted.upper)) {
        return;
    }
    removeBounds(plot, series);
    series.lower = wanted.lower;
    series.upper = wanted.upper;
    series.boundColor = wanted.color;
    QPen pen(wanted.color, 1.5, Qt::DashLine);
    for (const auto& bound : {wanted.lower, wanted.upper}) {
        if (!bound) {
            continue;
        }
        auto* line = new QCPItemStraightLine(&plot);
        line->setClipAxisRect(pane);
        for (QCPItemPosition* end : {line->point1, line->point2}) {
            end->setAxes(pane->axis(QCPAxis::atBottom), pane->axis(QCPAxis::atLeft));
            end->setAxisRect(pane);
        }
        line->point1->setCoords(0, *bound);
        line->point2->setCoords(1, *bound);
        line->setPen(pen);
        line->setSelectable(false);
        line->setVisible(series.graph == nullptr || series.graph->visible());
        series.bounds.push_back(line);
    }
}

bool samePoint(const QCPGraphData& drawn, const TimeSeriesReading& reading) {
    const QPointF point = reading.chartPoint();
    return drawn.key == point.x() &&
           (drawn.value == point.y() || (std::isnan(drawn.value) && std::isnan(point.y())));
}

void rememberBack(Series& series, const ReadingList& list) {
    series.lastTime = list.back().timestamp();
    series.lastRun = 0;
    for (auto it = list.rbegin(); it != list.rend() && it->timestamp() == series.lastTime; ++it) {
        ++series.lastRun;
    }
}

void reload(Series& series, const ReadingList& list) {
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(list.size()));
    bool sorted = true;
    for (const TimeSeriesReading& reading : list) {
        const QPointF point = reading.chartPoint();
        sorted = sorted && (points.isEmpty() || point.x() >= points.back().key);
        points.append(QCPGraphData(point.x(), point.y()));
    }
    if (!sorted) {
        // Stable, so readings sharing a millisecond stay in the order they arrived.
        std::stable_sort(points.begin(), points.end(), qcpLessThanSortKey<QCPGraphData>);
    }
    series.values.clear();
    for (const QCPGraphData& point : points) {
        series.values.push(point.value);
    }
    series.data->set(points, true);
    if (list.empty()) {
        series.lastRun = 0;
    } else {
        rememberBack(series, list);
    }
}

// Brings the graph up to date with the list in time proportional to what changed; anything that
// does not fit "appended at the back, trimmed at the front" reloads the whole series.
void sync(Series& series, const ReadingList* list) {
    if (list == nullptr || list->empty()) {
        if (!series.data->isEmpty()) {
            series.data->clear();
            series.values.clear();
        }
        series.lastRun = 0;
        return;
    }
    const auto drawn = static_cast<std::size_t>(series.data->size());
    if (drawn == 0 || series.lastRun == 0) {
        reload(series, *list);
        return;
    }
    const ReadingList& readings = *list;
    const std::size_t total = readings.size();
    std::size_t i = total;
    while (i > 0 && readings[i - 1].timestamp() > series.lastTime) {
        --i;
    }
    const std::size_t newer = total - i;
    std::size_t run = 0;
    while (i > 0 && readings[i - 1].timestamp() == series.lastTime) {
        --i;
        ++run;
    }
    if (run < series.lastRun) {
        reload(series, readings);
        return;
    }
    const std::size_t fresh = newer + (run - series.lastRun);
    const std::size_t kept = total - fresh;
    if (kept > drawn) {
        reload(series, readings);
        return;
    }
    const std::size_t trimmed = drawn - kept;
    if (!samePoint(*series.data->at(static_cast<int>(trimmed)), readings.front()) ||
        !samePoint(*(series.data->constEnd() - 1), readings[kept - 1])) {
        reload(series, readings);
        return;
    }
    if (trimmed > 0) {
        series.data->removeFirst(static_cast<int>(trimmed));
        series.values.popFront(static_cast<std::int64_t>(trimmed));
    }
    for (std::size_t k = kept; k < total; ++k) {
        const QPointF point = readings[k].chartPoint();
        series.data->append(QCPGraphData(point.x(), point.y()));
        series.values.push(point.y());
    }
    if (fresh > 0) {
        rememberBack(series, readings);
    }
}

// A range QCustomPlot accepts even when all points share one coordinate.
QCPRange spanOf(double lower, double upper) {
    if (upper - lower <= std::abs(lower) * 1e-9) {
        const double pad = std::max(0.5, std::abs(lower) * 1e-6);
        return {lower - pad, upper + pad};
    }
    return {lower, upper};
}

struct Touch {
    const Series* series;
    QCPGraphData point;
    QPointF pixel;
};

QCPAxisRect* paneAt(const QCustomPlot& plot, const QPoint& pos) {
    for (QCPAxisRect* pane : plot.axisRects()) {
        if (pane->rect().contains(pos)) {
            return pane;
        }
    }
    return nullptr;
}

// For each shown series of the pane under the pointer, its point nearest the pointer
// horizontally, if that is within kTouchPixels.
std::vector<Touch> touchesAt(const QCustomPlot& plot, const std::vector<Series>& all,
                             const QPoint& pos) {
    std::vector<Touch> touches;
    const QCPAxisRect* pane = paneAt(plot, pos);
    if (pane == nullptr) {
        return touches;
    }
    for (const Series& series : all) {
        const SeriesData& data = *series.data;
        if (data.isEmpty() || series.graph->keyAxis()->axisRect() != pane ||
            !series.graph->visible()) {
            continue;
        }
        const QCPAxis& keys = *series.graph->keyAxis();
        const QCPAxis& values = *series.graph->valueAxis();
        const double key = keys.pixelToCoord(pos.x());
        auto after = data.findBegin(key, false);
        std::optional<QCPGraphData> nearest;
        double nearestDistance = std::numeric_limits<double>::infinity();
        const auto consider = [&](const QCPGraphData& point) {
            const double distance = std::abs(keys.coordToPixel(point.key) - pos.x());
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearest = point;
            }
        };
        if (after != data.constEnd()) {
            consider(*after);
        }
        if (after != data.constBegin()) {
            consider(*(after - 1));
        }
        if (nearest && nearestDistance <= kTouchPixels && !std::isnan(nearest->value)) {
            touches.push_back(
                {&series, *nearest,
                 QPointF(keys.coordToPixel(nearest->key), values.coordToPixel(nearest->value))});
        }
    }
    return touches;
}

QString tooltipHtml(const QCustomPlot& plot, const TimeTicker& ticker,
                    const std::vector<Touch>& touches, const QPoint& pos) {
    const QCPAxisRect* pane = paneAt(plot, pos);
    const QCPAxis& keys = *pane->axis(QCPAxis::atBottom);
    const QCPAxis& values = *pane->axis(QCPAxis::atLeft);
    // Elapsed time to the tenth of a second; the time of day to the second.
    const double seconds = keys.pixelToCoord(pos.x());
    QString time = ticker.label(seconds);
    if (ticker.mode() == TimeAxisMode::elapsed) {
        const double tenths = std::trunc(seconds * 10.0);
        time += QLatin1Char('.') +
                QString::number(static_cast<long long>(std::abs(std::fmod(tenths, 10.0))));
    }
    const QString line = QStringLiteral("<p align=\"center\" style=\"margin:0; color:%1;\">%2</p>");
    QString html = line.arg(
        tokenColour(tokens::kInkBody).name(),
        time + QStringLiteral(" · ") + QString::number(values.pixelToCoord(pos.y()), 'f', 2));
    for (const Touch& touch : touches) {
        html += line.arg(touch.series->graph->pen().color().name(),
                         QStringLiteral("<b>%1</b>").arg(touch.point.value, 0, 'f', 2));
    }
    return html;
}

// Elapsed times read like times of day ("6:50") unless the axis says which they are.
QString timeAxisTitleFor(TimeAxisMode mode) {
    return mode == TimeAxisMode::elapsed ? QStringLiteral("Time since the first reading (m:ss)")
                                         : QStringLiteral("Time of day (hh:mm:ss)");
}

void styleAxes(QCPAxisRect* pane) {
    pane->setupFullAxesBox(true);
    const QPen frame(tokenColour(tokens::kChartFrame), 0);
    for (QCPAxis* axis : pane->axes()) {
        axis->setBasePen(frame);
        axis->setTickPen(frame);
        axis->setSubTickPen(frame);
        axis->setTickLabelColor(tokenColour(tokens::kInkBody));
        axis->setLabelColor(tokenColour(tokens::kInkBody));
    }
    pane->axis(QCPAxis::atTop)->setTicks(false);
    pane->axis(QCPAxis::atRight)->setTicks(false);
    QCPAxis* values = pane->axis(QCPAxis::atLeft);
    values->setTicker(QSharedPointer<ValueTicker>::create());
    QFont titleFont = values->labelFont();
    titleFont.setPixelSize(tokens::kFontCaption);
    values->setLabelFont(titleFont);
    pane->axis(QCPAxis::atBottom)->setLabelFont(titleFont);
    pane->setRangeDrag(Qt::Horizontal);
    pane->setRangeZoom(Qt::Horizontal);
}

}  // namespace

struct LiveChart::State {
    std::vector<Series> series;  // in drawing order
    QStringList paneTitles;      // one per pane, top to bottom
    QCPMarginGroup* margins = nullptr;
    QSharedPointer<TimeTicker> timeTicker = QSharedPointer<TimeTicker>::create();
    bool aligning = false;  // while one time axis's range is copied to the others
    QSet<QString> hidden;
    QWidget* legend = nullptr;
    FlowLayout* legendFlow = nullptr;
    std::vector<std::pair<QString, LegendEntry*>> legendEntries;  // in series order
    QStackedLayout* stack = nullptr;
    QLabel* message = nullptr;
    QWidget* chartPage = nullptr;
    QPushButton* pauseButton = nullptr;
    QLabel* tooltip = nullptr;
    std::optional<QPoint> pointer;  // over the plot, to refresh the tooltip as data arrives
};

LiveChart::LiveChart(QWidget* parent) : QWidget(parent), _state(std::make_unique<State>()) {
    State& s = *_state;
    s.stack = new QStackedLayout(this);
    s.stack->setContentsMargins(0, 0, 0, 0);

    s.message = new QLabel(this);
    s.message->setObjectName(QStringLiteral("chartMessage"));
    s.message->setAlignment(Qt::AlignCenter);
    s.message->setWordWrap(true);
    s.stack->addWidget(s.message);

    s.chartPage = new QWidget(this);
    auto* pageLayout = new QVBoxLayout(s.chartPage);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    auto* bar = new QWidget(s.chartPage);
    bar->setObjectName(QStringLiteral("chartBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    s.legend = new QWidget(bar);
    s.legend->setObjectName(QStringLiteral("chartLegend"));
    s.legendFlow = new FlowLayout(s.legend, 14, 2);
    s.legendFlow->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(s.legend, 1, Qt::AlignTop);
    s.pauseButton = new QPushButton(kPauseText, bar);
    s.pauseButton->setObjectName(QStringLiteral("chartPauseButton"));
    barLayout->addWidget(s.pauseButton, 0, Qt::AlignTop);
    auto* saveButton = new QPushButton(kSaveText, bar);
    saveButton->setObjectName(QStringLiteral("chartSaveButton"));
    barLayout->addWidget(saveButton, 0, Qt::AlignTop);
    pageLayout->addWidget(bar);

    _plot = new QCustomPlot(s.chartPage);
    _plot->setObjectName(QStringLiteral("livePlot"));
    pageLayout->addWidget(_plot, 1);
    s.stack->addWidget(s.chartPage);
    s.stack->setCurrentWidget(s.chartPage);

    _plot->setBackground(QBrush(tokenColour(tokens::kSurface)));
    _plot->plotLayout()->setRowSpacing(kPaneGap);
    s.margins = new QCPMarginGroup(_plot);
    rebuildPanes({QString()});
    // QCustomPlot buffers this layer apart so a selection rectangle can be redrawn alone; nothing
    // here draws on it, and its buffer costs a clear and a blend of the whole plot every frame.
    _plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    _plot->setMouseTracking(true);
    _plot->installEventFilter(this);

    s.tooltip = new QLabel(_plot);
    s.tooltip->setObjectName(QStringLiteral("chartTooltip"));
    s.tooltip->setTextFormat(Qt::RichText);
    s.tooltip->setMargin(kTooltipMargin);
    s.tooltip->setAutoFillBackground(true);
    QPalette tooltipPalette = s.tooltip->palette();
    tooltipPalette.setColor(QPalette::Window, tokenColour(tokens::kChartTooltip));
    s.tooltip->setPalette(tooltipPalette);
    s.tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    s.tooltip->hide();

    connect(s.pauseButton, &QPushButton::clicked, this, [this] { setPaused(!_paused); });
    connect(saveButton, &QPushButton::clicked, this, &LiveChart::saveWithDialog);
    connect(_plot, &QCustomPlot::mouseDoubleClick, this, [this] { setPaused(false); });
    connect(_plot, &QCustomPlot::beforeReplot, this, &LiveChart::smoothSparseLines);
}

LiveChart::~LiveChart() = default;

// The first pane is the plot's own axis rect, so plot()->xAxis and yAxis stay those of the top
// pane; the others are added below it and share its time axis's range and ticker.
void LiveChart::rebuildPanes(const QStringList& titles) {
    State& s = *_state;
    QCPLayoutGrid* grid = _plot->plotLayout();
    while (grid->rowCount() > 1) {
        grid->removeAt(grid->rowColToIndex(grid->rowCount() - 1, 0));
        grid->simplify();
    }
    QCPAxisRect* top = _plot->axisRect(0);
    if (s.paneTitles.isEmpty()) {
        styleAxes(top);
    }
    for (int i = 1; i < titles.size(); ++i) {
        auto* pane = new QCPAxisRect(_plot, false);
        grid->addElement(i, 0, pane);
        styleAxes(pane);
    }
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    const QCPRange timeRange = top->axis(QCPAxis::atBottom)->range();
    for (int i = 0; i < panes.size(); ++i) {
        QCPAxisRect* pane = panes[i];
        pane->setMarginGroup(QCP::msLeft | QCP::msRight, s.margins);
        QCPAxis* time = pane->axis(QCPAxis::atBottom);
        time->setTicker(s.timeTicker);
        time->setRange(timeRange);
        // Only the bottom pane names the times; the others keep the grid lines.
        time->setTickLabels(i == panes.size() - 1);
        time->setLabel(i == panes.size() - 1 ? timeAxisTitleFor(s.timeTicker->mode()) : QString());
        pane->axis(QCPAxis::atLeft)->setLabel(titles[i]);
        if (i > 0) {
            pane->setMinimumMargins(QMargins(0, 0, 0, 0));
            connect(time, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                    &LiveChart::alignTimeAxes);
        }
    }
    // The top pane's axis survives rebuilds; it is connected once.
    if (s.paneTitles.isEmpty()) {
        connect(top->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                this, &LiveChart::alignTimeAxes);
    }
    s.paneTitles = titles;
}

void LiveChart::alignTimeAxes(const QCPRange& range) {
    State& s = *_state;
    if (s.aligning) {
        return;
    }
    s.aligning = true;
    for (QCPAxisRect* pane : _plot->axisRects()) {
        pane->axis(QCPAxis::atBottom)->setRange(range);
    }
    s.aligning = false;
}

void LiveChart::showMessage(const QString& text) {
    _state->message->setText(text);
    _state->stack->setCurrentWidget(_state->message);
    _state->tooltip->hide();
}

void LiveChart::setSeries(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    s.stack->setCurrentWidget(s.chartPage);

    QStringList titles;
    for (const ChartSeries& chartSeries : wanted) {
        if (!titles.contains(chartSeries.axis)) {
            titles.append(chartSeries.axis);
        }
    }
    if (titles.isEmpty()) {
        titles.append(QString());
    }
    if (titles != s.paneTitles) {
        // A graph belongs to its axes for good: the lines are drawn anew on the new panes, from
        // the data they already hold.
        for (Series& series : s.series) {
            _plot->removeGraph(series.graph);
            series.graph = nullptr;
            removeBounds(*_plot, series);
        }
        rebuildPanes(titles);
    }
    const QList<QCPAxisRect*> paneRects = _plot->axisRects();

    std::vector<Series> next;
    next.reserve(wanted.size());
    std::vector<bool> taken(s.series.size(), false);
    bool reordered = false;
    for (const ChartSeries& chartSeries : wanted) {
        std::size_t found = 0;
        while (found < s.series.size() &&
               (taken[found] || s.series[found].key != chartSeries.key)) {
            ++found;
        }
        if (found < s.series.size()) {
            taken[found] = true;
            next.push_back(std::move(s.series[found]));
        } else {
            Series series;
            series.key = chartSeries.key;
            series.data = QSharedPointer<SeriesData>::create();
            next.push_back(std::move(series));
        }
        Series& series = next.back();
        series.pane = static_cast<int>(titles.indexOf(chartSeries.axis));
        if (series.graph == nullptr) {
            QCPAxisRect* pane = paneRects[series.pane];
            series.graph =
                _plot->addGraph(pane->axis(QCPAxis::atBottom), pane->axis(QCPAxis::atLeft));
            series.graph->setName(chartSeries.key);
            series.graph->setData(series.data);
            series.graph->setLineStyle(QCPGraph::lsLine);
            series.graph->setVisible(!s.hidden.contains(series.key));
            reordered = true;
        }
        if (series.graph->pen().color() != chartSeries.color) {
            series.graph->setPen(QPen(chartSeries.color, 0));
        }
        syncBounds(*_plot, series, chartSeries, paneRects[series.pane]);
        sync(series, chartSeries.readings);
    }
    for (std::size_t i = 0; i < s.series.size(); ++i) {
        if (!taken[i] && s.series[i].graph != nullptr) {
            _plot->removeGraph(s.series[i].graph);
        }
        if (!taken[i]) {
            removeBounds(*_plot, s.series[i]);
        }
    }
    // Later layer children are drawn on top; a series inserted before others must be moved under
    // them.
    const QList<QCPLayerable*> drawn = _plot->layer(QStringLiteral("main"))->children();
    qsizetype position = 0;
    for (const QCPLayerable* layerable : drawn) {
        if (const auto* graph = qobject_cast<const QCPGraph*>(layerable)) {
            const auto index = static_cast<std::size_t>(position++);
            reordered = reordered || index >= next.size() || next[index].graph != graph;
        }
    }
    if (reordered) {
        for (Series& series : next) {
            series.graph->setLayer(_plot->layer(QStringLiteral("overlay")));
            series.graph->setLayer(_plot->layer(QStringLiteral("main")));
        }
    }
    s.series = std::move(next);
    syncLegend(wanted);

    if (!_paused) {
        followData();
    }
    if (s.pointer) {
        showTooltip(*s.pointer);
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

void LiveChart::syncLegend(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    bool same = s.legendEntries.size() == wanted.size();
    for (std::size_t i = 0; same && i < wanted.size(); ++i) {
        same = s.legendEntries[i].first == wanted[i].key;
    }
    if (!same) {
        // Entries are kept by key, so one a user is about to click is not replaced under them.
        std::vector<std::pair<QString, LegendEntry*>> entries;
        for (const ChartSeries& series : wanted) {
            auto found = std::find_if(s.legendEntries.begin(), s.legendEntries.end(),
                                      [&](const auto& entry) { return entry.first == series.key; });
            if (found != s.legendEntries.end()) {
                entries.push_back(*found);
                s.legendFlow->removeWidget(found->second);
                found->second = nullptr;
                continue;
            }
            auto* entry = new LegendEntry(s.legend);
            const QString key = series.key;
            connect(entry, &QAbstractButton::clicked, this, [this, key](bool shown) {
                setSeriesHidden(key, !shown);
                emit seriesHiddenChanged(key, !shown);
            });
            entries.emplace_back(key, entry);
        }
        for (const auto& [key, entry] : s.legendEntries) {
            delete entry;
        }
        for (const auto& [key, entry] : entries) {
            s.legendFlow->addWidget(entry);
            entry->show();
        }
        s.legendEntries = std::move(entries);
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        LegendEntry* entry = s.legendEntries[i].second;
        entry->present(wanted[i]);
        entry->setChecked(!s.hidden.contains(wanted[i].key));
    }
}

bool LiveChart::isShowingMessage() const {
    return _state->stack->currentWidget() == _state->message;
}

QString LiveChart::message() const {
    return isShowingMessage() ? _state->message->text() : QString();
}

QStringList LiveChart::seriesKeys() const {
    QStringList keys;
    for (const Series& series : _state->series) {
        keys.append(series.key);
    }
    return keys;
}

int LiveChart::pointCount(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    return graph != nullptr ? graph->data()->size() : 0;
}

QCPGraph* LiveChart::graphOf(const QString& key) const {
    for (const Series& series : _state->series) {
        if (series.key == key) {
            return series.graph;
        }
    }
    return nullptr;
}

void LiveChart::setSeriesHidden(const QString& key, bool hidden) {
    State& s = *_state;
    if (hidden == s.hidden.contains(key)) {
        return;
    }
    if (hidden) {
        s.hidden.insert(key);
    } else {
        s.hidden.remove(key);
    }
    if (QCPGraph* graph = graphOf(key)) {
        graph->setVisible(!hidden);
    }
    for (const Series& series : s.series) {
        if (series.key == key) {
            for (QCPItemStraightLine* line : series.bounds) {
                line->setVisible(!hidden);
            }
        }
    }
    for (const auto& [entryKey, entry] : s.legendEntries) {
        if (entryKey == key) {
            entry->setChecked(!hidden);
        }
    }
    if (!_paused) {
        followData();
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

bool LiveChart::isSeriesHidden(const QString& key) const {
    return _state->hidden.contains(key);
}

QSet<QString> LiveChart::hiddenSeries() const {
    return _state->hidden;
}

QList<QCPItemStraightLine*> LiveChart::boundLines(const QString& key) const {
    for (const Series& series : _state->series) {
        if (series.key == key) {
            return {series.bounds.begin(), series.bounds.end()};
        }
    }
    return {};
}

QAbstractButton* LiveChart::legendEntry(const QString& key) const {
    for (const auto& [entryKey, entry] : _state->legendEntries) {
        if (entryKey == key) {
            return entry;
        }
    }
    return nullptr;
}

void LiveChart::setTimeAxisMode(TimeAxisMode mode) {
    if (mode == _state->timeTicker->mode()) {
        return;
    }
    _state->timeTicker->setMode(mode);
    _plot->axisRects().back()->axis(QCPAxis::atBottom)->setLabel(timeAxisTitleFor(mode));
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

QString LiveChart::timeAxisTitle() const {
    return _plot->axisRects().back()->axis(QCPAxis::atBottom)->label();
}

TimeAxisMode LiveChart::timeAxisMode() const {
    return _state->timeTicker->mode();
}

QStringList LiveChart::timeTickLabels() const {
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    const QVector<QString> labels = panes.back()->axis(QCPAxis::atBottom)->tickVectorLabels();
    return QStringList(labels.begin(), labels.end());
}

QList<QCPAxisRect*> LiveChart::panes() const {
    return _plot->axisRects();
}

QStringList LiveChart::paneTitles() const {
    return _state->paneTitles;
}

QCPAxisRect* LiveChart::paneOf(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    return graph != nullptr ? graph->keyAxis()->axisRect() : nullptr;
}

void LiveChart::setPaused(bool paused) {
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    _plot->setInteractions(paused ? QCP::Interactions(QCP::iRangeDrag | QCP::iRangeZoom)
                                  : QCP::Interactions());
    _state->pauseButton->setText(paused ? kLiveText : kPauseText);
    if (!paused) {
        followData();
        _plot->replot(QCustomPlot::rpQueuedReplot);
    }
    emit pausedChanged(paused);
}

// The time axis spans every series, hidden or not, so hiding one does not move the others; each
// value axis spans the shown series of its pane.
void LiveChart::followData() {
    State& s = *_state;
    const auto infinity = std::numeric_limits<double>::infinity();
    double left = infinity;
    double right = -infinity;
    std::vector<std::pair<double, double>> values(static_cast<std::size_t>(s.paneTitles.size()),
                                                  {infinity, -infinity});
    for (const Series& series : s.series) {
        if (series.data->isEmpty()) {
            continue;
        }
        left = std::min(left, series.data->constBegin()->key);
        right = std::max(right, (series.data->constEnd() - 1)->key);
        if (!series.values.empty() && series.graph->visible()) {
            auto& [bottom, top] = values[static_cast<std::size_t>(series.pane)];
            bottom = std::min(bottom, series.values.min());
            top = std::max(top, series.values.max());
            // A limit out of sight would tell nothing: its lines stay in the pane.
            for (const auto& bound : {series.lower, series.upper}) {
                if (bound) {
                    bottom = std::min(bottom, *bound);
                    top = std::max(top, *bound);
                }
            }
        }
    }
    if (left <= right) {
        _plot->xAxis->setRange(spanOf(left, right));
    }
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    for (std::size_t i = 0; i < values.size() && i < static_cast<std::size_t>(panes.size()); ++i) {
        if (const auto [bottom, top] = values[i]; bottom <= top) {
            panes[static_cast<qsizetype>(i)]->axis(QCPAxis::atLeft)->setRange(spanOf(bottom, top));
        }
    }
}

// Where a line has points to spare in every pixel column it is drawn as a column of vertical
// strokes, which smoothing cannot improve but makes much slower; sparse lines stay smooth. The
// tick counts follow the panes' sizes, so labels never crowd a small chart.
void LiveChart::smoothSparseLines() {
    State& s = *_state;
    const QCPRange range = _plot->xAxis->range();
    const int columns = _plot->axisRect()->width();
    for (Series& series : s.series) {
        const auto shown = series.data->findEnd(range.upper) - series.data->findBegin(range.lower);
        series.graph->setAntialiased(shown < kDenseLine * columns);
    }
    const int labelPixels =
        s.timeTicker->mode() == TimeAxisMode::clock ? kClockLabelPixels : kElapsedLabelPixels;
    s.timeTicker->setMaxLabels(std::clamp(columns / labelPixels, 1, kMaxTimeLabels));
    s.timeTicker->setOrigin(
        TimeSeriesReading::referenceTime()
            ? std::optional(toMSecsSinceEpoch(*TimeSeriesReading::referenceTime()))
            : std::nullopt);
    for (QCPAxisRect* pane : _plot->axisRects()) {
        pane->axis(QCPAxis::atLeft)
            ->ticker()
            ->setTickCount(std::clamp(pane->height() / kValueLabelPixels, 2, kMaxValueTicks));
    }
}

bool LiveChart::saveImage(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (isShowingMessage()) {
        return fail(QStringLiteral("There is no chart to save."));
    }
    // Through QImageWriter rather than savePng() for a reason to show when writing fails.
    const QPixmap picture = _plot->toPixmap(_plot->width(), _plot->height(), 1.0);
    QImageWriter writer(path, "png");
    if (!writer.write(picture.toImage())) {
        return fail(QStringLiteral("Could not save the chart as %1: %2")
                        .arg(QDir::toNativeSeparators(path), writer.errorString()));
    }
    return true;
}

void LiveChart::saveWithDialog() {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    const QString path = QFileDialog::getSaveFileName(
        this, kSaveText, QDir(folder).filePath(QStringLiteral("chart.png")),
        QStringLiteral("PNG image (*.png)"));
    if (path.isEmpty()) {
        return;
    }
    QString error;
    if (!saveImage(path, &error)) {
        QMessageBox::warning(this, kSaveText, error);
    }
}

QString LiveChart::tooltipAt(const QPoint& pos) const {
    if (isShowingMessage()) {
        return {};
    }
    const std::vector<Touch> touches = touchesAt(*_plot, _state->series, pos);
    return touches.empty() ? QString() : tooltipHtml(*_plot, *_state->timeTicker, touches, pos);
}

void LiveChart::showTooltip(const QPoint& pos) {
    QLabel* tooltip = _state->tooltip;
    const std::vector<Touch> touches = touchesAt(*_plot, _state->series, pos);
    if (touches.empty() || isShowingMessage()) {
        tooltip->hide();
        return;
    }
    tooltip->setText(tooltipHtml(*_plot, *_state->timeTicker, touches, pos));
    tooltip->adjustSize();
    // Centred over the touched point nearest the pointer, above the highest touched point, within
    // the pane under the pointer.
    const auto nearest = std::min_element(touches.begin(), touches.end(), [&](auto& a, auto& b) {
        return std::abs(a.pixel.x() - pos.x()) < std::abs(b.pixel.x() - pos.x());
    });
    double highest = touches.front().pixel.y();
    for (const Touch& touch : touches) {
        highest = std::min(highest, touch.pixel.y());
    }
    const QRect area = paneAt(*_plot, pos)->rect();
    const QSize size = tooltip->size();
    int x = static_cast<int>(std::lround(nearest->pixel.x())) - size.width() / 2;
    int y = static_cast<int>(std::lround(highest)) - kTooltipGap - size.height();
    x = std::max(area.left(), std::min(x, area.right() + 1 - size.width()));
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    tooltip->move(x, y);
    tooltip->show();
    tooltip->raise();
}

bool LiveChart::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _plot) {
        if (event->type() == QEvent::MouseMove) {
            const QPoint pos = static_cast<QMouseEvent*>(event)->position().toPoint();
            _state->pointer = pos;
            showTooltip(pos);
        } else if (event->type() == QEvent::Leave) {
            _state->pointer.reset();
            _state->tooltip->hide();
        }
    }
    return QWidget::eventFilter(watched, event);
}

QString LiveChart::timeLabel(double seconds) {
    return TimeTicker().label(seconds);
}

}  // namespace pravik::ui
