/*
 * Builds the chart widget and runs its refresh, its time range, its pane menu and the switch
 * between live and paused. Two stacked pages share the widget: showMessage() brings up the text,
 * setSeries() the plot. setSeries() is the regular path for data: it arranges panes, syncs graphs
 * and legend, follows the newest data unless paused, and queues a replot. Choosing a range or
 * turning the wheel pauses first, so that the next refresh does not move the view. Going live
 * again drops what was kept for the paused view. The methods work on one shared State, which the
 * constructor fills before connecting signals.
 */
#include "widgets/live_chart.h"

#include <QDateTimeEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "theme.h"
#include "widgets/chart_drawing.h"
#include "widgets/live_chart_parts.h"

namespace pravik::ui {

namespace {

// Used both as the plot's row spacing and in the minimum height set by setSeries(); the two must
// agree for the panes to keep their least height.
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
        // Range and decimals go before the value, because a spin box clamps and rounds what it is
        // given to its current limits. With Qt's defaults, 250 would turn into 99.99.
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
    // Cancelling and an empty or reversed range give the same answer, so 5 to 5 leaves the pane as
    // it was.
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
    // Lets the plot fill the viewport but not shrink below its minimum height. That minimum, set
    // in setSeries(), is what makes the area scroll.
    s.scroll->setWidgetResizable(true);
    s.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created without a parent; setWidget() below passes ownership to the scroll area. It has to
    // exist before buildPlot() and the connections further down use it.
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
    // The pin is cleared separately because setPaused(false) returns at once when the chart is
    // already live.
    connect(_plot, &QCustomPlot::mouseDoubleClick, this, [this] {
        _state->pinned.reset();
        setPaused(false);
    });
    // The wheel looks back: it stops following before the axis zooms.
    connect(_plot, &QCustomPlot::mouseWheel, this, [this] { setPaused(true); });
    // Changes made before a replot show in that same frame. The cursor waits until after it, when
    // the axes have the ranges and positions just drawn.
    connect(_plot, &QCustomPlot::beforeReplot, this, &LiveChart::smoothSparseLines);
    connect(_plot, &QCustomPlot::beforeReplot, this, &LiveChart::groupMarkers);
    connect(_plot, &QCustomPlot::afterReplot, this, &LiveChart::showCursor);
}

// Defined here, where State is a complete type; the unique_ptr in the header could not delete it
// otherwise.
LiveChart::~LiveChart() = default;

QWidget* LiveChart::buildBar(QWidget* page) {
    State& s = *_state;
    auto* bar = new QWidget(page);
    bar->setObjectName(QStringLiteral("chartBar"));
    auto* barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(0, 0, 0, 0);
    barLayout->addWidget(buildLegend(bar), 1, Qt::AlignTop);
    // The width set below is the longer text plus the button's own padding, found as the size hint
    // less the present text. With a hint of 60, "Pause" at 36 and "Back to live" at 72 pixels,
    // that is 72 + 60 - 36 = 96. The button must therefore still carry kPauseText when it is
    // measured.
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
    // Checked before the signal is connected, so building the bar does not run setMarkersShown().
    s.markersButton->setChecked(true);
    s.markersButton->hide();
    connect(s.markersButton, &QPushButton::toggled, this, &LiveChart::setMarkersShown);
    barLayout->addWidget(s.markersButton, 0, Qt::AlignTop);
    s.saveButton = new QPushButton(chart::kSaveText, bar);
    s.saveButton->setObjectName(QStringLiteral("chartSaveButton"));
    barLayout->addWidget(s.saveButton, 0, Qt::AlignTop);
    return bar;
}

// Built once and owned by the chart. paneMenu() hangs it into a temporary menu, which does not
// take ownership, so it can be reused for the next right-click.
QMenu* LiveChart::buildRangeMenu() {
    auto* menu = new QMenu(kRangeText, this);
    const std::pair<const char*, RangeChoice> choices[] = {
        {"Last 1 min", RangeChoice::lastMinute},
        {"Last 10 min", RangeChoice::last10Minutes},
        {"Last 1 h", RangeChoice::lastHour},
        {"The whole run", RangeChoice::wholeRun}};
    for (const auto& [text, choice] : choices) {
        // The lambda copies its choice, since the array is gone by the time an action is
        // triggered.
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
    // Starts with one untitled pane, so the plot has something to show before the first
    // setSeries().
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
    // Without tracking, move events would arrive only while a button is held, and the cursor could
    // not follow the pointer.
    _plot->setMouseTracking(true);
    _plot->setFocusPolicy(Qt::ClickFocus);  // so Escape reaches a pinned cursor
    _plot->installEventFilter(this);
    // Makes Qt emit a signal with the position in the plot's coordinates, which paneMenu() uses to
    // find the pane.
    _plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(_plot, &QWidget::customContextMenuRequested, this, &LiveChart::paneMenu);
}

// The cursor's line and tooltip are hidden along with the plot, so no old reading stays up beside
// the message.
void LiveChart::showMessage(const QString& text) {
    _state->message->setText(text);
    _state->stack->setCurrentWidget(_state->message);
    _state->tooltip->hide();
    _state->cursorLine->hide();
}

void LiveChart::setSeries(std::span<const ChartSeries> wanted) {
    State& s = *_state;
    s.stack->setCurrentWidget(s.chartPage);
    // Panes come first: syncSeries() is handed the pane and right-axis titles and needs them to
    // match this set of series.
    arrangePanes(wanted);
    chart::syncSeries(*_plot, s.series, wanted, s.paneTitles, s.rightTitles, s.hidden, _paused);
    syncLegend(wanted);
    // Every pane keeps its least height; the area scrolls when they do not fit. Set once the
    // graphs are on their panes again: the resize replots at once.
    const auto count = static_cast<int>(_plot->axisRects().size());
    // Three panes need 3 * 60 + 2 * 6 = 192 pixels, plus two text lines and 8 pixels.
    _plot->setMinimumHeight(count * kMinPaneHeight + (count - 1) * kPaneGap +
                            2 * QFontMetrics(_plot->font()).height() + 8);

    if (!_paused) {
        followData();
    }
    // Queued replots asked for in the same pass of the event loop are merged into one, which keeps
    // frequent refreshes cheap.
    _plot->replot(QCustomPlot::rpQueuedReplot);
}

bool LiveChart::isShowingMessage() const {
    return _state->stack->currentWidget() == _state->message;
}

QStringList LiveChart::seriesKeys() const {
    QStringList keys;
    for (const chart::Series& series : _state->series) {
        keys.append(series.key);
    }
    return keys;
}

void LiveChart::setCsvExporter(CsvExporter exporter) {
    _state->csv = std::move(exporter);
}

void LiveChart::setBoardNames(const QStringList& names) {
    _state->boardNames = names;
}

// The key is remembered even when no current series has it. Hiding changes visibility and scaling
// but leaves the readings alone.
void LiveChart::setSeriesHidden(const QString& key, bool hidden) {
    State& s = *_state;
    // Returns when nothing would change. The set is updated before the legend entry is checked
    // below, so a call coming back with the same key and state ends here.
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
            // A series may lack a graph, a past line or a target, so each is tested; its limit
            // lines follow the same visibility.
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
    // Hidden series do not count towards the value range, so it has to be worked out again. A
    // paused chart must not jump to the newest data and therefore goes to scaleValues() alone.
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

QCPRange LiveChart::timeRange() const {
    return _plot->xAxis->range();
}

void LiveChart::showTimeRange(const QCPRange& range) {
    // Pausing comes first; a live chart would move away from this range at the next setSeries().
    setPaused(true);
    _plot->xAxis->setRange(range);
}

// Windows end at the newest time known. With held data from 100 to 4000 s and a reader span of 0
// to 3990 s, the last 10 minutes are 3400 to 4000 and the whole run is 0 to 4000.
void LiveChart::showRangeChoice(RangeChoice choice) {
    State& s = *_state;
    // The bounds start inside out, so they stay that way when neither a series nor the reader
    // offers a time, and the check below returns without pausing.
    const auto infinity = std::numeric_limits<double>::infinity();
    double left = infinity;
    double right = -infinity;
    for (const chart::Series& series : s.series) {
        // Points are sorted by time, so the first and last give the extremes; an empty container
        // has neither and is skipped.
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
            // Only this choice depends on the oldest time. The others may ask for time before the
            // start: a run from 0 to 20 s shown as the last minute asks for -40 to 20.
            length = right - left;
            break;
    }
    showTimeRange(chart::spanOf(right - length, right));
}

// The axis counts seconds from a reference time while the dialog shows dates, so without that
// reference there is nothing to convert and no dialog opens.
void LiveChart::pickRange() {
    const auto origin = TimeSeriesReading::referenceTime();
    if (!origin) {
        return;
    }
    // Rounds to whole milliseconds: 12.3456 s becomes 12346 ms after the origin.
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
    // Cancelling, or an end that is not after the start, changes nothing; a live chart stays live.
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
    // The pane's place among the axis rects is also its index in both title lists, so these must
    // be kept in the same order.
    const auto index = _plot->axisRects().indexOf(pane);
    const QString title = _state->paneTitles.value(index);
    QMenu menu(this);
    QAction* autoscale = menu.addAction(QStringLiteral("Autoscale"));
    autoscale->setCheckable(true);
    autoscale->setChecked(!ChartDrawing(*this).paneRange(title));
    QAction* fixed = menu.addAction(QStringLiteral("Fixed range…"));
    // Two units in one pane, the second on the right axis: the pane below joins this one.
    const QString right = _state->rightTitles.value(index);
    // value() gives an empty string past the end, so the last pane is not offered a neighbour to
    // share with.
    const QString below = _state->paneTitles.value(index + 1);
    QAction* share = nullptr;
    // A pane already using its right axis offers only to split again. Otherwise sharing needs a
    // title on both panes and a free right axis on the one below.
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
    // Returns null when the menu is dismissed, which matches neither action below. The sharing and
    // range entries act through their own connections.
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
    // A compact chart still shows the button while paused, because it is the visible way back to
    // live.
    _state->pauseButton->setVisible(!compact || _paused);
}

void LiveChart::setPaused(bool paused) {
    // Repeated calls end here, so pausedChanged is sent only for a real change and the wheel can
    // call this on each turn.
    if (_paused == paused) {
        return;
    }
    _paused = paused;
    _state->pauseButton->setText(paused ? kLiveText : kPauseText);
    _state->pauseButton->setVisible(!_state->compact || paused);
    if (!paused) {
        // What was kept only for the paused view goes; the live window is what the store holds.
        for (chart::Series& series : _state->series) {
            // front counts the points at the head that only the paused view kept: with 500 points
            // and a front of 40, the newest 460 remain. It is reset at once so they are not
            // removed twice.
            series.data->removeFirst(series.front);
            series.front = 0;
            // Infinity stands for no stretch read back, in step with the past data cleared below.
            series.readFrom = std::numeric_limits<double>::infinity();
            series.pastData->clear();
        }
        // With asked at 7, both become 8, so questions numbered up to 7 lie below the floor.
        _state->floor = ++_state->asked;
        // Runs after the trimming, so the axes are fitted to the live data alone.
        followData();
        _plot->replot(QCustomPlot::rpQueuedReplot);
    }
    // Sent last, so a slot sees the new state, button text and data already in place.
    emit pausedChanged(paused);
}

void LiveChart::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // How many legend entries fit depends on the width, so the legend is fitted again after each
    // resize.
    fitLegend();
}

}  // namespace pravik::ui
