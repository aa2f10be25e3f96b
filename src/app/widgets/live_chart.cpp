#include "widgets/live_chart.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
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

namespace pravik::ui {

namespace {

constexpr double kTouchPixels = 10.0;
constexpr int kTooltipGap = 8;
constexpr int kTooltipMargin = 6;
constexpr double kTickSeconds = 60.0;
constexpr int kDenseLine = 2;  // points per pixel column from which a line is drawn unsmoothed
// Every chart window (at most 600 s) keeps a tick a minute; zoomed out further while paused, the
// step grows by whole minutes instead of crowding the axis with labels.
constexpr int kTickCount = 11;

const QString kPauseText = QStringLiteral("Pause");
const QString kLiveText = QStringLiteral("Live");
const QString kSaveText = QStringLiteral("Save chart as image…");

QColor tokenColour(QRgb token) {
    return QColor::fromRgba(token);
}

class MinuteTicker : public QCPAxisTickerFixed {
  public:
    MinuteTicker() {
        setTickStep(kTickSeconds);
        setScaleStrategy(ssMultiples);
        setTickCount(kTickCount);
    }

  protected:
    QString getTickLabel(double tick, const QLocale& /*locale*/, QChar /*formatChar*/,
                         int /*precision*/) override {
        return LiveChart::timeLabel(tick);
    }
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
    QCPGraph* graph = nullptr;
    QSharedPointer<SeriesData> data;
    WindowExtremes values;
    TimePoint lastTime{};
    std::size_t lastRun = 0;  // readings at the back of the list carrying lastTime
};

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

// For each series, its point nearest the pointer horizontally, if that is within kTouchPixels.
std::vector<Touch> touchesAt(const QCustomPlot& plot, const std::vector<Series>& all,
                             const QPoint& pos) {
    std::vector<Touch> touches;
    if (!plot.axisRect()->rect().contains(pos)) {
        return touches;
    }
    const double key = plot.xAxis->pixelToCoord(pos.x());
    for (const Series& series : all) {
        const SeriesData& data = *series.data;
        if (data.isEmpty()) {
            continue;
        }
        auto after = data.findBegin(key, false);
        std::optional<QCPGraphData> nearest;
        double nearestDistance = std::numeric_limits<double>::infinity();
        const auto consider = [&](const QCPGraphData& point) {
            const double distance = std::abs(plot.xAxis->coordToPixel(point.key) - pos.x());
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
            touches.push_back({&series, *nearest,
                               QPointF(plot.xAxis->coordToPixel(nearest->key),
                                       plot.yAxis->coordToPixel(nearest->value))});
        }
    }
    return touches;
}

// Minutes, seconds and tenths, for the pointer's position in the tooltip's header.
QString timeWithTenth(double seconds) {
    const double tenths = std::trunc(seconds * 10.0);
    const auto tenth = static_cast<long long>(std::abs(std::fmod(tenths, 10.0)));
    return LiveChart::timeLabel(seconds) + QLatin1Char('.') + QString::number(tenth);
}

QString tooltipHtml(const QCustomPlot& plot, const std::vector<Touch>& touches, const QPoint& pos) {
    const QString line = QStringLiteral("<p align=\"center\" style=\"margin:0; color:%1;\">%2</p>");
    QString html =
        line.arg(tokenColour(tokens::kInkBody).name(),
                 timeWithTenth(plot.xAxis->pixelToCoord(pos.x())) + QStringLiteral(" · ") +
                     QString::number(plot.yAxis->pixelToCoord(pos.y()), 'f', 2));
    for (const Touch& touch : touches) {
        html += line.arg(touch.series->graph->pen().color().name(),
                         QStringLiteral("<b>%1</b>").arg(touch.point.value, 0, 'f', 2));
    }
    return html;
}

}  // namespace

struct LiveChart::State {
    std::vector<Series> series;  // in drawing order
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
    barLayout->addStretch();
    s.pauseButton = new QPushButton(kPauseText, bar);
    s.pauseButton->setObjectName(QStringLiteral("chartPauseButton"));
    barLayout->addWidget(s.pauseButton);
    auto* saveButton = new QPushButton(kSaveText, bar);
    saveButton->setObjectName(QStringLiteral("chartSaveButton"));
    barLayout->addWidget(saveButton);
    pageLayout->addWidget(bar);

    _plot = new QCustomPlot(s.chartPage);
    _plot->setObjectName(QStringLiteral("livePlot"));
    pageLayout->addWidget(_plot, 1);
    s.stack->addWidget(s.chartPage);
    s.stack->setCurrentWidget(s.chartPage);

