#pragma once

#include <QList>
#include <QPair>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <optional>

#include "widgets/live_chart.h"

class QAbstractButton;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCPRange;

namespace pravik::ui {

// What a live chart drew, as its checks read it back: the panes and the lines on them, the
// legend, the labels the last replot placed, the markers, the cursor's text and what was read
// back for the view. The chart's own interface stays the one its pages need; this view changes
// nothing and must not outlive the chart it reads.
class ChartDrawing {
  public:
    explicit ChartDrawing(const LiveChart& chart) : _chart(chart) {}

    // The centred text shown in place of the plot; empty while the plot shows.
    [[nodiscard]] QString message() const;

    // Readings drawn for a series, also those kept only because the chart is paused.
    [[nodiscard]] int pointCount(const QString& key) const;
    // Where a series' line breaks: the time of the reading before each gap.
    [[nodiscard]] QList<double> gapsOf(const QString& key) const;
    // The line drawn for a series, or null when no series has that key.
    [[nodiscard]] QCPGraph* graphOf(const QString& key) const;
    // The lines drawn at a series' limit (lower first), none when it has no limit or no such
    // series.
    [[nodiscard]] QList<QCPItemStraightLine*> boundLines(const QString& key) const;
    // The line drawn at a series' target, or null.
    [[nodiscard]] QCPItemStraightLine* targetLine(const QString& key) const;

    // The value axis panes, top to bottom, and the axis titles they carry.
    [[nodiscard]] QList<QCPAxisRect*> panes() const;
    [[nodiscard]] QStringList paneTitles() const;
    // The pane a series is drawn in, or null.
    [[nodiscard]] QCPAxisRect* paneOf(const QString& key) const;
    // The range a pane's value axis is fixed to, by the pane's title; none while it autoscales.
    [[nodiscard]] std::optional<QCPRange> paneRange(const QString& title) const;
    // The unit on a pane's right axis; empty when it has none.
    [[nodiscard]] QString rightAxisTitle(int pane) const;
    // What the bottom pane's time axis says its times are.
    [[nodiscard]] QString timeAxisTitle() const;
    // The time axis's labels as drawn by the last replot, left to right.
    [[nodiscard]] QStringList timeTickLabels() const;
    // Every text the plot draws (axis titles, value and time tick labels) with its rectangle in
    // plot coordinates, as the last replot placed them.
    [[nodiscard]] QList<QPair<QString, QRect>> labelRects() const;

    // The legend entry of a series; null when the chart has no such series.
    [[nodiscard]] QAbstractButton* legendEntry(const QString& key) const;
    // Keys of the series whose entries are behind "+N" for want of room.
    [[nodiscard]] QStringList legendOverflow() const;
    [[nodiscard]] QAbstractButton* legendMoreButton() const;

    // The toolbar's "Markers" switch, and whether it is on.
    [[nodiscard]] QAbstractButton* markersButton() const;
    [[nodiscard]] bool markersShown() const;
    // The markers read for the stretch in view, oldest first, as drawn: those closer together
    // than a few pixels are one marker whose text lists them all.
    [[nodiscard]] QList<ChartMarker> shownMarkers() const;

    // Answers from a worker-side reader drawn so far; a test waits for it to grow.
    [[nodiscard]] int answersDrawn() const;
    // Whether a question to a worker-side reader waits for its answer.
    [[nodiscard]] bool isReading() const;
    // Points read back for a series for the stretch in view, from a worker-side reader.
    [[nodiscard]] int readBackCount(const QString& key) const;

    // The cursor's text (HTML) for the pointer at pos in plot coordinates: the time in the axis's
    // format and every visible series' name, value and unit at that time; empty off the panes.
    [[nodiscard]] QString tooltipAt(const QPoint& pos) const;
    // The time a click pinned the cursor at, if it is pinned.
    [[nodiscard]] std::optional<double> pinnedTime() const;

    // An exported picture's title: the boards' names and the shown time range.
    [[nodiscard]] QString exportTitle() const;

  private:
    const LiveChart& _chart;
};

}  // namespace pravik::ui
