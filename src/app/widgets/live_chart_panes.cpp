// The panes: one per unit, stacked over one time axis, each with its own value axis (and a second
// unit's on the right where the user shares a pane), scaled to what it shows.

#include <QFontMetrics>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "theme.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

constexpr int kTitleRow = 15;          // above each pane, where its unit is written
constexpr double kValueMargin = 0.06;  // of a pane's span, above and below what it shows
constexpr int kDenseLine = 2;  // points per pixel column from which a line is drawn unsmoothed
// Pixels a time label needs with room on both sides; the axis shows no more labels than fit.
constexpr int kElapsedLabelPixels = 70;
constexpr int kClockLabelPixels = 90;
constexpr int kMaxTimeLabels = 10;
constexpr int kValueLabelPixels = 36;  // vertical room per value tick label
constexpr int kMaxValueTicks = 6;

// What a pane shows of its values: a margin above and below, so a line at its pane's highest
// or lowest value is not drawn on the frame.
QCPRange paddedSpanOf(double lower, double upper) {
    const QCPRange span = chart::spanOf(lower, upper);
    const double pad = span.size() * kValueMargin;
    return {span.lower - pad, span.upper + pad};
}

// Elapsed times read like times of day ("6:50") unless the axis says which they are.
QString timeAxisTitleFor(TimeAxisMode mode) {
    return mode == TimeAxisMode::elapsed ? QStringLiteral("Time since the first reading (m:ss)")
                                         : QStringLiteral("Time of day (hh:mm:ss)");
}

void styleAxes(QCPAxisRect* pane) {
    pane->setupFullAxesBox(true);
    const QPen frame(chart::tokenColour(tokens::kChartFrame), 0);
    for (QCPAxis* axis : pane->axes()) {
        axis->setBasePen(frame);
        axis->setTickPen(frame);
        axis->setSubTickPen(frame);
        axis->setTickLabelColor(chart::tokenColour(tokens::kInkBody));
        axis->setLabelColor(chart::tokenColour(tokens::kInkBody));
    }
    pane->axis(QCPAxis::atTop)->setTicks(false);
    QCPAxis* values = pane->axis(QCPAxis::atLeft);
    values->setTicker(QSharedPointer<ValueTicker>::create());
    // The right axis is a second unit's when two share the pane, with a range of its own.
    QCPAxis* second = pane->axis(QCPAxis::atRight);
    QObject::disconnect(values, SIGNAL(rangeChanged(QCPRange)), second, SLOT(setRange(QCPRange)));
    second->setTicker(QSharedPointer<ValueTicker>::create());
    second->setTicks(false);
    // The time axis names what its numbers are: elapsed time or the clock's.
    QFont timeTitleFont = values->labelFont();
    timeTitleFont.setPixelSize(tokens::kFontCaption);
    pane->axis(QCPAxis::atBottom)->setLabelFont(timeTitleFont);
    pane->setRangeDrag(Qt::Horizontal);
    pane->setRangeZoom(Qt::Horizontal);
    pane->setMinimumSize(0, LiveChart::kMinPaneHeight - kTitleRow);
}

// Every pane's time axis shares the ticker and the range; only the bottom one names the times,
// the others keep the grid lines.
void dressTimeAxis(QCPAxisRect* pane, bool bottom, const QSharedPointer<TimeTicker>& ticker,
                   const QCPRange& range) {
    QCPAxis* time = pane->axis(QCPAxis::atBottom);
    // The title is written across the row above the pane rather than along its axis: a
    // pane too short for the title turned on its side still has room for it there; and the time
    // label at the right end, centred on it, needs half its width beside it.
    const int halfLabel =
        QFontMetrics(time->tickLabelFont()).horizontalAdvance(QStringLiteral("00:00:00")) / 2;
    pane->setMinimumMargins(QMargins(0, kTitleRow, halfLabel + 2, 0));
    time->setTicker(ticker);
    time->setRange(range);
    time->setTickLabels(bottom);
    time->setLabel(bottom ? timeAxisTitleFor(ticker->mode()) : QString());
    // The times start below where a value label at the pane's bottom edge can reach, so the two
    // never meet in the corner.
    time->setTickLabelPadding(
        std::max(5, QFontMetrics(pane->axis(QCPAxis::atLeft)->tickLabelFont()).height() / 2 + 2 -
                        time->tickLengthOut()));
}

// A unit's title above its pane's left end (or, for a unit sharing the pane on the right axis,
// its right end): outside the axis, so it never meets the tick labels.
QCPItemText* paneTitle(QCustomPlot* plot, QCPAxisRect* pane, const QFont& font, const QString& text,
                       Qt::AlignmentFlag side) {
    const bool right = side == Qt::AlignRight;
    auto* title = new QCPItemText(plot);
    title->setClipToAxisRect(false);
    title->position->setType(QCPItemPosition::ptAxisRectRatio);
    title->position->setAxisRect(pane);
    title->position->setCoords(right ? 1 : 0, 0);
    title->setPositionAlignment(side | Qt::AlignBottom);
    title->setPadding(right ? QMargins(0, 0, 2, 2) : QMargins(2, 0, 0, 2));
    title->setFont(font);
    title->setColor(chart::tokenColour(tokens::kInkBody));
    title->setText(text);
    title->setSelectable(false);
    return title;
}

