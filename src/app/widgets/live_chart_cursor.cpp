// The cursor under the pointer (a click pins it): a line widget and a label of every visible
// series' value over the plot, not plot items, so moving it never replots.

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <vector>

#include "theme.h"
#include "widgets/live_chart.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

constexpr int kTooltipMargin = 6;
constexpr int kDragPixels = 4;  // a press that moves less is a click: it pins the cursor
// Pixels between the line and the near side of the label, whichever side the label is on.
constexpr int kCursorGap = 12;
// Counted to either side of a marker, so each one answers over a strip about eight pixels wide.
constexpr int kMarkerHoverPixels = 4;

QString timeText(const TimeTicker& ticker, double seconds) {
    // Elapsed time to the tenth of a second; the time of day to the second.
    QString time = ticker.label(seconds);
    if (ticker.mode() == TimeAxisMode::elapsed) {
        // Truncation keeps the digit in step with the time already passed: 59.97 gives 599 and
        // then 9, where rounding would give 600 and then 0. The sign is dropped, so -3.27 gives 2.
        const double tenths = std::trunc(seconds * 10.0);
        time += QLatin1Char('.') +
                QString::number(static_cast<long long>(std::abs(std::fmod(tenths, 10.0))));
    }
    return time;
}

}  // namespace

namespace chart {

QString cursorHtml(const TimeTicker& ticker, const std::vector<chart::Series>& all, double time) {
    QString html = QStringLiteral(
                       "<table cellspacing=\"0\" cellpadding=\"1\">"
                       "<tr><td colspan=\"3\" style=\"color:%1;\"><b>%2</b></td></tr>")
                       .arg(chart::tokenColour(tokens::kInkBody).name(), timeText(ticker, time));
    for (const chart::Series& series : all) {
        if (!series.graph->visible()) {
            continue;
        }
        // The live data is asked first and the points read back from the history only when it has
        // no value at this time, so the two never compete for one row.
        std::optional<double> value = chart::valueAt(series, time);
        if (!value) {
            value = chart::pastValueAt(series, time);
        }
        // A missing value and a NaN both show as a dash, so the row stays and the label keeps its
        // number of lines while the pointer moves.
        QString text =
            value && !std::isnan(*value) ? QString::number(*value, 'f', 2) : QStringLiteral("–");
        if (value && !series.unit.isEmpty()) {
            text += QLatin1Char(' ') + series.unit.toHtmlEscaped();
        }
        const QString name = series.name.isEmpty() ? series.key : series.name;
        // The three texts go in with one arg() call, so a "%1" inside a series name is left as it
        // is. The value text is not escaped here because its unit already was.
        html += QStringLiteral(
                    "<tr><td style=\"color:%1;\">■</td><td>%2</td>"
                    "<td align=\"right\">&nbsp;&nbsp;<b>%3</b></td></tr>")
                    .arg(series.graph->pen().color().name(), name.toHtmlEscaped(), text);
    }
    return html + QStringLiteral("</table>");
}

// The first group in list order within reach of x wins, even if a later one lies nearer. The
// result is empty when none is in reach, so the caller can put it in front of the values
// unconditionally.
QString markerHtml(const QList<ChartMarker>& groups, const QCPAxis& time, int x) {
    for (const ChartMarker& group : groups) {
        if (std::abs(time.coordToPixel(group.time) - x) <= kMarkerHoverPixels) {
            QString html = group.text.toHtmlEscaped();
            // This has to come after the escaping, which would otherwise turn the line break tags
            // into visible text.
            html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
            return QStringLiteral("<p style=\"color:%1;\">%2</p>")
                .arg(chart::tokenColour(group.alarm ? tokens::kDanger : tokens::kInkBody).name(),
                     html);
        }
    }
    return {};
}

}  // namespace chart

void LiveChart::buildCursor() {
    State& s = *_state;
    s.cursorLine = new QWidget(_plot);
    s.cursorLine->setObjectName(QStringLiteral("chartCursor"));
    // The line sits right under the pointer. Without this it would take the mouse events that
    // eventFilter() expects to see on the plot.
    s.cursorLine->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A plain widget paints its Window colour only with this set, and that colour is all there is
    // to the line.
    s.cursorLine->setAutoFillBackground(true);
    QPalette linePalette = s.cursorLine->palette();
    linePalette.setColor(QPalette::Window, chart::tokenColour(tokens::kInkMuted));
    s.cursorLine->setPalette(linePalette);
    s.cursorLine->hide();

    s.tooltip = new QLabel(_plot);
    s.tooltip->setObjectName(QStringLiteral("chartTooltip"));
    s.tooltip->setTextFormat(Qt::RichText);
    s.tooltip->setMargin(kTooltipMargin);
    s.tooltip->setAutoFillBackground(true);
    QPalette tooltipPalette = s.tooltip->palette();
    tooltipPalette.setColor(QPalette::Window, chart::tokenColour(tokens::kChartTooltip));
    s.tooltip->setPalette(tooltipPalette);
    s.tooltip->setAttribute(Qt::WA_TransparentForMouseEvents);
    s.tooltip->hide();
}

