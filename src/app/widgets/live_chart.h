#pragma once

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

#include <memory>
#include <span>

#include "store/time_series_reading.h"
#include "widgets/chart_ticks.h"

class QCustomPlot;
class QCPRange;
class QMenu;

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
    // What a control loop aims the series at: a solid thin line in its colour, kept in view.
    std::optional<double> target{};
};

// Something that happened, drawn as a thin vertical line at its time; its text shows on hover.
struct ChartMarker {
    double time = 0.0;
    QString text;
    bool alarm = false;  // drawn in the warning colour
};

// Where the chart reads a stretch of a series it does not hold, when the user looks back further
// than the live data reaches. Times are seconds on the chart's time axis. Where a stretch holds
// more readings than `columns` pixel columns can show, a reader gives each column's smallest and
// largest reading in time order (reduceToColumns()), so what is drawn is the same.
class ChartRangeReader {
  public:
    virtual ~ChartRangeReader() = default;
    [[nodiscard]] virtual QVector<QPointF> readRange(const QString& key, double from, double to,
                                                     int columns) const = 0;
    // A reader that reads from disk answers on the chart's worker thread (always the same one,
    // one call at a time), so a slow read never holds the window up: the chart draws the answer
    // to the newest question when it arrives. Such a reader reads the whole stretch in view, not
    // only what is older than the live data.
    [[nodiscard]] virtual bool readsOnWorker() const { return false; }
    // What happened between from and to, oldest first (on the worker too); and whether the
    // reader knows of such things at all, for the toolbar's "Markers" switch.
    [[nodiscard]] virtual bool hasMarkers() const { return false; }
    [[nodiscard]] virtual QVector<ChartMarker> readMarkers(double from, double to) const;
    // The earliest and latest time the reader holds, as last read on the worker; none unknown.
    [[nodiscard]] virtual std::optional<std::pair<double, double>> span() const {
        return std::nullopt;
    }
};

// The live store as a range reader: what a series' reading list still holds, found by the key
// each time it is asked (boards come and go), null when there is none.
class ReadingListRangeReader : public ChartRangeReader {
  public:
    using Lookup = std::function<const ReadingList*(const QString& key)>;
    explicit ReadingListRangeReader(Lookup lookup) : _lookup(std::move(lookup)) {}
    [[nodiscard]] QVector<QPointF> readRange(const QString& key, double from, double to,
                                             int columns) const override;

  private:
    Lookup _lookup;
};

// Points of [from, to] from time-ordered points, at most the first and last of the stretch plus
// the smallest and largest of each of `columns` equal columns, in time order.
[[nodiscard]] QVector<QPointF> reduceToColumns(std::span<const QPointF> points, double from,
                                               double to, int columns);

