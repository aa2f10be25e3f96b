#pragma once

#include <QColor>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

#include <memory>
#include <span>

#include "store/time_series_reading.h"
#include "widgets/chart_ticks.h"

class QAbstractButton;
class QCPAxisRect;
class QCPGraph;
class QCPItemStraightLine;
class QCustomPlot;

namespace pravik::ui {

// One line of the chart: a sensor's stored readings, drawn in its colour.
struct ChartSeries {
    QString key;  // identity across redraws, "{port} - {sensor}" or "{port}|{prefix}|{sensor}"
    QColor color;
    const ReadingList* readings = nullptr;  // owned by the model; read only during setSeries()
    QString name{};                         // what the legend calls it: board, location, sensor
    QString unit{};                         // after the newest value in the legend; may be empty
    // Series with the same axis title share a value axis; the title is the axis label.
    QString axis{};
    // The series' limit: dashed lines in its colour at these values of its axis, kept in view.
    std::optional<double> lower{};
    std::optional<double> upper{};
};

// The live line chart of the sensors page. Series are grouped by their axis title (their unit)
// into panes stacked over one shared time axis, each pane with its own value axis scaled to the
// visible series it holds: a flow of 12 and a gas flow of 400 both fill their height. A legend
// names each series with its colour and newest value; clicking an entry hides or shows the line
// without touching what is stored. The time axis counts seconds since the program's first
// reading, labelled as elapsed time or as the time of day. It follows the newest data until
// the user pauses it; while paused the readings keep arriving (and being stored and logged) but
// the view stays where it is, the wheel zooms the time axis and dragging pans it. "Live" or a
// double-click returns to following.
//
// setSeries() is cheap for series that did not change and costs in proportion to the new points
// for those that did, so it can run on every coalesced refresh however fast readings arrive.
class LiveChart : public QWidget {
    Q_OBJECT
  public:
    explicit LiveChart(QWidget* parent = nullptr);
    ~LiveChart() override;

    // Shows a centred text in place of the plot ("No devices connected.", ...).
    void showMessage(const QString& text);
    // Shows the plot with these series in this order; series not named any more are removed.
    void setSeries(std::span<const ChartSeries> series);
    [[nodiscard]] bool isShowingMessage() const;
    [[nodiscard]] QString message() const;
    // Keys of the drawn series, in drawing order.
    [[nodiscard]] QStringList seriesKeys() const;
    [[nodiscard]] int pointCount(const QString& key) const;

    // A hidden series keeps its legend entry and its data but draws no line and does not scale
    // its axis. The chart remembers the keys, also of series it does not show at the moment.
    void setSeriesHidden(const QString& key, bool hidden);
    [[nodiscard]] bool isSeriesHidden(const QString& key) const;
    [[nodiscard]] QSet<QString> hiddenSeries() const;
    // The legend entry of a series; null when the chart has no such series.
    [[nodiscard]] QAbstractButton* legendEntry(const QString& key) const;

    void setTimeAxisMode(TimeAxisMode mode);
    // What the bottom pane's time axis says its times are.
    [[nodiscard]] QString timeAxisTitle() const;
    [[nodiscard]] TimeAxisMode timeAxisMode() const;
    // The time axis's labels as drawn by the last replot, left to right.
    [[nodiscard]] QStringList timeTickLabels() const;

    // The value axis panes, top to bottom, and the axis titles they carry.
    [[nodiscard]] QList<QCPAxisRect*> panes() const;
    [[nodiscard]] QStringList paneTitles() const;
    // The pane a series is drawn in, or null.
    [[nodiscard]] QCPAxisRect* paneOf(const QString& key) const;

    [[nodiscard]] bool isPaused() const { return _paused; }
    void setPaused(bool paused);

    // Writes the chart as PNG at its on-screen size; on failure returns false and says why.
    [[nodiscard]] bool saveImage(const QString& path, QString* error = nullptr);

    // Tooltip text (HTML) for the pointer at pos in plot coordinates; empty when no point of any
    // series lies within 10 pixels horizontally. Its header names the time and value under the
    // pointer.
    [[nodiscard]] QString tooltipAt(const QPoint& pos) const;

    // "62:05" for 3725.9 s: whole minutes, a colon, two-digit seconds; no hour field. The
    // elapsed-time labels of the axis and the tooltip.
    [[nodiscard]] static QString timeLabel(double seconds);

    [[nodiscard]] QCustomPlot* plot() const { return _plot; }
    // The line drawn for a series, or null when no series has that key.
    [[nodiscard]] QCPGraph* graphOf(const QString& key) const;
    // The lines drawn at a series' limit (lower first), none when it has no limit or no such
    // series.
    [[nodiscard]] QList<QCPItemStraightLine*> boundLines(const QString& key) const;

  signals:
    void pausedChanged(bool paused);
    // The user clicked a legend entry.
    void seriesHiddenChanged(const QString& key, bool hidden);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void followData();
    void smoothSparseLines();
    void rebuildPanes(const QStringList& titles);
    void syncLegend(std::span<const ChartSeries> series);
    void alignTimeAxes(const QCPRange& range);
    void showTooltip(const QPoint& pos);
    void saveWithDialog();

    struct State;
    std::unique_ptr<State> _state;
    QCustomPlot* _plot = nullptr;
    bool _paused = false;
};

}  // namespace pravik::ui
