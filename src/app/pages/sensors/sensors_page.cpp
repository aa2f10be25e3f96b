/*
 * Builds the sensors page, a chart above a list of boards, and keeps both in step with the device
 * model. Model, alarm and chart signals don't touch the widgets; they schedule refresh(), which
 * rebuilds the board list if its structure changed and then updates chart, toolbar, sensors and
 * chips in that order. Series colours and hidden lines live in _memory, which can belong to the
 * caller and so outlast the page. The lookup methods find a row's widgets in _rows by port and
 * sensor, and return null when there is no such row.
 */
#include "pages/sensors/sensors_page.h"

#include "widgets/elided_label.h"
#include "widgets/named_label.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/sensors/recording_range_reader.h"
#include "pages/sensors/sensor_controls.h"
#include "platform/preferences.h"
#include "widgets/flow_layout.h"
#include "widgets/live_chart.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

namespace {

// Together with kListHeight this is the starting split, used only when no saved splitter state can
// be restored.
constexpr int kChartHeight = 300;     // the chart's share of a new page
constexpr int kChartMinHeight = 160;  // a pane, the time axis and the legend still read
constexpr int kListHeight = 240;
constexpr int kListMinHeight = 96;

}  // namespace

// Without a memory from the services the page makes its own, which is lost with it. _memory may
// refer to what _ownMemory holds, so _ownMemory has to be declared first in the class: members are
// initialised in declaration order.
SensorsPage::SensorsPage(DeviceModel& model, const PageServices& services, QWidget* parent)
    : QWidget(parent),
      _model(model),
      _alarms(services.alarms),
      _ownMemory(services.sensorsMemory == nullptr ? std::make_unique<SensorsPageMemory>()
                                                   : nullptr),
      _memory(services.sensorsMemory != nullptr ? *services.sensorsMemory : *_ownMemory) {
    setObjectName(QStringLiteral("sensorsPage"));
    setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    buildToolbar(column);

    _splitter = new QSplitter(Qt::Vertical, this);
    _splitter->setObjectName(QStringLiteral("sensorsSplitter"));
    // Neither half can be dragged shut, so the minimum heights of the chart card and the list
    // hold.
    _splitter->setChildrenCollapsible(false);
    _splitter->setHandleWidth(12);
    _splitter->addWidget(buildChartCard());
    _splitter->addWidget(buildBoardList());
    _splitter->setStretchFactor(0, 1);
    _splitter->setStretchFactor(1, 1);
    // restoreState() returns false for data it can't use, and the default sizes then apply just as
    // on a first start.
    if (const QByteArray& state = _model.preferences().sensorsSplitterState();
        state.isEmpty() || !_splitter->restoreState(state)) {
        _splitter->setSizes({kChartHeight, kListHeight});
    }
    // Saved when a handle is moved, so the default sizes above aren't written to the preferences
    // by themselves.
    connect(_splitter, &QSplitter::splitterMoved, this,
            [this] { _model.preferences().setSensorsSplitterState(_splitter->saveState()); });
    column->addWidget(_splitter, 1);

    // Created after the chart and the list because refresh() works on their widgets. Signals the
    // chart sends before this point find _refresh null and are ignored.
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // Only this signal marks the structure dirty. The far more frequent changed() leaves the flag
    // alone, so ordinary readings skip the structure check.
    connect(&_model, &DeviceModel::boardsChanged, this, [this] {
        _structureDirty = true;
        _refresh->schedule();
    });
    // Every reading, setting and logging change: the values, marks and chart follow at the
    // refresh's pace, never per reading.
    connect(&_model, &DeviceModel::changed, _refresh, &RefreshScheduler::schedule);
    // The alarm service is optional; without one there are no limit changes to follow.
    if (alarm::AlarmService* alarms = _alarms) {
        connect(alarms, &alarm::AlarmService::limitsChanged, _refresh, &RefreshScheduler::schedule);
    }
    setRecording(services.recording);

    // Called directly rather than scheduled, so the page already has its content when it is first
    // shown.
    refresh();
    // After the first frame, so the field shows the default path once the page is on screen.
    QTimer::singleShot(0, this, [this] {
        // The timer is tied to the page, so this doesn't run if the page is destroyed before it
        // fires.
        _model.csvLogger().initializeDefaultFilePath();
        refreshToolbar();
    });
    playPageEntranceOnFirstShow(this);
}

// The chart is a child widget, deleted by the QWidget base only after the page's own members are
// gone, _rangeReader among them. Without the detach it would outlive the reader it points to.
SensorsPage::~SensorsPage() {
    // The chart's worker may be reading through a reader that goes with the page.
    _chart->setRangeReader(nullptr);
}