// The live line chart of the sensors page and the control pages. Series are grouped by their
// axis title (their unit) into panes stacked over one shared time axis, each pane at least
// kMinPaneHeight tall (the chart scrolls when they do not fit) with its own value axis, scaled to
// the visible series it holds with a margin above and below, or to a range the user fixed. A
// legend of at most two rows names each series with its colour and newest value, the rest behind
// "+N"; clicking an entry hides or shows the line without touching what is stored. A series that
// went without a reading for more than three of its usual intervals shows a break. The time axis
// counts seconds since the program's first reading, labelled as elapsed time or as the time of
// day. It follows the newest data until the user pauses it, drags it or turns the wheel over it;
// while paused the readings keep arriving (and being stored and logged) but nothing shown is
// dropped or moved. "Back to live" or a double-click returns to following. A cursor under the
// pointer (a click pins it) reads every visible series at its time.
//
// setSeries() is cheap for series that did not change and costs in proportion to the new points
// for those that did, so it can run on every coalesced refresh however fast readings arrive.
class LiveChart : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kMinPaneHeight = 60;

    explicit LiveChart(QWidget* parent = nullptr);
    ~LiveChart() override;

    // Shows a centred text in place of the plot ("No devices connected.", ...).
    void showMessage(const QString& text);
    // Shows the plot with these series in this order; series not named any more are removed.
    void setSeries(std::span<const ChartSeries> series);
    [[nodiscard]] bool isShowingMessage() const;
    // Keys of the drawn series, in drawing order.
    [[nodiscard]] QStringList seriesKeys() const;

    // Reads what the user looks back at beyond the data the chart holds; null reads nothing.
    void setRangeReader(const ChartRangeReader* reader);
    [[nodiscard]] const ChartRangeReader* rangeReader() const;

    // The range choices ("Show" in the plot's right-click menu): the newest stretch of that
    // length, or everything the reader holds; each stops following, as a drag does.
    enum class RangeChoice { lastMinute, last10Minutes, lastHour, wholeRun };
    void showRangeChoice(RangeChoice choice);

    // Offers "CSV readings" beside the pictures in "Save chart…": writes the readings of the
    // shown time range (seconds on the time axis) to path and returns why it failed, or empty.
    using CsvExporter = std::function<QString(double from, double to, const QString& path)>;
    void setCsvExporter(CsvExporter exporter);
    // "Save chart…" for a path: a picture, or CSV where an exporter is set. Says why it failed.
    [[nodiscard]] bool saveTo(const QString& path, QString* error = nullptr);

    // The boards the series come from, for an exported picture's title.
    void setBoardNames(const QStringList& names);

    // A hidden series keeps its legend entry and its data but draws no line and does not scale
    // its axis. The chart remembers the keys, also of series it does not show at the moment.
    void setSeriesHidden(const QString& key, bool hidden);
    [[nodiscard]] bool isSeriesHidden(const QString& key) const;

    void setTimeAxisMode(TimeAxisMode mode);
    [[nodiscard]] TimeAxisMode timeAxisMode() const;
    [[nodiscard]] QCPRange timeRange() const;
    // Shows this stretch of time and stops following live.
    void showTimeRange(const QCPRange& range);

    // A pane's value axis: autoscaled (nullopt) or fixed to a range, kept by the pane's title.
    void setPaneRange(const QString& title, std::optional<QCPRange> range);
    // Draws a unit on the right axis of another unit's pane while both are shown (empty host: a
    // pane of its own again); also in the pane's right-click menu. Takes effect with the next
    // setSeries(), which arrangementChanged() asks for.
    void shareRightAxis(const QString& unit, const QString& host);

    // A chart in a card: no "Save chart…", and "Back to live" only while it does not follow.
    void setCompact(bool compact);

    [[nodiscard]] bool isPaused() const { return _paused; }
    void setPaused(bool paused);

    // Writes what the chart shows, with a title (boards, time range) and the legend: PNG at
    // twice the screen's resolution, PDF or SVG by the path's suffix. On failure returns false
    // and says why.
    [[nodiscard]] bool saveImage(const QString& path, QString* error = nullptr);
    // Where the save dialog starts: the documents folder (made if missing) and a name from now.
    [[nodiscard]] static QString defaultExportPath(const QDateTime& now);
    // The file types saveImage() writes, as a file dialog's filters.
    [[nodiscard]] static QStringList exportFilters();

    // "62:05" for 3725.9 s: whole minutes, a colon, two-digit seconds; no hour field. The
    // elapsed-time labels of the axis and the tooltip.
    [[nodiscard]] static QString timeLabel(double seconds);

    [[nodiscard]] QCustomPlot* plot() const { return _plot; }

  signals:
    void pausedChanged(bool paused);
    // The user changed which units share panes: setSeries() again arranges them.
    void arrangementChanged();
    // The user clicked a legend entry.
    void seriesHiddenChanged(const QString& key, bool hidden);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // What the chart drew is read back through a view of its own, so the interface here stays
    // the one its pages drive.
    friend class ChartDrawing;

    // Each part of the chart is built, and its members are defined, in a file of its own
    // (live_chart_*.cpp); live_chart_parts.h holds the state they share.
    QWidget* buildBar(QWidget* page);
    QWidget* buildLegend(QWidget* bar);
    QMenu* buildRangeMenu();
    void buildPlot();
    void buildMarkers();
    void buildCursor();
    void followData();
    void scaleValues(bool live);
    void readBack();
    void smoothSparseLines();
    void arrangePanes(std::span<const ChartSeries> series);
    void rebuildPanes(const QStringList& titles, const QStringList& rights);
    void syncLegend(std::span<const ChartSeries> series);
    void fitLegend();
    void alignTimeAxes(const QCPRange& range);
    void userMovedTime();
    void showCursor();
    void paneMenu(const QPoint& pos);
    void saveWithDialog();
    void askHistory(bool series);
    void launchAsk();
    void groupMarkers();
    void pickRange();
    // The toolbar's "Markers" switch: markers of what happened, a reader's readMarkers().
    void setMarkersShown(bool shown);

    struct State;
    std::unique_ptr<State> _state;
    QCustomPlot* _plot = nullptr;
    bool _paused = false;
};

}  // namespace pravik::ui
