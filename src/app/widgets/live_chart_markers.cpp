// Markers of what happened (protocol steps, alarms, commands, notes, boards), as a worker-side
// reader gives them: thin vertical lines through every pane, grouped where they crowd.

#include <QPushButton>
#include <QTimer>

#include <cmath>
#include <vector>

#include "theme.h"
#include "widgets/live_chart.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

constexpr int kMarkerGroupPixels = 5;  // markers closer than this are drawn and listed as one
constexpr int kMarkerLines = 8;        // lines of a group's text before "… and N more"
constexpr int kMarkerRefreshMs = 1000;

// Thin vertical lines through every pane at the markers' times.
class MarkerLayer : public QCPLayerable {
  public:
    MarkerLayer(QCustomPlot* plot, const QList<ChartMarker>* groups)
        : QCPLayerable(plot, QStringLiteral("overlay")), _groups(groups) {}

  protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override {
        applyAntialiasingHint(painter, false, QCP::aeOther);
    }
    void draw(QCPPainter* painter) override {
        QColor plain = chart::tokenColour(tokens::kInkLabel);
        plain.setAlpha(150);
        const QColor alarm = chart::tokenColour(tokens::kDanger);
        for (QCPAxisRect* pane : mParentPlot->axisRects()) {
            const QCPAxis* time = pane->axis(QCPAxis::atBottom);
            for (const ChartMarker& marker : *_groups) {
                const double x = std::round(time->coordToPixel(marker.time)) + 0.5;
                if (x < pane->left() || x > pane->right()) {
                    continue;
                }
                painter->setPen(QPen(marker.alarm ? alarm : plain, 1.0, Qt::DashLine));
                painter->drawLine(QLineF(x, pane->top(), x, pane->bottom()));
            }
        }
    }

  private:
    const QList<ChartMarker>* _groups;
};

}  // namespace

namespace chart {

QList<ChartMarker> groupMarkers(const QVector<ChartMarker>& markers, const QCPAxis& time,
                                const TimeTicker& ticker) {
    QList<ChartMarker> groups;
    std::vector<int> counts;
    double groupPixel = 0.0;
    for (const ChartMarker& marker : markers) {
        const double pixel = time.coordToPixel(marker.time);
        const QString line = ticker.label(marker.time) + QStringLiteral("  ") + marker.text;
        if (!groups.isEmpty() && pixel - groupPixel < kMarkerGroupPixels) {
            if (++counts.back() <= kMarkerLines) {
                groups.back().text += QLatin1Char('\n') + line;
            }
            groups.back().alarm = groups.back().alarm || marker.alarm;
            continue;
        }
        groups.append({marker.time, line, marker.alarm});
        counts.push_back(1);
        groupPixel = pixel;
    }
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (const int count = counts[static_cast<std::size_t>(i)]; count > kMarkerLines) {
            groups[i].text += QStringLiteral("\n… and %1 more").arg(count - kMarkerLines);
        }
    }
    return groups;
}

}  // namespace chart

// The markers are drawn from the groups of the last replot; a reader's new ones are asked for
// every second while the chart shows.
void LiveChart::buildMarkers() {
    State& s = *_state;
    new MarkerLayer(_plot, &s.groups);
    s.markerTimer = new QTimer(this);
    s.markerTimer->setInterval(kMarkerRefreshMs);
    connect(s.markerTimer, &QTimer::timeout, this, [this] {
        if (isVisible() && _state->markersShown && !_state->busy) {
            askHistory(false);
        }
    });
}

void LiveChart::groupMarkers() {
    State& s = *_state;
    s.groups = s.markersShown ? chart::groupMarkers(s.markers, *_plot->xAxis, *s.timeTicker)
                              : QList<ChartMarker>{};
}

void LiveChart::setMarkersShown(bool shown) {
    State& s = *_state;
    if (s.markersShown == shown) {
        return;
    }
    s.markersShown = shown;
    s.markersButton->setChecked(shown);
    if (shown) {
        askHistory(false);
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace pravik::ui