void removeItems(QCustomPlot& plot, std::vector<QCPItemText*>& items) {
    for (QCPItemText* item : items) {
        plot.removeItem(item);
    }
    items.clear();
}

}  // namespace

namespace chart {

QCPRange spanOf(double lower, double upper) {
    if (upper - lower <= std::abs(lower) * 1e-9) {
        const double pad = std::max(0.5, std::abs(lower) * 1e-6);
        return {lower - pad, upper + pad};
    }
    return {lower, upper};
}

QCPAxisRect* paneAt(const QCustomPlot& plot, const QPoint& pos) {
    for (QCPAxisRect* pane : plot.axisRects()) {
        // The title row above a pane belongs to it.
        if (pane->rect().adjusted(0, -kTitleRow, 0, 0).contains(pos)) {
            return pane;
        }
    }
    return nullptr;
}

}  // namespace chart

// A pane per axis title, in the order the series name them.
void LiveChart::arrangePanes(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    QStringList titles;
    for (const ChartSeries& chartSeries : wanted) {
        if (!titles.contains(chartSeries.axis)) {
            titles.append(chartSeries.axis);
        }
    }
    // A unit the user put on another's right axis shares that pane while both are shown.
    QStringList rights(titles.size());
    for (qsizetype i = titles.size() - 1; i >= 0; --i) {
        const auto host = s.sharing.constFind(titles[i]);
        const qsizetype at = host != s.sharing.constEnd() ? titles.indexOf(*host) : -1;
        if (at >= 0 && at != i && rights[at].isEmpty() && !s.sharing.contains(titles[at])) {
            rights[at] = titles[i];
            titles.removeAt(i);
            rights.removeAt(i);
        }
    }
    if (titles.isEmpty()) {
        titles.append(QString());
        rights.append(QString());
    }
    if (titles != s.paneTitles || rights != s.rightTitles) {
        // A graph belongs to its axes for good: the lines are drawn anew on the new panes, from
        // the data they already hold.
        for (chart::Series& series : s.series) {
            chart::removeGraphs(*_plot, series);
            chart::removeBounds(*_plot, series);
        }
        rebuildPanes(titles, rights);
    }
}

// The first pane is the plot's own axis rect, so plot()->xAxis and yAxis stay those of the top
// pane; the others are added below it and share its time axis's range and ticker.
void LiveChart::rebuildPanes(const QStringList& titles, const QStringList& rights) {
    State& s = *_state;
    QCPLayoutGrid* grid = _plot->plotLayout();
    removeItems(*_plot, s.titleItems);
    removeItems(*_plot, s.rightTitleItems);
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
    QFont titleFont = _plot->font();
    titleFont.setPixelSize(tokens::kFontCaption);
    for (int i = 0; i < panes.size(); ++i) {
        QCPAxisRect* pane = panes[i];
        pane->setMarginGroup(QCP::msLeft | QCP::msRight, s.margins);
        dressTimeAxis(pane, i == panes.size() - 1, s.timeTicker, timeRange);
        pane->axis(QCPAxis::atLeft)->setLabel(QString());
        s.titleItems.push_back(paneTitle(_plot, pane, titleFont, titles[i], Qt::AlignLeft));
        const QString right = rights.value(i);
        QCPAxis* second = pane->axis(QCPAxis::atRight);
        second->setTicks(!right.isEmpty());
        second->setTickLabels(!right.isEmpty());
        if (!right.isEmpty()) {
            s.rightTitleItems.push_back(paneTitle(_plot, pane, titleFont, right, Qt::AlignRight));
        }
        if (i > 0) {
            connect(pane->axis(QCPAxis::atBottom),
                    qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                    &LiveChart::alignTimeAxes);
        }
    }
    // The top pane's axis survives rebuilds; it is connected once.
    if (s.paneTitles.isEmpty()) {
        connect(top->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged),
                this, &LiveChart::alignTimeAxes);
    }
    s.paneTitles = titles;
    s.rightTitles = rights;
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
    if (!s.following && _paused) {
        userMovedTime();
    }
}