    _plot->setBackground(QBrush(tokenColour(tokens::kSurface)));
    _plot->axisRect()->setupFullAxesBox(true);
    const QPen frame(tokenColour(tokens::kChartFrame), 0);
    for (QCPAxis* axis : _plot->axisRect()->axes()) {
        axis->setBasePen(frame);
        axis->setTickPen(frame);
        axis->setSubTickPen(frame);
        axis->setTickLabelColor(tokenColour(tokens::kInkBody));
        axis->setLabelColor(tokenColour(tokens::kInkBody));
    }
    _plot->xAxis2->setTicks(false);
    _plot->yAxis2->setTicks(false);
    _plot->xAxis->setTicker(QSharedPointer<MinuteTicker>::create());
    // Four units do not fit along a chart of ordinary height on one line; the title breaks
    // after the second.
    _plot->yAxis->setLabel(
        QStringLiteral("Flow [µl/min] · Pressure [mbar] ·\nGas [sccm] · Analog [mV]"));
    QFont titleFont = _plot->yAxis->labelFont();
    titleFont.setPixelSize(tokens::kFontCaption);
    _plot->yAxis->setLabelFont(titleFont);
    _plot->axisRect()->setRangeDrag(Qt::Horizontal);
    _plot->axisRect()->setRangeZoom(Qt::Horizontal);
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

void LiveChart::showMessage(const QString& text) {
    _state->message->setText(text);
    _state->stack->setCurrentWidget(_state->message);
    _state->tooltip->hide();
}

void LiveChart::setSeries(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    s.stack->setCurrentWidget(s.chartPage);

    std::vector<Series> next;
    next.reserve(wanted.size());
    bool reordered = false;
    for (const ChartSeries& chartSeries : wanted) {
        auto found = std::find_if(s.series.begin(), s.series.end(), [&](const Series& series) {
            return series.graph != nullptr && series.key == chartSeries.key;
        });
        if (found != s.series.end()) {
            next.push_back(std::move(*found));
            found->graph = nullptr;
        } else {
            Series series;
            series.key = chartSeries.key;
            series.data = QSharedPointer<SeriesData>::create();
            series.graph = _plot->addGraph();
            series.graph->setName(chartSeries.key);
            series.graph->setData(series.data);
            series.graph->setLineStyle(QCPGraph::lsLine);
            next.push_back(std::move(series));
        }
        Series& series = next.back();
        if (series.graph->pen().color() != chartSeries.color) {
            series.graph->setPen(QPen(chartSeries.color, 0));
        }
        sync(series, chartSeries.readings);
    }
    for (const Series& gone : s.series) {
        if (gone.graph != nullptr) {
            _plot->removeGraph(gone.graph);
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

    if (!_paused) {
        followData();
    }
    if (s.pointer) {
        showTooltip(*s.pointer);
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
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

void LiveChart::followData() {
    double left = std::numeric_limits<double>::infinity();
    double right = -left;
    double bottom = left;
    double top = -left;
    for (const Series& series : _state->series) {
        if (series.data->isEmpty()) {
            continue;
        }
        left = std::min(left, series.data->constBegin()->key);
        right = std::max(right, (series.data->constEnd() - 1)->key);
        if (!series.values.empty()) {
            bottom = std::min(bottom, series.values.min());
            top = std::max(top, series.values.max());
        }
    }
    if (left <= right) {
        _plot->xAxis->setRange(spanOf(left, right));
    }
    if (bottom <= top) {
        _plot->yAxis->setRange(spanOf(bottom, top));
    }
}

// Where a line has points to spare in every pixel column it is drawn as a column of vertical
// strokes, which smoothing cannot improve but makes much slower; sparse lines stay smooth.
void LiveChart::smoothSparseLines() {
    const QCPRange range = _plot->xAxis->range();
    const int columns = _plot->axisRect()->width();
    for (Series& series : _state->series) {
        const auto shown = series.data->findEnd(range.upper) - series.data->findBegin(range.lower);
        series.graph->setAntialiased(shown < kDenseLine * columns);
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
    return touches.empty() ? QString() : tooltipHtml(*_plot, touches, pos);
}

void LiveChart::showTooltip(const QPoint& pos) {
    QLabel* tooltip = _state->tooltip;
    const std::vector<Touch> touches = touchesAt(*_plot, _state->series, pos);
    if (touches.empty() || isShowingMessage()) {
        tooltip->hide();
        return;
    }
    tooltip->setText(tooltipHtml(*_plot, touches, pos));
    tooltip->adjustSize();
    // Centred over the touched point nearest the pointer, above the highest touched point.
    const auto nearest = std::min_element(touches.begin(), touches.end(), [&](auto& a, auto& b) {
        return std::abs(a.pixel.x() - pos.x()) < std::abs(b.pixel.x() - pos.x());
    });
    double highest = touches.front().pixel.y();
    for (const Touch& touch : touches) {
        highest = std::min(highest, touch.pixel.y());
    }
    const QRect area = _plot->axisRect()->rect();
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
    if (!std::isfinite(seconds)) {
        return {};
    }
    const auto whole = static_cast<long long>(std::trunc(seconds));
    const long long magnitude = whole < 0 ? -whole : whole;
    return QStringLiteral("%1%2:%3")
        .arg(whole < 0 ? QStringLiteral("-") : QString())
        .arg(magnitude / 60)
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace pravik::ui
