/*
 * Reads back what a live chart currently shows, by looking straight into its plot and its shared
 * state on each call and keeping no copy. Questions about one series look it up by key, and most
 * then go through its graph, so an unknown key ends in null, zero or an empty list. Label
 * positions are worked out again from axis ticks, fonts and paddings, and ticks and labels are
 * those of the last replot, so a check must let the chart replot before it reads them. The cursor
 * text and export title are built from the same time axis and ticker.
 */
#include "widgets/chart_drawing.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

using LabelRects = QList<QPair<QString, QRect>>;

// The pointer leads into the chart's own vector, so use it at once: a change to the list of series
// can leave it dangling. If two series shared a key, the first would be found.
const chart::Series* drawnSeries(const std::vector<chart::Series>& all, const QString& key) {
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const chart::Series& series) { return series.key == key; });
    return found != all.end() ? &*found : nullptr;
}

// Where a pane's title item was put: at the pane's left end, or its right end for the right axis.
QRect titleRect(const QCPAxisRect& pane, const QCPItemText& title, bool right) {
    const QFontMetrics font(title.font());
    const QMargins pad = title.padding();
    const int w = font.boundingRect(title.text()).width();
    const int x = right ? pane.right() - pad.right() - w : pane.left() + pad.left();
    // The text sits above the pane, clear of it by the bottom padding. With the pane's top at 30,
    // a padding of 5 and a font height of 15, the rectangle starts at y = 10 and covers 10 to 24.
    return {x, pane.top() - pad.bottom() - font.height(), w, font.height()};
}

// A value axis's tick labels within its range, ending at `edge` on a left axis and starting there
// on a right one.
void addValueLabels(LabelRects& rects, const QCPAxis& axis, int edge) {
    const bool left = axis.axisType() == QCPAxis::atLeft;
    const QFontMetrics font(axis.tickLabelFont());
    const QVector<double> ticks = axis.tickVector();
    const QVector<QString> labels = axis.tickVectorLabels();
    // Stops at the shorter of the two lists, so a tick without a label is never indexed.
    for (qsizetype t = 0; t < ticks.size() && t < labels.size(); ++t) {
        // Ticks date from the last replot but the range is read now, so a range moved since then
        // can leave some of them outside.
        if (!axis.range().contains(ticks[t])) {
            continue;
        }
        const int y = static_cast<int>(std::lround(axis.coordToPixel(ticks[t])));
        const int w = font.boundingRect(labels[t]).width();
        // With an edge of 60 and a label 25 wide, a left axis starts the text at x = 35 and a
        // right axis at 60. Half the font height above the tick's pixel centres the text on it.
        rects.append(
            {labels[t], QRect(left ? edge - w : edge, y - font.height() / 2, w, font.height())});
    }
}

// A time axis's tick labels within its range, centred under their ticks.
void addTimeLabels(LabelRects& rects, const QCPAxisRect& pane, const QCPAxis& time) {
    const QFontMetrics font(time.tickLabelFont());
    const int top = pane.bottom() + time.tickLengthOut() + time.tickLabelPadding() + time.offset();
    const QVector<double> ticks = time.tickVector();
    const QVector<QString> labels = time.tickVectorLabels();
    for (qsizetype t = 0; t < ticks.size() && t < labels.size(); ++t) {
        if (!time.range().contains(ticks[t])) {
            continue;
        }
        const int x = static_cast<int>(std::lround(time.coordToPixel(ticks[t])));
        const int w = font.boundingRect(labels[t]).width();
        rects.append({labels[t], QRect(x - w / 2, top, w, font.height())});
    }
}

}  // namespace

QString ChartDrawing::message() const {
    return _chart.isShowingMessage() ? _chart._state->message->text() : QString();
}

int ChartDrawing::pointCount(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    if (graph == nullptr) {
        return 0;
    }
    // Gap marks are stored as points among the readings, so the size of the data would count too
    // many: four readings with one gap between them are five points, and this returns 4.
    return static_cast<int>(
        std::count_if(graph->data()->constBegin(), graph->data()->constEnd(),
                      [](const QCPGraphData& p) { return !chart::isGapMark(p.value); }));
}