void LiveChart::userMovedTime() {
    readBack();
    askHistory(true);
    scaleValues(false);
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

// The time axis spans every series, hidden or not, so hiding one does not move the others; each
// value axis spans the shown series of its pane.
void LiveChart::followData() {
    State& s = *_state;
    const auto infinity = std::numeric_limits<double>::infinity();
    double left = infinity;
    double right = -infinity;
    for (const chart::Series& series : s.series) {
        if (series.front >= series.data->size()) {
            continue;
        }
        left = std::min(left, series.data->at(series.front)->key);
        right = std::max(right, (series.data->constEnd() - 1)->key);
    }
    if (left <= right) {
        s.following = true;
        _plot->xAxis->setRange(chart::spanOf(left, right));
        s.following = false;
    }
    scaleValues(true);
}

// Live, a pane spans its series' window extremes (O(1) a series); looking back, what of them is
// in the shown time range.
void LiveChart::scaleValues(bool live) {
    State& s = *_state;
    const auto infinity = std::numeric_limits<double>::infinity();
    // Per pane, its left axis and its right one.
    std::vector<std::pair<double, double>> values(2 * static_cast<std::size_t>(s.paneTitles.size()),
                                                  {infinity, -infinity});
    const QCPRange shown = _plot->xAxis->range();
    for (chart::Series& series : s.series) {
        if (series.graph == nullptr || !series.graph->visible()) {
            continue;
        }
        auto& [bottom, top] = values[2 * static_cast<std::size_t>(series.pane) + series.right];
        if (live) {
            if (!series.values.empty()) {
                bottom = std::min(bottom, series.values.min());
                top = std::max(top, series.values.max());
            }
        } else {
            const auto [low, high] = chart::extremesInView(series, shown);
            bottom = std::min(bottom, low);
            top = std::max(top, high);
        }
        // A limit or target out of sight would tell nothing: their lines stay in the pane.
        for (const auto& level : {series.lower, series.upper, series.targetValue}) {
            if (level && bottom <= top) {
                bottom = std::min(bottom, *level);
                top = std::max(top, *level);
            }
        }
    }
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    for (std::size_t i = 0; i < values.size() && i / 2 < static_cast<std::size_t>(panes.size());
         ++i) {
        const auto pane = static_cast<qsizetype>(i / 2);
        const bool right = i % 2 == 1;
        const QString title = (right ? s.rightTitles : s.paneTitles).value(pane);
        if (right && title.isEmpty()) {
            continue;
        }
        QCPAxis* axis = panes[pane]->axis(right ? QCPAxis::atRight : QCPAxis::atLeft);
        if (const auto fixed = ChartDrawing(*this).paneRange(title)) {
            axis->setRange(*fixed);
        } else if (const auto [bottom, top] = values[i]; bottom <= top) {
            axis->setRange(paddedSpanOf(bottom, top));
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
    for (chart::Series& series : s.series) {
        if (series.graph == nullptr) {
            continue;  // between its old pane and its new one
        }
        const auto shown = series.data->findEnd(range.upper) - series.data->findBegin(range.lower);
        series.graph->setAntialiased(shown < kDenseLine * columns);
        if (series.past != nullptr) {
            const auto past =
                series.pastData->findEnd(range.upper) - series.pastData->findBegin(range.lower);
            series.past->setAntialiased(past < kDenseLine * columns);
        }
    }
    const int labelPixels =
        s.timeTicker->mode() == TimeAxisMode::clock ? kClockLabelPixels : kElapsedLabelPixels;
    s.timeTicker->setMaxLabels(std::clamp(columns / labelPixels, 1, kMaxTimeLabels));
    s.timeTicker->setOrigin(
        TimeSeriesReading::referenceTime()
            ? std::optional(toMSecsSinceEpoch(*TimeSeriesReading::referenceTime()))
            : std::nullopt);
    for (QCPAxisRect* pane : _plot->axisRects()) {
        for (const auto side : {QCPAxis::atLeft, QCPAxis::atRight}) {
            pane->axis(side)->ticker()->setTickCount(
                std::clamp(pane->height() / kValueLabelPixels, 2, kMaxValueTicks));
        }
    }
}

void LiveChart::setTimeAxisMode(TimeAxisMode mode) {
    if (mode == _state->timeTicker->mode()) {
        return;
    }
    _state->timeTicker->setMode(mode);
    _plot->axisRects().back()->axis(QCPAxis::atBottom)->setLabel(timeAxisTitleFor(mode));
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

TimeAxisMode LiveChart::timeAxisMode() const {
    return _state->timeTicker->mode();
}

void LiveChart::setPaneRange(const QString& title, std::optional<QCPRange> range) {
    if (range) {
        _state->fixedRanges.insert(title, *range);
    } else {
        _state->fixedRanges.remove(title);
    }
    scaleValues(!_paused);
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

void LiveChart::shareRightAxis(const QString& unit, const QString& host) {
    State& s = *_state;
    if (host.isEmpty() || host == unit) {
        s.sharing.remove(unit);
    } else {
        s.sharing.insert(unit, host);
    }
    emit arrangementChanged();
}

}  // namespace pravik::ui
