#pragma once

// What the files of the live chart share: the widget's state and the few names more than one of
// them uses. Only the chart's own files (and the view of what it drew) include it.

#include <QHash>
#include <QList>
#include <QPoint>
#include <QRgb>
#include <QSet>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QVector>

#include <qcustomplot.h>

#include <optional>
#include <utility>
#include <vector>

#include "widgets/chart_ticks.h"
#include "widgets/live_chart.h"
#include "widgets/live_chart_legend.h"
#include "widgets/live_chart_series.h"

class QLabel;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QTimer;
class QToolButton;

namespace pravik::ui {

class FlowLayout;

namespace chart {

// What the user reads back from a worker-side reader is drawn on this layer, under the live lines.
inline const QString kPastLayer = QStringLiteral("past");
inline const QString kSaveText = QStringLiteral("Save chart…");

inline QColor tokenColour(QRgb token) {
    return QColor::fromRgba(token);
}

// A range QCustomPlot accepts even when all points share one coordinate.
[[nodiscard]] QCPRange spanOf(double lower, double upper);
// The pane under a point of the plot, its title row above it included; null between panes.
[[nodiscard]] QCPAxisRect* paneAt(const QCustomPlot& plot, const QPoint& pos);

// Markers a few pixels apart as one, its text listing them (the first few and a count), so a
// burst of commands stays one readable line rather than a smear.
[[nodiscard]] QList<ChartMarker> groupMarkers(const QVector<ChartMarker>& markers,
                                              const QCPAxis& time, const TimeTicker& ticker);
// The cursor's text at a time: the time in the axis's format and every visible series' value.
[[nodiscard]] QString cursorHtml(const TimeTicker& ticker, const std::vector<Series>& all,
                                 double time);
// What happened at the marker under the pointer at x, if there is one.
[[nodiscard]] QString markerHtml(const QList<ChartMarker>& groups, const QCPAxis& time, int x);

// One question to a worker-side reader: the lines of these series (none: markers only) and the
// markers over a stretch, at a resolution of `columns`.
struct HistoryAsk {
    quint64 id = 0;
    QStringList keys;  // empty: markers only
    double from = 0.0;
    double to = 0.0;
    int columns = 1;
};

}  // namespace chart

struct LiveChart::State {
    std::vector<chart::Series> series;  // in drawing order
    QStringList paneTitles;             // one per pane, top to bottom
    QStringList rightTitles;            // per pane, the unit on its right axis; empty for none
    QHash<QString, QString> sharing;    // a unit drawn on the right axis of another's pane
    std::vector<QCPItemText*> rightTitleItems;
    std::vector<QCPItemText*> titleItems;
    QHash<QString, QCPRange> fixedRanges;  // by pane title
    QCPMarginGroup* margins = nullptr;
    QSharedPointer<TimeTicker> timeTicker = QSharedPointer<TimeTicker>::create();
    bool aligning = false;   // while one time axis's range is copied to the others
    bool following = false;  // while the chart itself moves the time axis
    QSet<QString> hidden;
    QStringList boardNames;
    const ChartRangeReader* reader = nullptr;
    QWidget* legend = nullptr;
    FlowLayout* legendFlow = nullptr;
    std::vector<std::pair<QString, chart::LegendEntry*>> legendEntries;  // in series order
    QToolButton* legendMore = nullptr;
    QStringList overflow;
    QStackedLayout* stack = nullptr;
    QLabel* message = nullptr;
    QWidget* chartPage = nullptr;
    QScrollArea* scroll = nullptr;
    QPushButton* pauseButton = nullptr;
    QPushButton* saveButton = nullptr;
    bool compact = false;
    QLabel* tooltip = nullptr;
    QWidget* cursorLine = nullptr;
    std::optional<QPoint> pointer;  // over the plot, to refresh the cursor as data arrives
    std::optional<QPoint> pressedAt;
    bool dragged = false;
    std::optional<double> pinned;
    // Reading back on the worker: one question at a time, the newest waiting behind it.
    QThreadPool pool;
    bool busy = false;
    std::optional<chart::HistoryAsk> waiting;
    quint64 asked = 0;
    // Answers to questions before this one are dropped (asked of another reader, or before the
    // chart went back to live); otherwise each answer newer than the one drawn is drawn, so a
    // drag shows what it reaches at the worker's pace rather than once it stops.
    quint64 floor = 0;
    quint64 drawn = 0;
    int answers = 0;
    std::optional<std::pair<double, double>> span;
    QVector<ChartMarker> markers;  // as read for the view
    QList<ChartMarker> groups;     // as drawn
    bool markersShown = true;
    QPushButton* markersButton = nullptr;
    QMenu* rangeMenu = nullptr;
    QTimer* markerTimer = nullptr;
    CsvExporter csv;
};

}  // namespace pravik::ui