QList<double> ChartDrawing::gapsOf(const QString& key) const {
    QList<double> gaps;
    const QCPGraph* graph = graphOf(key);
    if (graph == nullptr) {
        return gaps;
    }
    const auto& data = *graph->data();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        // A mark in first place has no reading before it, and stepping back from there would leave
        // the data. For readings at 1 and 2, a mark, then a reading at 7, the result is 2.
        if (chart::isGapMark(it->value) && it != data.constBegin()) {
            gaps.append((it - 1)->key);
        }
    }
    return gaps;
}

QCPGraph* ChartDrawing::graphOf(const QString& key) const {
    const chart::Series* series = drawnSeries(_chart._state->series, key);
    return series != nullptr ? series->graph : nullptr;
}

QList<QCPItemStraightLine*> ChartDrawing::boundLines(const QString& key) const {
    const chart::Series* series = drawnSeries(_chart._state->series, key);
    return series != nullptr
               ? QList<QCPItemStraightLine*>(series->bounds.begin(), series->bounds.end())
               : QList<QCPItemStraightLine*>{};
}

QCPItemStraightLine* ChartDrawing::targetLine(const QString& key) const {
    const chart::Series* series = drawnSeries(_chart._state->series, key);
    return series != nullptr ? series->target : nullptr;
}

QList<QCPAxisRect*> ChartDrawing::panes() const {
    return _chart._plot->axisRects();
}

QStringList ChartDrawing::paneTitles() const {
    return _chart._state->paneTitles;
}

QCPAxisRect* ChartDrawing::paneOf(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    return graph != nullptr ? graph->keyAxis()->axisRect() : nullptr;
}

std::optional<QCPRange> ChartDrawing::paneRange(const QString& title) const {
    const QHash<QString, QCPRange>& fixed = _chart._state->fixedRanges;
    const auto found = fixed.constFind(title);
    return found != fixed.constEnd() ? std::optional(*found) : std::nullopt;
}

QString ChartDrawing::rightAxisTitle(int pane) const {
    // A pane without an entry yields an empty string from value().
    return _chart._state->rightTitles.value(pane);
}

QString ChartDrawing::timeAxisTitle() const {
    // back() needs at least one pane in the plot.
    return _chart._plot->axisRects().back()->axis(QCPAxis::atBottom)->label();
}

QStringList ChartDrawing::timeTickLabels() const {
    const QList<QCPAxisRect*> panes = _chart._plot->axisRects();
    const QVector<QString> labels = panes.back()->axis(QCPAxis::atBottom)->tickVectorLabels();
    return QStringList(labels.begin(), labels.end());
}

QList<QPair<QString, QRect>> ChartDrawing::labelRects() const {
    LabelRects rects;
    const LiveChart::State& s = *_chart._state;
    const QList<QCPAxisRect*> panes = _chart._plot->axisRects();
    for (qsizetype i = 0; i < panes.size(); ++i) {
        const QCPAxisRect* pane = panes[i];
        const QCPAxis* values = pane->axis(QCPAxis::atLeft);
        addValueLabels(
            rects, *values,
            pane->left() - values->tickLengthOut() - values->tickLabelPadding() - values->offset());
        if (const QCPAxis* second = pane->axis(QCPAxis::atRight); second->tickLabels()) {
            // Qt counts right() as the pane's last pixel column, so the extra 1 steps past it:
            // with right() at 500, no outward ticks and a padding of 5, labels start at 506.
            addValueLabels(
                rects, *second,
                pane->right() + second->tickLengthOut() + second->tickLabelPadding() + 1);
        }
        // Right titles are matched by the pane they are anchored to, not by index, since a pane
        // may have none.
        for (const QCPItemText* title : s.rightTitleItems) {
            if (title->position->axisRect() == pane) {
                rects.append({title->text(), titleRect(*pane, *title, true)});
            }
        }
        // Left titles go by pane index, so paneTitles must be at least as long as titleItems.
        if (i < static_cast<qsizetype>(s.titleItems.size()) && !s.paneTitles[i].isEmpty()) {
            const QCPItemText* title = s.titleItems[static_cast<std::size_t>(i)];
            rects.append({title->text(), titleRect(*pane, *title, false)});
        }
        if (const QCPAxis* time = pane->axis(QCPAxis::atBottom); time->tickLabels()) {
            addTimeLabels(rects, *pane, *time);
        }
    }
    return rects;
}