QWidget* SensorsPage::buildChartCard() {
    auto* chartCard = new QFrame(_splitter);
    chartCard->setObjectName(QStringLiteral("chartCard"));
    chartCard->setAttribute(Qt::WA_StyledBackground);
    chartCard->setMinimumHeight(kChartMinHeight);
    auto* chartColumn = new QVBoxLayout(chartCard);
    chartColumn->setContentsMargins(8, 8, 8, 8);
    _chart = new LiveChart(chartCard);
    // Looks the list up anew for each request instead of keeping a pointer to it: the key gives a
    // port and a series, the port gives the board, the board its readings. An unknown key or a
    // board that has gone gives null.
    _rangeReader =
        std::make_unique<ReadingListRangeReader>([this](const QString& key) -> const ReadingList* {
            const auto found = _chartSources.constFind(key);
            const Board* board =
                found != _chartSources.constEnd() ? _model.find(found->first) : nullptr;
            return board != nullptr ? board->readings(found->second) : nullptr;
        });
    // The chart gets a plain pointer; the page keeps ownership.
    _chart->setRangeReader(_rangeReader.get());
    chartColumn->addWidget(_chart);
    // Restores the lines hidden earlier. This comes before seriesHiddenChanged is connected, whose
    // handler would otherwise change the set while it is being iterated.
    for (const QString& key : std::as_const(_memory.hidden)) {
        _chart->setSeriesHidden(key, true);
    }
    connect(_chart, &LiveChart::arrangementChanged, this, [this] {
        if (_refresh != nullptr) {
            _refresh->schedule();
        }
    });
    connect(_chart, &LiveChart::seriesHiddenChanged, this, [this](const QString& key, bool hidden) {
        if (hidden) {
            _memory.hidden.insert(key);
        } else {
            _memory.hidden.remove(key);
        }
        // A sensor's chart button shows whether its line is hidden.
        if (_refresh != nullptr) {
            _refresh->schedule();
        }
    });
    return chartCard;
}

