#include "widgets/live_chart.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPdfWriter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStandardPaths>
#include <QVBoxLayout>
#if PRAVIK_HAS_SVG
#include <QSvgGenerator>
#endif

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "theme.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

constexpr int kPaneGap = 6;
const QString kMarkersText = QStringLiteral("Markers");
const QString kRangeText = QStringLiteral("Show");
const QString kPauseText = QStringLiteral("Pause");
const QString kLiveText = QStringLiteral("Back to live");

// A pane's fixed value range, as the user types it.
std::optional<QCPRange> askRange(QWidget* parent, const QString& title, const QCPRange& now) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Fixed range"));
    auto* form = new QFormLayout(&dialog);
    form->addRow(new QLabel(title.isEmpty() ? QStringLiteral("Value axis") : title, &dialog));
    const auto field = [&](double value) {
        auto* box = new QDoubleSpinBox(&dialog);
        box->setRange(-1e9, 1e9);
        box->setDecimals(3);
        box->setValue(value);
        return box;
    };
    QDoubleSpinBox* lowest = field(now.lower);
    QDoubleSpinBox* highest = field(now.upper);
    form->addRow(QStringLiteral("Lowest"), lowest);
    form->addRow(QStringLiteral("Highest"), highest);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || highest->value() <= lowest->value()) {
        return std::nullopt;
    }
    return QCPRange(lowest->value(), highest->value());
}

}  // namespace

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
    pageLayout->addWidget(buildBar(s.chartPage));

    s.scroll = new QScrollArea(s.chartPage);
    s.scroll->setObjectName(QStringLiteral("chartScroll"));
    s.scroll->setFrameShape(QFrame::NoFrame);
    s.scroll->setWidgetResizable(true);
    s.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _plot = new QCustomPlot;
    _plot->setObjectName(QStringLiteral("livePlot"));
    s.scroll->setWidget(_plot);
    pageLayout->addWidget(s.scroll, 1);
    s.stack->addWidget(s.chartPage);
    s.stack->setCurrentWidget(s.chartPage);

    buildPlot();
    buildCursor();

    connect(s.pauseButton, &QPushButton::clicked, this, [this] { setPaused(!_paused); });
    connect(s.saveButton, &QPushButton::clicked, this, &LiveChart::saveWithDialog);
    connect(_plot, &QCustomPlot::mouseDoubleClick, this, [this] {
        _state->pinned.reset();
        setPaused(false);
    });
    // The wheel looks back: it stops following before the axis zooms.
    connect(_plot, &QCustomPlot::mouseWheel, this, [this] { setPaused(true); });
    connect(_plot, &QCustomPlot::beforeReplot, this, &LiveChart::smoothSparseLines);
    connect(_plot, &QCustomPlot::beforeReplot, this, &LiveChart::groupMarkers);
    connect(_plot, &QCustomPlot::afterReplot, this, &LiveChart::showCursor);
}

LiveChart::~LiveChart() = default;