QAbstractButton* ChartDrawing::legendEntry(const QString& key) const {
    for (const auto& [entryKey, entry] : _chart._state->legendEntries) {
        if (entryKey == key) {
            return entry;
        }
    }
    return nullptr;
}

QStringList ChartDrawing::legendOverflow() const {
    return _chart._state->overflow;
}

QAbstractButton* ChartDrawing::legendMoreButton() const {
    return _chart._state->legendMore;
}

QAbstractButton* ChartDrawing::markersButton() const {
    return _chart._state->markersButton;
}

bool ChartDrawing::markersShown() const {
    return _chart._state->markersShown;
}

QList<ChartMarker> ChartDrawing::shownMarkers() const {
    const LiveChart::State& s = *_chart._state;
    if (!s.markersShown) {
        return {};
    }
    // Grouped anew for the axis as it is now, so the same markers can come out merged differently
    // after a zoom.
    return chart::groupMarkers(s.markers, *_chart._plot->xAxis, *s.timeTicker);
}

int ChartDrawing::answersDrawn() const {
    return _chart._state->answers;
}

bool ChartDrawing::isReading() const {
    // Both must clear before this turns false: a waiting question still counts once busy has
    // dropped.
    return _chart._state->busy || _chart._state->waiting.has_value();
}

int ChartDrawing::readBackCount(const QString& key) const {
    const chart::Series* series = drawnSeries(_chart._state->series, key);
    return series != nullptr ? series->pastData->size() : 0;
}

QString ChartDrawing::tooltipAt(const QPoint& pos) const {
    const LiveChart::State& s = *_chart._state;
    const QCustomPlot& plot = *_chart._plot;
    if (_chart.isShowingMessage() || chart::paneAt(plot, pos) == nullptr || s.series.empty()) {
        return {};
    }
    // Only the pane test above uses the pointer's height; the text depends on x alone and so is
    // the same in each pane. Markers come first, from the groups the chart already holds.
    return chart::markerHtml(s.groups, *plot.xAxis, pos.x()) +
           chart::cursorHtml(*s.timeTicker, s.series, plot.xAxis->pixelToCoord(pos.x()));
}

std::optional<double> ChartDrawing::pinnedTime() const {
    return _chart._state->pinned;
}

QString ChartDrawing::exportTitle() const {
    const LiveChart::State& s = *_chart._state;
    const QCPRange range = _chart._plot->xAxis->range();
    // Used as it stands only when there is no reference time yet to turn axis seconds into a date.
    QString span =
        s.timeTicker->label(range.lower) + QStringLiteral(" – ") + s.timeTicker->label(range.upper);
    // The date and the times of day the stretch runs over, whatever the axis labels say.
    if (const auto origin = TimeSeriesReading::referenceTime()) {
        // Axis values are seconds after the reference time; 1.2346 becomes 1235 ms.
        const auto at = [&](double seconds) {
            return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(*origin) +
                                                  std::llround(seconds * 1000.0));
        };
        const QDateTime from = at(range.lower);
        const QDateTime to = at(range.upper);
        const QString day = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        // The end repeats the date only when it differs in local time: 10:00:00 to 10:05:00 shows
        // the date once, 23:59:50 to 00:00:10 shows it at both ends.
        span = from.toString(day) + QStringLiteral(" – ") +
               to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : day);
    }
    return s.boardNames.isEmpty()
               ? span
               : s.boardNames.join(QStringLiteral(", ")) + QStringLiteral("  ·  ") + span;
}

}  // namespace pravik::ui