QWidget* SensorsPage::buildBoardList() {
    auto* list = new QWidget(_splitter);
    list->setObjectName(QStringLiteral("sensorsList"));
    list->setMinimumHeight(kListMinHeight);
    auto* listColumn = new QVBoxLayout(list);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(12);

    _chipRow = new QWidget(list);
    _chipRow->setObjectName(QStringLiteral("typeChips"));
    _chipFlow = new FlowLayout(_chipRow, 8, 8);
    _chipFlow->setContentsMargins(0, 0, 0, 0);
    // Beside the chips rather than in the logging toolbar, which has no room to spare at the
    // window's smallest.
    auto* chipLine = new QHBoxLayout;
    chipLine->setContentsMargins(0, 0, 0, 0);
    chipLine->setSpacing(8);
    // The stretch gives the chips all the width the export button leaves, and they wrap within it.
    // The button is aligned to the top, so it stays beside the first row of chips when there are
    // several.
    chipLine->addWidget(_chipRow, 1);
    _export = new QPushButton(QStringLiteral("Export range…"), list);
    _export->setObjectName(QStringLiteral("toolbarButton"));
    _export->setToolTip(QStringLiteral("Every recorded reading of a time range as CSV"));
    _export->hide();
    connect(_export, &QPushButton::clicked, this, &SensorsPage::exportRange);
    chipLine->addWidget(_export, 0, Qt::AlignTop);
    listColumn->addLayout(chipLine);

    _scroll = new QScrollArea(list);
    _scroll->setObjectName(QStringLiteral("sensorBoardScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("sensorBoardContent"));
    auto* contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(12);
    _noDevices = namedLabel(QString::fromUtf8(kNoDevicesConnected),
                            QStringLiteral("sensorsNoDevices"), content);
    _noDevices->setAlignment(Qt::AlignCenter);
    // Sits next to _boardList rather than inside it, so the message isn't among the list's
    // children; boardListTexts() has to ask for it separately.
    contentColumn->addWidget(_noDevices);
    _boardList = new QWidget(content);
    _boardLayout = new QVBoxLayout(_boardList);
    _boardLayout->setContentsMargins(0, 0, 0, 0);
    _boardLayout->setSpacing(12);
    contentColumn->addWidget(_boardList);
    // Takes up the spare height, so a short list stays at the top instead of spreading over the
    // viewport.
    contentColumn->addStretch(1);
    _scroll->setWidget(content);
    listColumn->addWidget(_scroll, 1);
    return list;
}

// Gives a series its colour the first time it is asked for and the same one from then on. The
// order of first calls therefore decides who gets which colour, and refresh() relies on that.
QColor SensorsPage::colorFor(const QString& seriesKey) {
    if (const auto it = _memory.colours.constFind(seriesKey); it != _memory.colours.cend()) {
        return *it;
    }
    // Wraps round when the palette is used up: with 8 colours the ninth series gets the first one
    // again. The counter only goes up, so a colour isn't handed back when its series disappears.
    const QColor color =
        QColor::fromRgba(kPalette[static_cast<std::size_t>(_memory.nextColour) % kPalette.size()]);
    ++_memory.nextColour;
    _memory.colours.insert(seriesKey, color);
    return color;
}

// Runs in the caller's stack, without waiting for the scheduler.
void SensorsPage::refreshNow() {
    refresh();
}

// Counts the scheduler's runs; direct calls of refresh(), as in refreshNow() and the constructor,
// don't pass through it.
int SensorsPage::refreshCount() const {
    return _refresh->runs();
}

void SensorsPage::refresh() {
    if (_structureDirty) {
        _structureDirty = false;
        const QString structure = structureSignature();
        // A boardsChanged signal may leave the list's structure as it was. Comparing signatures
        // then keeps the existing rows instead of building them again.
        if (structure != _structure) {
            _structure = structure;
            rebuildBoards();
        }
    }
    // The chart asks for colours first, so drawn series take the palette in chart order.
    refreshChart();
    refreshToolbar();
    refreshSensors();
    refreshChips();
}

// Needs the port as well as the identifier, since two boards can have sections of the same name.
SectionShell* SensorsPage::section(const QString& port, const QString& sectionId) const {
    for (const auto& [owner, shell] : _sections) {
        if (owner == port && shell->identifier() == sectionId) {
            return shell;
        }
    }
    return nullptr;
}

// The pointer leads into _rows, so use it at once and don't keep it across a refresh, which may
// rebuild the rows.
const SensorsPage::SeriesRow* SensorsPage::rowOf(const QString& port, const QString& location,
                                                 const QString& sensor) const {
    for (const SeriesRow& row : _rows) {
        if (row.board.port() == port && row.info.locationCode == location &&
            row.info.sensorName == sensor) {
            return &row;
        }
    }
    return nullptr;
}

SeriesCheck* SensorsPage::v2Sensor(const QString& port, const QString& sensor) const {
    // These sensors have no location, so their rows are found with an empty location code.
    const SeriesRow* row = rowOf(port, QString(), sensor);
    return row != nullptr ? row->check : nullptr;
}

SeriesCheck* SensorsPage::gen3Sensor(const QString& port, const QString& prefix,
                                     const QString& sensor) const {
    const SeriesRow* row = rowOf(port, prefix, sensor);
    return row != nullptr ? row->check : nullptr;
}

ChartButton* SensorsPage::chartButton(const QString& port, const QString& prefix,
                                      const QString& sensor) const {
    const SeriesRow* row = rowOf(port, prefix, sensor);
    return row != nullptr ? row->chart : nullptr;
}

// Compares the series key instead of location and sensor name, so it doesn't go through rowOf().
LimitButton* SensorsPage::limitButton(const QString& port, const SeriesKey& series) const {
    for (const SeriesRow& row : _rows) {
        if (row.board.port() == port && row.series == series) {
            return row.limit;
        }
    }
    return nullptr;
}

QStringList SensorsPage::boardListTexts() const {
    QStringList texts;
    // Asks whether the label would show if the page did, so the result is the same before the page
    // is on screen.
    if (_noDevices->isVisibleTo(this)) {
        texts << _noDevices->text();
    }
    const auto labels = _boardList->findChildren<QLabel*>();
    const auto checks = _boardList->findChildren<SeriesCheck*>();
    // Top to bottom as laid out: sort by position in the list.
    std::vector<std::pair<int, QString>> lines;
    // Packs the position into one number with y first: (200, 30) gives 300200 and (0, 31) gives
    // 310000, so a higher line comes first and x decides within a line. This holds while x stays
    // below 10000. Widgets hidden within the list are left out.
    auto add = [&](const QWidget* w, const QString& text) {
        if (w->isVisibleTo(_boardList)) {
            lines.emplace_back(w->mapTo(_boardList, QPoint(0, 0)).y() * 10000 +
                                   w->mapTo(_boardList, QPoint(0, 0)).x(),
                               text);
        }
    };
    for (const QLabel* l : labels) {
        if (l->objectName() != QLatin1String("sectionIndicator")) {
            // Whole, as the tooltip has it: how much of a name fits depends on the width.
            const auto* elided = qobject_cast<const ElidedLabel*>(l);
            add(l, elided != nullptr ? elided->fullText() : l->text());
        }
    }
    for (const SeriesCheck* c : checks) {
        // A ticked "Flow" reads "Flow [x]"; the live value and the caption are not included.
        add(c, c->text() + (c->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")));
    }
    // Stable, so of two widgets at the same position the label stays ahead of the checkbox, in the
    // order they were added.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, text] : lines) {
        texts << text;
    }
    return texts;
}

}  // namespace pravik::ui