QWidget* LiveChart::buildBar(QWidget* page) {
    State& s = *_state;
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("chartBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(buildLegend(bar), 1, Qt::AlignTop);
    s.pauseButton = new QPushButton(kPauseText, bar);
    s.pauseButton->setObjectName(QStringLiteral("chartPauseButton"));
    // As wide as its longer text, so the legend beside it does not move when it changes.
    s.pauseButton->setMinimumWidth(s.pauseButton->fontMetrics().horizontalAdvance(kLiveText) +
                                   s.pauseButton->sizeHint().width() -
                                   s.pauseButton->fontMetrics().horizontalAdvance(kPauseText));
    barLayout->addWidget(s.pauseButton, 0, Qt::AlignTop);
    // In the plot's right-click menu: the bar has no width to spare beside the legend.
    s.rangeMenu = buildRangeMenu();
    s.markersButton = new QPushButton(kMarkersText, bar);
    s.markersButton->setObjectName(QStringLiteral("chartMarkersButton"));
    s.markersButton->setToolTip(
        QStringLiteral("Show what happened: protocol steps, alarms, commands, notes, boards"));
    s.markersButton->setCheckable(true);
    s.markersButton->setChecked(true);
    s.markersButton->hide();
    connect(s.markersButton, &QPushButton::toggled, this, &LiveChart::setMarkersShown);
    barLayout->addWidget(s.markersButton, 0, Qt::AlignTop);
    s.saveButton = new QPushButton(chart::kSaveText, bar);
    s.saveButton->setObjectName(QStringLiteral("chartSaveButton"));
    barLayout->addWidget(s.saveButton, 0, Qt::AlignTop);
    return bar;
}

QMenu* LiveChart::buildRangeMenu() {
    auto* menu = new QMenu(kRangeText, this);
    const std::pair<const char*, RangeChoice> choices[] = {
        {"Last 1 min", RangeChoice::lastMinute},
        {"Last 10 min", RangeChoice::last10Minutes},
        {"Last 1 h", RangeChoice::lastHour},
        {"The whole run", RangeChoice::wholeRun}};
    for (const auto& [text, choice] : choices) {
        connect(menu->addAction(QString::fromUtf8(text)), &QAction::triggered, this,
                [this, choice = choice] { showRangeChoice(choice); });
    }
    connect(menu->addAction(QStringLiteral("Pick a range…")), &QAction::triggered, this,
            &LiveChart::pickRange);
    return menu;
}

void LiveChart::buildPlot() {
    State& s = *_state;
    _plot->setBackground(QBrush(chart::tokenColour(tokens::kSurface)));
    _plot->plotLayout()->setRowSpacing(kPaneGap);
    s.margins = new QCPMarginGroup(_plot);
    rebuildPanes({QString()}, {QString()});
    // QCustomPlot buffers this layer apart so a selection rectangle can be redrawn alone; nothing
    // here draws on it, and its buffer costs a clear and a blend of the whole plot every frame.
    _plot->layer(QStringLiteral("overlay"))->setMode(QCPLayer::lmLogical);
    // What was read back is drawn under the live lines, which hold the newest second the reader
    // may not have yet.
    _plot->addLayer(chart::kPastLayer, _plot->layer(QStringLiteral("main")), QCustomPlot::limBelow);
    buildMarkers();
    s.pool.setMaxThreadCount(1);
    s.pool.setExpiryTimeout(-1);  // one thread for good: a reader is used by one thread
    _plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    _plot->setMouseTracking(true);
    _plot->setFocusPolicy(Qt::ClickFocus);  // so Escape reaches a pinned cursor
    _plot->installEventFilter(this);
    _plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_plot, &QWidget::customContextMenuRequested, this, &LiveChart::paneMenu);
}

void LiveChart::showMessage(const QString& text) {
    _state->message->setText(text);
    _state->stack->setCurrentWidget(_state->message);
    _state->tooltip->hide();
    _state->cursorLine->hide();
}

void LiveChart::setSeries(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    s.stack->setCurrentWidget(s.chartPage);
    arrangePanes(wanted);
    chart::syncSeries(*_plot, s.series, wanted, s.paneTitles, s.rightTitles, s.hidden, _paused);
    syncLegend(wanted);
    // Every pane keeps its least height; the area scrolls when they do not fit. Set once the
    // graphs are on their panes again: the resize replots at once.
    const auto count = static_cast<int>(_plot->axisRects().size());
    _plot->setMinimumHeight(count * kMinPaneHeight + (count - 1) * kPaneGap +
                            2 * QFontMetrics(_plot->font()).height() + 8);

    if (!_paused) {
        followData();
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
    for (const chart::Series& series : _state->series) {
        keys.append(series.key);
    }
    return keys;
}

int LiveChart::pointCount(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    if (graph == nullptr) {
        return 0;
    }
    return static_cast<int>(
        std::count_if(graph->data()->constBegin(), graph->data()->constEnd(),
                      [](const QCPGraphData& p) { return !chart::isGapMark(p.value); }));
}

QList<double> LiveChart::gapsOf(const QString& key) const {
    QList<double> gaps;
    const QCPGraph* graph = graphOf(key);
    if (graph == nullptr) {
        return gaps;
    }
    const auto& data = *graph->data();
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (chart::isGapMark(it->value) && it != data.constBegin()) {
            gaps.append((it - 1)->key);
        }
    }
    return gaps;
}

void LiveChart::setCsvExporter(CsvExporter exporter) {
    _state->csv = std::move(exporter);
}

void LiveChart::setBoardNames(const QStringList& names) {
    _state->boardNames = names;
}

