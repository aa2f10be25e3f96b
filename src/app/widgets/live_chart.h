#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <memory>
#include <span>

#include "store/time_series_reading.h"

class QCPGraph;
class QCustomPlot;

namespace pravik::ui {

// One line of the chart: a sensor's stored readings, drawn in its colour.
struct ChartSeries {
    QString key;  // identity across redraws, "{port} - {sensor}" or "{port}|{prefix}|{sensor}"
    QColor color;
    const ReadingList* readings = nullptr;  // owned by the model; read only during setSeries()
};

// The live line chart of the sensors page: every series on one shared value axis over seconds
// since the program's first reading, labelled minutes:seconds. It follows the newest data until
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

    [[nodiscard]] bool isPaused() const { return _paused; }
    void setPaused(bool paused);

    // Writes the chart as PNG at its on-screen size; on failure returns false and says why.
    [[nodiscard]] bool saveImage(const QString& path, QString* error = nullptr);

    // Tooltip text (HTML) for the pointer at pos in plot coordinates; empty when no point of any
    // series lies within 10 pixels horizontally. Its header names the time and value under the
    // pointer.
    [[nodiscard]] QString tooltipAt(const QPoint& pos) const;

    // "62:05" for 3725.9 s: whole minutes, a colon, two-digit seconds; no hour field.
    [[nodiscard]] static QString timeLabel(double seconds);

    [[nodiscard]] QCustomPlot* plot() const { return _plot; }
    // The line drawn for a series, or null when no series has that key.
    [[nodiscard]] QCPGraph* graphOf(const QString& key) const;

  signals:
    void pausedChanged(bool paused);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void followData();
    void smoothSparseLines();
    void showTooltip(const QPoint& pos);
    void saveWithDialog();

    struct State;
    std::unique_ptr<State> _state;
    QCustomPlot* _plot = nullptr;
    bool _paused = false;
};

}  // namespace pravik::ui