// The cursor is a thin line through every pane at its time and a box of the values there, beside
// the line on the side with room, at the height of the pointer.
void LiveChart::showCursor() {
    State& s = *_state;
    // A pinned time goes before the pointer. With neither, or with the pointer outside every pane,
    // there is no time and the cursor is hidden below.
    std::optional<double> time = s.pinned;
    if (!time && s.pointer && chart::paneAt(*_plot, *s.pointer) != nullptr) {
        time = _plot->xAxis->pixelToCoord(s.pointer->x());
    }
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    const QCPRange range = _plot->xAxis->range();
    // Only the widgets are hidden. A pin outside the visible range stays set, so a later call
    // shows it again once its time is back in view.
    if (!time || isShowingMessage() || s.series.empty() || !range.contains(*time)) {
        s.cursorLine->hide();
        s.tooltip->hide();
        return;
    }
    const int x = static_cast<int>(std::lround(_plot->xAxis->coordToPixel(*time)));
    // The panes are taken as stacked from first to last, so the first gives the top edge and the
    // last the bottom one.
    const int top = panes.front()->top();
    const int bottom = panes.back()->bottom();
    // Both edges belong to the panes, hence the one added: a top of 10 and a bottom of 109 make a
    // height of 100.
    s.cursorLine->setGeometry(x, top, 1, bottom - top + 1);
    s.cursorLine->show();
    // Over a marker, what happened there heads the values.
    const QString marker = !s.pinned && s.pointer
                               ? chart::markerHtml(s.groups, *_plot->xAxis, s.pointer->x())
                               : QString();
    s.tooltip->setText(marker + chart::cursorHtml(*s.timeTicker, s.series, *time));
    // The size is read on the next line, so the label has to be fitted to its new text first.
    s.tooltip->adjustSize();
    const QSize size = s.tooltip->size();
    const QRect area(panes.front()->left(), top, panes.front()->width(), bottom - top + 1);
    int left = x + kCursorGap;
    // With the line at 700, a label 150 wide and a right edge of 800, the label would end at 862,
    // so it goes to the left and starts at 538.
    if (left + size.width() > area.right()) {
        left = x - kCursorGap - size.width();
    }
    left = std::max(0, left);
    // A pinned cursor can be shown after the pointer has left. Its label then goes to the top of
    // the panes.
    const int pointerY = s.pointer ? s.pointer->y() : top;
    int y = pointerY - size.height() / 2;
    // The upper bound is applied last, so a label taller than the panes keeps its top in view and
    // overflows at the bottom.
    y = std::max(area.top(), std::min(y, area.bottom() + 1 - size.height()));
    s.tooltip->move(left, y);
    s.tooltip->show();
    s.tooltip->raise();
}

// Watches the plot for the pointer, clicks, drags and Escape, and the legend for resizes. The
// plot's own handling still runs after this, except for an Escape that releases a pin.
bool LiveChart::eventFilter(QObject* watched, QEvent* event) {
    State& s = *_state;
    if (watched == s.legend && event->type() == QEvent::Resize) {
        fitLegend();
    }
    if (watched != _plot) {
        return QWidget::eventFilter(watched, event);
    }
    switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint pos = mouse->position().toPoint();
            s.pointer = pos;
            // The distance is the sum of both offsets, so a move of 3 and 2 pixels counts as 5 and
            // starts a drag. The dragged flag makes the pause happen once per press.
            if (s.pressedAt && (mouse->buttons() & Qt::LeftButton) &&
                (pos - *s.pressedAt).manhattanLength() > kDragPixels && !s.dragged) {
                // Dragging looks back: the view stops following before the axis moves.
                s.dragged = true;
                setPaused(true);
            }
            showCursor();
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                s.pressedAt = mouse->position().toPoint();
                s.dragged = false;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && s.pressedAt && !s.dragged) {
                // A click pins the cursor at its time, or lets a pinned one follow the pointer.
                if (s.pinned) {
                    s.pinned.reset();
                } else if (chart::paneAt(*_plot, *s.pressedAt) != nullptr) {
                    s.pinned = _plot->xAxis->pixelToCoord(s.pressedAt->x());
                }
                showCursor();
            }
            s.pressedAt.reset();
            break;
        }
        case QEvent::KeyPress:
            // Escape is consumed only when there is a pin to release. Otherwise it goes on to
            // whatever else handles it.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && s.pinned) {
                s.pinned.reset();
                showCursor();
                return true;
            }
            break;
        case QEvent::Leave:
            // Without a pointer an unpinned cursor disappears, while a pinned one stays at its
            // time.
            s.pointer.reset();
            showCursor();
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

QString LiveChart::timeLabel(double seconds) {
    // A default ticker is used, not the chart's own, so the text does not depend on the time mode
    // of any chart.
    return TimeTicker().label(seconds);
}

}  // namespace pravik::ui