QCPGraph* LiveChart::graphOf(const QString& key) const {
    for (const chart::Series& series : _state->series) {
        if (series.key == key) {
            return series.graph;
        }
    }
    return nullptr;
}

void LiveChart::setSeriesHidden(const QString& key, bool hidden) {
    State& s = *_state;
    if (hidden == s.hidden.contains(key)) {
        return;
    }
    if (hidden) {
        s.hidden.insert(key);
    } else {
        s.hidden.remove(key);
    }
    for (const chart::Series& series : s.series) {
        if (series.key == key) {
            if (series.graph != nullptr) {
                series.graph->setVisible(!hidden);
            }
            if (series.past != nullptr) {
                series.past->setVisible(!hidden);
            }
            for (QCPItemStraightLine* line : series.bounds) {
                line->setVisible(!hidden);
            }
            if (series.target != nullptr) {
                series.target->setVisible(!hidden);
            }
        }
    }
    for (const auto& [entryKey, entry] : s.legendEntries) {
        if (entryKey == key) {
            entry->setChecked(!hidden);
        }
    }
    if (!_paused) {
        followData();
    } else {
        scaleValues(false);
    }
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

bool LiveChart::isSeriesHidden(const QString& key) const {
    return _state->hidden.contains(key);
}

QSet<QString> LiveChart::hiddenSeries() const {
    return _state->hidden;
}

QList<QCPItemStraightLine*> LiveChart::boundLines(const QString& key) const {
    for (const chart::Series& series : _state->series) {
        if (series.key == key) {
            return {series.bounds.begin(), series.bounds.end()};
        }
    }
    return {};
}

QCPItemStraightLine* LiveChart::targetLine(const QString& key) const {
    for (const chart::Series& series : _state->series) {
        if (series.key == key) {
            return series.target;
        }
    }
    return nullptr;
}

QCPRange LiveChart::timeRange() const {
    return _plot->xAxis->range();
}

void LiveChart::showTimeRange(const QCPRange& range) {
    setPaused(true);
    _plot->xAxis->setRange(range);
}

QMenu* LiveChart::rangeMenu() const {
    return _state->rangeMenu;
}

void LiveChart::showRangeChoice(RangeChoice choice) {
    State& s = *_state;
    const auto infinity = std::numeric_limits<double>::infinity();
    double left = infinity;
    double right = -infinity;
    for (const chart::Series& series : s.series) {
        if (!series.data->isEmpty()) {
            left = std::min(left, series.data->constBegin()->key);
            right = std::max(right, (series.data->constEnd() - 1)->key);
        }
    }
    if (s.span) {
        left = std::min(left, s.span->first);
        right = std::max(right, s.span->second);
    }
    if (left > right) {
        return;
    }
    double length = 60.0;
    switch (choice) {
        case RangeChoice::lastMinute:
            break;
        case RangeChoice::last10Minutes:
            length = 600.0;
            break;
        case RangeChoice::lastHour:
            length = 3600.0;
            break;
        case RangeChoice::wholeRun:
            length = right - left;
            break;
    }
    showTimeRange(chart::spanOf(right - length, right));
}

void LiveChart::pickRange() {
    const auto origin = TimeSeriesReading::referenceTime();
    if (!origin) {
        return;
    }
    const auto toDateTime = [&](double seconds) {
        return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(*origin) +
                                              std::llround(seconds * 1000.0));
    };
    const auto toSeconds = [&](const QDateTime& time) {
        return static_cast<double>(time.toMSecsSinceEpoch() - toMSecsSinceEpoch(*origin)) / 1000.0;
    };
    QDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("Pick a range"));
    auto* form = new QFormLayout(&dialog);
    const QCPRange now = _plot->xAxis->range();
    auto* from = new QDateTimeEdit(toDateTime(now.lower), &dialog);
    auto* to = new QDateTimeEdit(toDateTime(now.upper), &dialog);
    for (QDateTimeEdit* field : {from, to}) {
        field->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        field->setCalendarPopup(true);
    }
    form->addRow(QStringLiteral("From"), from);
    form->addRow(QStringLiteral("To"), to);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (dialog.exec() != QDialog::Accepted || to->dateTime() <= from->dateTime()) {
        return;
    }
    showTimeRange(QCPRange(toSeconds(from->dateTime()), toSeconds(to->dateTime())));
}

void LiveChart::paneMenu(const QPoint& pos) {
    QCPAxisRect* pane = chart::paneAt(*_plot, pos);
    if (pane == nullptr) {
        return;
    }
    const auto index = _plot->axisRects().indexOf(pane);
    const QString title = _state->paneTitles.value(index);
    QMenu menu(this);
    QAction* autoscale = menu.addAction(QStringLiteral("Autoscale"));
    autoscale->setCheckable(true);
    autoscale->setChecked(!paneRange(title));
    QAction* fixed = menu.addAction(QStringLiteral("Fixed range…"));
    // Two units in one pane, the second on the right axis: the pane below joins this one.
    const QString right = _state->rightTitles.value(index);
    const QString below = _state->paneTitles.value(index + 1);
    QAction* share = nullptr;
    if (!right.isEmpty()) {
        share = menu.addAction(QStringLiteral("Own pane for %1").arg(right));
        connect(share, &QAction::triggered, this, [this, right] { shareRightAxis(right, {}); });
    } else if (!below.isEmpty() && !title.isEmpty() &&
               _state->rightTitles.value(index + 1).isEmpty()) {
        share = menu.addAction(QStringLiteral("Share with %1 (right axis)").arg(below));
        connect(share, &QAction::triggered, this,
                [this, below, title] { shareRightAxis(below, title); });
    }
    if (!_state->compact) {
        menu.addSeparator();
        menu.addMenu(_state->rangeMenu);
    }
    QAction* chosen = menu.exec(_plot->mapToGlobal(pos));
    if (chosen == autoscale) {
        setPaneRange(title, std::nullopt);
    } else if (chosen == fixed) {
        if (const auto range = askRange(this, title, pane->axis(QCPAxis::atLeft)->range())) {
            setPaneRange(title, range);
        }
    }
}

void LiveChart::setCompact(bool compact) {
    _state->compact = compact;
    _state->saveButton->setVisible(!compact);
    _state->markersButton->setVisible(!compact && _state->reader != nullptr &&
                                      _state->reader->hasMarkers());
    _state->pauseButton->setVisible(!compact || _paused);
}

void LiveChart::setPaused(bool paused) {
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    _state->pauseButton->setText(paused ? kLiveText : kPauseText);
    _state->pauseButton->setVisible(!_state->compact || paused);
    if (!paused) {
        // What was kept only for the paused view goes; the live window is what the store holds.
        for (chart::Series& series : _state->series) {
            series.data->removeFirst(series.front);
            series.front = 0;
            series.readFrom = std::numeric_limits<double>::infinity();
            series.pastData->clear();
        }
        _state->floor = ++_state->asked;
        followData();
        _plot->replot(QCustomPlot::rpQueuedReplot);
    }
    emit pausedChanged(paused);
}

void LiveChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitLegend();
}

}  // namespace pravik::ui

// The panes: one per unit, stacked over one time axis, each with its own value axis (and a second
// unit's on the right where the user shares a pane), scaled to what it shows.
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

using LabelRects = QList<QPair<QString, QRect>>;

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

// Where paneTitle() put a title: at the pane's left end, or its right end for the right axis.
QRect titleRect(const QCPAxisRect& pane, const QCPItemText& title, bool right) {
    const QFontMetrics font(title.font());
    const QMargins pad = title.padding();
    const int w = font.boundingRect(title.text()).width();
    const int x = right ? pane.right() - pad.right() - w : pane.left() + pad.left();
    return {x, pane.top() - pad.bottom() - font.height(), w, font.height()};
}

// A value axis's tick labels within its range, ending at `edge` on a left axis and starting there
// on a right one.
void addValueLabels(LabelRects& rects, const QCPAxis& axis, int edge) {
    const bool left = axis.axisType() == QCPAxis::atLeft;
    const QFontMetrics font(axis.tickLabelFont());
    const QVector<double> ticks = axis.tickVector();
    const QVector<QString> labels = axis.tickVectorLabels();
    for (qsizetype t = 0; t < ticks.size() && t < labels.size(); ++t) {
        if (!axis.range().contains(ticks[t])) {
            continue;
        }
        const int y = static_cast<int>(std::lround(axis.coordToPixel(ticks[t])));
        const int w = font.boundingRect(labels[t]).width();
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
        if (const auto fixed = paneRange(title)) {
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

QList<QPair<QString, QRect>> LiveChart::labelRects() const {
    LabelRects rects;
    const State& s = *_state;
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    for (qsizetype i = 0; i < panes.size(); ++i) {
        const QCPAxisRect* pane = panes[i];
        const QCPAxis* values = pane->axis(QCPAxis::atLeft);
        addValueLabels(
            rects, *values,
            pane->left() - values->tickLengthOut() - values->tickLabelPadding() - values->offset());
        if (const QCPAxis* second = pane->axis(QCPAxis::atRight); second->tickLabels()) {
            addValueLabels(
                rects, *second,
                pane->right() + second->tickLengthOut() + second->tickLabelPadding() + 1);
        }
        for (const QCPItemText* title : s.rightTitleItems) {
            if (title->position->axisRect() == pane) {
                rects.append({title->text(), titleRect(*pane, *title, true)});
            }
        }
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

void LiveChart::setTimeAxisMode(TimeAxisMode mode) {
    if (mode == _state->timeTicker->mode()) {
        return;
    }
    _state->timeTicker->setMode(mode);
    _plot->axisRects().back()->axis(QCPAxis::atBottom)->setLabel(timeAxisTitleFor(mode));
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

QString LiveChart::timeAxisTitle() const {
    return _plot->axisRects().back()->axis(QCPAxis::atBottom)->label();
}

TimeAxisMode LiveChart::timeAxisMode() const {
    return _state->timeTicker->mode();
}

QStringList LiveChart::timeTickLabels() const {
    const QList<QCPAxisRect*> panes = _plot->axisRects();
    const QVector<QString> labels = panes.back()->axis(QCPAxis::atBottom)->tickVectorLabels();
    return QStringList(labels.begin(), labels.end());
}

QList<QCPAxisRect*> LiveChart::panes() const {
    return _plot->axisRects();
}

QStringList LiveChart::paneTitles() const {
    return _state->paneTitles;
}

QCPAxisRect* LiveChart::paneOf(const QString& key) const {
    const QCPGraph* graph = graphOf(key);
    return graph != nullptr ? graph->keyAxis()->axisRect() : nullptr;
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

std::optional<QCPRange> LiveChart::paneRange(const QString& title) const {
    const auto found = _state->fixedRanges.constFind(title);
    return found != _state->fixedRanges.constEnd() ? std::optional(*found) : std::nullopt;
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

QString LiveChart::rightAxisTitle(int pane) const {
    return _state->rightTitles.value(pane);
}

}  // namespace pravik::ui

// "Save chart…": what the chart shows, with a title and the legend, as a PNG, PDF or SVG file, or
// the readings of the shown stretch as CSV where the page gives an exporter.
namespace pravik::ui {

namespace {

constexpr int kExportMargin = 12;

struct ExportLayout {
    QSize size;
    int titleHeight = 0;
    std::vector<QRect> entries;  // one per legend entry, in order
    int plotTop = 0;
};

ExportLayout exportLayout(const QCustomPlot& plot, const QFont& title, const QFont& legend,
                          const std::vector<QString>& names) {
    ExportLayout layout;
    const int width = std::max(plot.width(), 480);
    layout.titleHeight = QFontMetrics(title).height() + 6;
    const QFontMetrics metrics(legend);
    int x = kExportMargin;
    int y = kExportMargin + layout.titleHeight;
    const int rowHeight = metrics.height() + 4;
    for (const QString& name : names) {
        const int w = chart::kLegendSwatch + chart::kLegendGap + metrics.horizontalAdvance(name);
        if (x > kExportMargin && x + w > width - kExportMargin) {
            x = kExportMargin;
            y += rowHeight;
        }
        layout.entries.emplace_back(x, y, w, rowHeight);
        x += w + 14;
    }
    layout.plotTop = (names.empty() ? y : y + rowHeight) + 4;
    layout.size = QSize(width, layout.plotTop + plot.height());
    return layout;
}

// The title, a legend of the shown series and the plot under them, laid out once and drawn on
// whichever device the file type needs.
class ExportPicture {
  public:
    ExportPicture(QCustomPlot& plot, const QFont& font, QString title,
                  const std::vector<chart::Series>& series)
        : _plot(plot), _title(std::move(title)), _titleFont(font), _legendFont(font) {
        _titleFont.setPixelSize(tokens::kFontCaption + 3);
        _titleFont.setBold(true);
        _legendFont.setPixelSize(tokens::kFontCaption);
        for (const chart::Series& each : series) {
            if (!each.graph->visible()) {
                continue;
            }
            const QString name = each.name.isEmpty() ? each.key : each.name;
            _names.push_back(each.unit.isEmpty() ? name
                                                 : name + QStringLiteral(" [%1]").arg(each.unit));
            _colours.push_back(each.graph->pen().color());
        }
        _layout = exportLayout(plot, _titleFont, _legendFont, _names);
    }

    [[nodiscard]] QSize size() const { return _layout.size; }
    [[nodiscard]] const QString& title() const { return _title; }

    void draw(QCPPainter& painter) const {
        // Hairlines would come out one device pixel thin at twice the resolution and on paper.
        painter.setMode(QCPPainter::pmNonCosmetic);
        painter.fillRect(QRect(QPoint(0, 0), _layout.size), chart::tokenColour(tokens::kSurface));
        painter.setPen(chart::tokenColour(tokens::kInkStrong));
        painter.setFont(_titleFont);
        painter.drawText(QRect(kExportMargin, kExportMargin,
                               _layout.size.width() - 2 * kExportMargin, _layout.titleHeight),
                         Qt::AlignLeft | Qt::AlignVCenter, _title);
        painter.setFont(_legendFont);
        for (std::size_t i = 0; i < _names.size(); ++i) {
            const QRect box = _layout.entries[i];
            const double middle = box.center().y();
            painter.setPen(QPen(_colours[i], 3, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(QPointF(box.left() + 2, middle),
                             QPointF(box.left() + chart::kLegendSwatch - 2, middle));
            painter.setPen(chart::tokenColour(tokens::kInkStrong));
            painter.drawText(box.adjusted(chart::kLegendSwatch + chart::kLegendGap, 0, 0, 0),
                             Qt::AlignLeft | Qt::AlignVCenter, _names[i]);
        }
        painter.translate(0, _layout.plotTop);
        _plot.toPainter(&painter, _plot.width(), _plot.height());
    }

    // As lines and text, not pixels: a PDF or SVG stays sharp at any size. False when the
    // device cannot be painted on.
    [[nodiscard]] bool drawVectorised(QPaintDevice& device) const {
        QCPPainter painter(&device);
        if (!painter.isActive()) {
            return false;
        }
        painter.setMode(QCPPainter::pmVectorized);
        painter.setMode(QCPPainter::pmNoCaching);
        draw(painter);
        return true;
    }

  private:
    QCustomPlot& _plot;
    QString _title;
    QFont _titleFont;
    QFont _legendFont;
    std::vector<QString> _names;
    std::vector<QColor> _colours;
    ExportLayout _layout;
};

// Each writer returns why it failed, or empty.
QString writePdf(const ExportPicture& picture, const QString& path) {
    const QString where = QDir::toNativeSeparators(path);
    if (!QFileInfo(QFileInfo(path).absolutePath()).isDir()) {
        return QStringLiteral("Could not save the chart as %1: the folder does not exist")
            .arg(where);
    }
    QPdfWriter writer(path);
    writer.setResolution(96);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setPageSize(QPageSize(QSizeF(picture.size()) * 72.0 / 96.0, QPageSize::Point));
    writer.setTitle(picture.title());
    if (!picture.drawVectorised(writer)) {
        return QStringLiteral("Could not save the chart as %1").arg(where);
    }
    return {};
}

#if PRAVIK_HAS_SVG
QString writeSvg(const ExportPicture& picture, const QString& path) {
    QSvgGenerator generator;
    generator.setFileName(path);
    generator.setSize(picture.size());
    generator.setViewBox(QRect(QPoint(0, 0), picture.size()));
    generator.setTitle(picture.title());
    if (!picture.drawVectorised(generator)) {
        return QStringLiteral("Could not save the chart as %1").arg(QDir::toNativeSeparators(path));
    }
    return {};
}
#endif

QString writePng(const ExportPicture& picture, const QString& path) {
    // Twice the screen's resolution, so the picture stays sharp in a report or on a slide.
    QImage image(picture.size() * 2, QImage::Format_ARGB32_Premultiplied);
    image.fill(chart::tokenColour(tokens::kSurface));
    {
        QCPPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2.0, 2.0);
        picture.draw(painter);
    }
    // Through QImageWriter rather than savePng() for a reason to show when writing fails.
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        return QStringLiteral("Could not save the chart as %1: %2")
            .arg(QDir::toNativeSeparators(path), writer.errorString());
    }
    return {};
}

}  // namespace

QString LiveChart::exportTitle() const {
    const State& s = *_state;
    const QCPRange range = _plot->xAxis->range();
    QString span =
        s.timeTicker->label(range.lower) + QStringLiteral(" – ") + s.timeTicker->label(range.upper);
    // The date and the times of day the stretch runs over, whatever the axis labels say.
    if (const auto origin = TimeSeriesReading::referenceTime()) {
        const auto at = [&](double seconds) {
            return QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(*origin) +
                                                  std::llround(seconds * 1000.0));
        };
        const QDateTime from = at(range.lower);
        const QDateTime to = at(range.upper);
        const QString day = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        span = from.toString(day) + QStringLiteral(" – ") +
               to.toString(from.date() == to.date() ? QStringLiteral("HH:mm:ss") : day);
    }
    return s.boardNames.isEmpty()
               ? span
               : s.boardNames.join(QStringLiteral(", ")) + QStringLiteral("  ·  ") + span;
}

QStringList LiveChart::exportFilters() {
    QStringList filters{QStringLiteral("PNG image (*.png)"),
                        QStringLiteral("PDF document (*.pdf)")};
#if PRAVIK_HAS_SVG
    filters.append(QStringLiteral("SVG drawing (*.svg)"));
#endif
    return filters;
}

QString LiveChart::defaultExportPath(const QDateTime& now) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    QDir().mkpath(folder);
    return QDir(folder).filePath(
        QStringLiteral("chart %1.png").arg(now.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss"))));
}

bool LiveChart::saveImage(const QString& path, QString* error) {
    const auto fail = [error](const QString& why) {
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    const auto done = [&fail](const QString& why) { return why.isEmpty() || fail(why); };
    if (isShowingMessage()) {
        return fail(QStringLiteral("There is no chart to save."));
    }
    const ExportPicture picture(*_plot, font(), exportTitle(), _state->series);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("pdf")) {
        return done(writePdf(picture, path));
    }
#if PRAVIK_HAS_SVG
    if (suffix == QLatin1String("svg")) {
        return done(writeSvg(picture, path));
    }
#endif
    if (suffix != QLatin1String("png")) {
        return fail(
            QStringLiteral("Could not save the chart as %1: choose a name ending in %2")
                .arg(QDir::toNativeSeparators(path), exportFilters().join(QStringLiteral(", "))));
    }
    return done(writePng(picture, path));
}

bool LiveChart::saveTo(const QString& path, QString* error) {
    if (QFileInfo(path).suffix().compare(QStringLiteral("csv"), Qt::CaseInsensitive) == 0) {
        if (!_state->csv) {
            if (error != nullptr) {
                *error = QStringLiteral("This chart has no readings to write as CSV.");
            }
            return false;
        }
        const QCPRange range = _plot->xAxis->range();
        const QString why = _state->csv(range.lower, range.upper, path);
        if (error != nullptr) {
            *error = why;
        }
        return why.isEmpty();
    }
    return saveImage(path, error);
}

void LiveChart::saveWithDialog() {
    QString filter;
    QStringList filters = exportFilters();
    if (_state->csv) {
        // The readings of the stretch shown, from the recording, with their times.
        filters.append(QStringLiteral("CSV readings (*.csv)"));
    }
    QString path = QFileDialog::getSaveFileName(this, chart::kSaveText,
                                                defaultExportPath(QDateTime::currentDateTime()),
                                                filters.join(QStringLiteral(";;")), &filter);
    if (path.isEmpty()) {
        return;
    }
    if (QFileInfo(path).suffix().isEmpty()) {
        const auto star = filter.indexOf(QStringLiteral("*."));
        path += filter.mid(star + 1, filter.indexOf(QLatin1Char(')')) - star - 1);
    }
    QString error;
    if (!saveTo(path, &error)) {
        QMessageBox::warning(this, chart::kSaveText, error);
    }
}

}  // namespace pravik::ui
