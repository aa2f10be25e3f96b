#include "pages/sensors/sensors_page.h"

#include "widgets/elided_label.h"
#include "widgets/field_unit.h"
#include "widgets/named_label.h"
#include "widgets/place_caption.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "alarm/alarm_service.h"
#include "alarms/alarm_texts.h"
#include "alarms/limit_editor.h"
#include "board/board.h"
#include "board/board_series.h"
#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "pages/page_registry.h"
#include "pages/sensors/export_range_dialog.h"
#include "pages/sensors/recording_range_reader.h"
#include "pages/sensors/sensor_controls.h"
#include "platform/preferences.h"
#include "record/export_csv.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "widgets/flow_layout.h"
#include "widgets/live_chart.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"

namespace pravik::ui {

namespace {

// A sensor type's chip. Chosen, it is drawn bold; its width has room for that from the start, so
// choosing it neither cuts its text nor moves the chips after it.
class TypeChip : public QPushButton {
  public:
    TypeChip(const QString& text, QWidget* parent) : QPushButton(text, parent) {}
    [[nodiscard]] QSize sizeHint() const override {
        QFont bold = font();
        bold.setBold(true);
        const int extra =
            QFontMetrics(bold).horizontalAdvance(text()) - fontMetrics().horizontalAdvance(text());
        return QPushButton::sizeHint() + QSize(std::max(0, extra), 0);
    }
    [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }
};

const QString kGen2SectionId = QStringLiteral("v2sensors");
const QString kBaseSectionId = QStringLiteral("base");
const QString kBaseLabel = QStringLiteral("Cirrex Base");

constexpr int kChannelLabelWidth = 96;
constexpr int kChartHeight = 300;     // the chart's share of a new page
constexpr int kChartMinHeight = 160;  // a pane, the time axis and the legend still read
constexpr int kListHeight = 240;
constexpr int kListMinHeight = 96;
constexpr int kToolbarFieldMinWidth = 80;

QString expansionKey(const QString& port, const QString& sectionId) {
    return port + QLatin1Char(':') + sectionId;
}

// The chart's name of a series, which its colour is remembered by.
QString chartKey(const QString& port, const SeriesInfo& series) {
    return port + QLatin1Char('|') + series.locationCode + QLatin1Char('|') + series.sensorName;
}

// A series with a unit shares the axis of that unit; one without gets an axis of its own kind,
// as unitless readings of different sensors have nothing in common.
ChartSeries chartSeries(const QString& key, const ReadingList* list, const QString& name,
                        const SeriesInfo& info) {
    ChartSeries series;
    series.key = key;
    series.readings = list;
    series.name = name;
    series.unit = info.unit;
    series.axis = info.unit.isEmpty() ? info.label : info.unit;
    return series;
}

// The board's name in its card: the user's name, else its type, else the port.
QString cardName(const QString& port, const DeviceInfo* info) {
    if (info != nullptr && !info->customName.isEmpty()) {
        return info->customName;
    }
    if (info != nullptr && !info->deviceType.isEmpty()) {
        return info->deviceType;
    }
    return port;
}

const ComponentsOverview* inventoryOf(const DeviceInfo* info) {
    return info != nullptr && info->isGen3() && info->componentsOverview
               ? &*info->componentsOverview
               : nullptr;
}

// The page's name of a board in the legend: its card name, with the port when another board goes
// by the same name.
QString legendBoardName(const DeviceModel& model, const QString& port) {
    const QString name = cardName(port, model.deviceInfoFor(port));
    for (const QString& other : model.identifiedPorts()) {
        if (other != port && cardName(other, model.deviceInfoFor(other)) == name) {
            return name + QStringLiteral(" (") + port + QLatin1Char(')');
        }
    }
    return name;
}

// What the chart draws: every charted series with readings, board by board.
std::vector<ChartSeries> chartedSeries(const DeviceModel& model) {
    std::vector<ChartSeries> drawn;
    for (const Board* board : model.boards()) {
        const QString& port = board->port();
        for (const auto& [series, list] : board->readings()) {
            if (list.empty() || !seriesCharted(*board, series)) {
                continue;
            }
            const SeriesInfo info = seriesInfo(series);
            drawn.push_back(chartSeries(chartKey(port, info), &list,
                                        info.shownName(legendBoardName(model, port)), info));
        }
    }
    return drawn;
}

// A limit set on a drawn series shows as its bounds.
void showLimits(std::vector<ChartSeries>& drawn, const DeviceModel& model,
                const alarm::AlarmService& alarms) {
    for (const Board* board : model.boards()) {
        for (const auto& [key, limit] : alarms.limits()) {
            if (key.board != alarm::AlarmService::boardKeyOf(*board)) {
                continue;
            }
            const QString chart = chartKey(board->port(), seriesInfo(key.series));
            for (ChartSeries& series : drawn) {
                if (series.key == chart) {
                    series.lower = limit.lower;
                    series.upper = limit.upper;
                }
            }
        }
    }
}

}  // namespace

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
    _splitter->setChildrenCollapsible(false);
    _splitter->setHandleWidth(12);
    _splitter->addWidget(buildChartCard());
    _splitter->addWidget(buildBoardList());
    _splitter->setStretchFactor(0, 1);
    _splitter->setStretchFactor(1, 1);
    if (const QByteArray& state = _model.preferences().sensorsSplitterState();
        state.isEmpty() || !_splitter->restoreState(state)) {
        _splitter->setSizes({kChartHeight, kListHeight});
    }
    connect(_splitter, &QSplitter::splitterMoved, this,
            [this] { _model.preferences().setSensorsSplitterState(_splitter->saveState()); });
    column->addWidget(_splitter, 1);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::boardsChanged, this, [this] {
        _structureDirty = true;
        _refresh->schedule();
    });
    // Every reading, setting and logging change: the values, marks and chart follow at the
    // refresh's pace, never per reading.
    connect(&_model, &DeviceModel::changed, _refresh, &RefreshScheduler::schedule);
    if (alarm::AlarmService* alarms = _alarms) {
        connect(alarms, &alarm::AlarmService::limitsChanged, _refresh, &RefreshScheduler::schedule);
    }
    setRecording(services.recording);

    refresh();
    // After the first frame, so the field shows the default path once the page is on screen.
    QTimer::singleShot(0, this, [this] {
        _model.csvLogger().initializeDefaultFilePath();
        refreshToolbar();
    });
    playPageEntranceOnFirstShow(this);
}

QWidget* SensorsPage::buildChartCard() {
    auto* chartCard = new QFrame(_splitter);
    chartCard->setObjectName(QStringLiteral("chartCard"));
    chartCard->setAttribute(Qt::WA_StyledBackground);
    chartCard->setMinimumHeight(kChartMinHeight);
    auto* chartColumn = new QVBoxLayout(chartCard);
    chartColumn->setContentsMargins(8, 8, 8, 8);
    _chart = new LiveChart(chartCard);
    _rangeReader =
        std::make_unique<ReadingListRangeReader>([this](const QString& key) -> const ReadingList* {
            const auto found = _chartSources.constFind(key);
            const Board* board =
                found != _chartSources.constEnd() ? _model.find(found->first) : nullptr;
            return board != nullptr ? board->readings(found->second) : nullptr;
        });
    _chart->setRangeReader(_rangeReader.get());
    chartColumn->addWidget(_chart);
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
    contentColumn->addWidget(_noDevices);
    _boardList = new QWidget(content);
    _boardLayout = new QVBoxLayout(_boardList);
    _boardLayout->setContentsMargins(0, 0, 0, 0);
    _boardLayout->setSpacing(12);
    contentColumn->addWidget(_boardList);
    contentColumn->addStretch(1);
    _scroll->setWidget(content);
    listColumn->addWidget(_scroll, 1);
    return list;
}

SensorsPage::~SensorsPage() {
    // The chart's worker may be reading through a reader that goes with the page.
    _chart->setRangeReader(nullptr);
}

void SensorsPage::buildToolbar(QVBoxLayout* column) {
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("loggingToolbar"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(12, 8, 12, 8);
    row->setSpacing(10);

    auto* left = new QHBoxLayout;
    left->setSpacing(10);
    _folder = new QPushButton(QStringLiteral("Open File Explorer"), bar);
    _folder->setObjectName(QStringLiteral("toolbarButton"));
    connect(_folder, &QPushButton::clicked, this, &SensorsPage::selectPath);
    left->addWidget(_folder);

    _filePath = new QLineEdit(bar);
    _filePath->setObjectName(QStringLiteral("filePathField"));
    _filePath->setPlaceholderText(QStringLiteral("File Path"));
    _filePath->setToolTip(QStringLiteral("File Path"));
    _filePath->setMinimumWidth(kToolbarFieldMinWidth);
    connect(_filePath, &QLineEdit::textEdited, this,
            [this](const QString& text) { _model.csvLogger().setFilePath(text); });
    left->addWidget(_filePath, 1);

    addSampleRateField(bar, left);
    row->addLayout(left, 3);

    auto* right = new QHBoxLayout;
    right->setSpacing(10);
    _start = new QPushButton(QStringLiteral("Start Logging"), bar);
    _start->setObjectName(QStringLiteral("toolbarButton"));
    connect(_start, &QPushButton::clicked, this, &SensorsPage::startLogging);
    right->addWidget(_start, 1);
    _stop = new QPushButton(QStringLiteral("Stop"), bar);
    _stop->setObjectName(QStringLiteral("toolbarButton"));
    connect(_stop, &QPushButton::clicked, this, [this] { _model.csvLogger().stop(); });
    right->addWidget(_stop, 1);
    row->addLayout(right, 1);

    column->addWidget(bar);
    // A protocol's logging steps write a file of their own beside the user's run; while one
    // does, the page says where.
    _protocolLog = new ElidedLabel(this);
    _protocolLog->setObjectName(QStringLiteral("protocolLog"));
    _protocolLog->hide();
    column->addWidget(_protocolLog);
}

void SensorsPage::addSampleRateField(QWidget* bar, QHBoxLayout* fields) {
    _sampleRate = new QLineEdit(bar);
    _sampleRate->setObjectName(QStringLiteral("sampleRateField"));
    _sampleRate->setPlaceholderText(QStringLiteral("Sample Rate"));
    _sampleRate->setToolTip(QStringLiteral("Sample Rate: seconds between two rows of the log"));
    _sampleRate->setInputMethodHints(Qt::ImhDigitsOnly);
    _sampleRate->setFixedWidth(kToolbarFieldMinWidth);
    connect(_sampleRate, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int rate = text.trimmed().toInt(&ok);
        // A period below one second is no period.
        _model.csvLogger().setSampleRate(ok && rate > 0 ? rate : 1);
        _editingRate = true;
    });
    // While the user types, the text stays theirs (clearing the field to type "5" must not turn
    // into "15"); once they are done it shows the period in use.
    connect(_sampleRate, &QLineEdit::editingFinished, this, [this] {
        _editingRate = false;
        refreshToolbar();
    });
    // "sec" alone did not say what the number is: the field reads "every 5 sec".
    auto* every = new QLabel(QStringLiteral("every"), bar);
    every->setObjectName(QStringLiteral("fieldCaption"));
    _sampleRate->setAccessibleName(QStringLiteral("Log a row every … seconds"));
    fields->addWidget(every);
    fields->addWidget(_sampleRate);
    fields->addWidget(fieldUnit(_sampleRate, QStringLiteral("sec"), bar));
}

void SensorsPage::setRecording(RecordingService* recording) {
    if (_recording != nullptr) {
        disconnect(_recording, nullptr, this, nullptr);
    }
    _recording = recording;
    _export->setVisible(recording != nullptr);
    if (recording != nullptr) {
        connect(recording, &RecordingService::changed, this, &SensorsPage::followRecording);
        _chart->setCsvExporter([this](double from, double to, const QString& path) {
            return exportChartRange(from, to, path);
        });
    } else {
        _chart->setCsvExporter({});
    }
    followRecording();
}

// The chart looks back through the recording while there is one; without, through what the
// store holds. Its time axis counts from the program's first reading, so the recording is read
// from then on.
void SensorsPage::followRecording() {
    const auto origin = TimeSeriesReading::referenceTime();
    const bool recording = _recording != nullptr && _recording->isRecording() && origin;
    if (recording && _recordingReader &&
        _recordingReader->path() == _recording->recorder().path()) {
        return;
    }
    if (!recording && !_recordingReader) {
        return;
    }
    _chart->setRangeReader(_rangeReader.get());
    _recordingReader.reset();
    if (recording) {
        _recordingReader =
            std::make_unique<RecordingRangeReader>(_recording->recorder().path(), *origin);
        passSources();
        _chart->setRangeReader(_recordingReader.get());
    }
}

void SensorsPage::passSources() {
    if (!_recordingReader) {
        return;
    }
    QHash<QString, RecordedSource> sources;
    for (auto it = _chartSources.cbegin(); it != _chartSources.cend(); ++it) {
        const Board* board = _model.find(it->first);
        if (board == nullptr) {
            continue;
        }
        const record::SeriesDescription d = describeSeries(*board, it->second);
        sources.insert(it.key(), {d.board, d.port, d.location, d.sensor});
    }
    _recordingReader->setSources(std::move(sources));
}

// The chart's "Save chart…" as CSV: the recorded readings of the series it shows, in its order,
// over the stretch in view.
QString SensorsPage::exportChartRange(double from, double to, const QString& path) {
    const auto origin = TimeSeriesReading::referenceTime();
    if (_recording == nullptr || !_recording->isRecording() || !origin) {
        return QStringLiteral("Nothing is being recorded (Settings, Recording).");
    }
    record::Recorder& recorder = _recording->recorder();
    // The last second is still on its way to the file.
    recorder.flush(std::chrono::seconds(2));
    record::RecordingReader reader;
    if (!reader.open(recorder.path())) {
        return QStringLiteral("Could not read the recording: %1").arg(reader.error());
    }
    record::ExportRange range;
    for (const QString& key : _chart->seriesKeys()) {
        const auto source = _chartSources.constFind(key);
        const Board* board =
            source != _chartSources.constEnd() ? _model.find(source->first) : nullptr;
        if (board == nullptr || _chart->isSeriesHidden(key)) {
            continue;
        }
        const record::SeriesDescription d = describeSeries(*board, source->second);
        if (const auto id =
                RecordingRangeReader::find(reader, {d.board, d.port, d.location, d.sensor})) {
            range.series.push_back(*id);
        }
    }
    if (range.series.empty()) {
        return QStringLiteral("None of the series shown is in the recording yet.");
    }
    const auto at = [&](double seconds) {
        return *origin + std::chrono::microseconds(std::llround(seconds * 1e6));
    };
    range.from = at(from);
    range.to = at(to);
    return record::exportCsv(reader, range, path);
}

void SensorsPage::exportRange() {
    if (_recording == nullptr) {
        return;
    }
    // The chart's window, as it shows while following the newest readings.
    const TimePoint to = Clock::instance().now();
    const TimePoint from = to - std::chrono::seconds(_model.preferences().chartTimeWindowSeconds());
    ExportRangeDialog dialog(*_recording, from, to, this);
    if (dialog.exec() == QDialog::Accepted) {
        _model.showSnackBar(QStringLiteral("Exported the range to %1.")
                                .arg(QDir::toNativeSeparators(dialog.exportedTo())));
    }
}

QColor SensorsPage::colorFor(const QString& seriesKey) {
    if (const auto it = _memory.colours.constFind(seriesKey); it != _memory.colours.cend()) {
        return *it;
    }
    const QColor color =
        QColor::fromRgba(kPalette[static_cast<std::size_t>(_memory.nextColour) % kPalette.size()]);
    ++_memory.nextColour;
    _memory.colours.insert(seriesKey, color);
    return color;
}

bool SensorsPage::isBoardExpanded(const QString& port, const QString& sectionId) const {
    return _memory.expanded.contains(expansionKey(port, sectionId));
}

void SensorsPage::toggleBoard(const QString& port, const QString& sectionId) {
    const QString key = expansionKey(port, sectionId);
    const bool expand = !_memory.expanded.contains(key);
    if (expand) {
        _memory.expanded.insert(key);
    } else {
        _memory.expanded.remove(key);
    }
    if (SectionShell* shell = section(port, sectionId)) {
        // The rows of that section come and go; the rest of the list stays as it is.
        if (const QWidget* body = shell->body()) {
            std::erase_if(_rows, [&](const SeriesRow& r) { return body->isAncestorOf(r.check); });
        }
        shell->setExpanded(expand);
    }
    refreshSensors();
}

void SensorsPage::refreshNow() {
    refresh();
}

int SensorsPage::refreshCount() const {
    return _refresh->runs();
}

QList<QPushButton*> SensorsPage::typeChips() const {
    QList<QPushButton*> chips;
    for (const auto& [type, chip] : _chips) {
        chips << chip;
    }
    return chips;
}

SectionShell* SensorsPage::section(const QString& port, const QString& sectionId) const {
    for (const auto& [owner, shell] : _sections) {
        if (owner == port && shell->identifier() == sectionId) {
            return shell;
        }
    }
    return nullptr;
}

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

LimitButton* SensorsPage::limitButton(const QString& port, const SeriesKey& series) const {
    for (const SeriesRow& row : _rows) {
        if (row.board.port() == port && row.series == series) {
            return row.limit;
        }
    }
    return nullptr;
}

QString SensorsPage::seriesName(const QString& port, const SeriesKey& series) const {
    return seriesInfo(series).shownName(legendBoardName(_model, port));
}

void SensorsPage::showLimit(LimitButton* button, const Board* board, const SeriesKey& series,
                            bool sensorOn) const {
    const alarm::AlarmService* alarms = _alarms;
    if (alarms == nullptr || board == nullptr) {
        button->setVisible(false);
        return;
    }
    const auto limit = alarms->limit(alarm::AlarmService::keyOf(*board, series));
    button->setLimitSummary(limit ? limitSummary(*limit, seriesInfo(series).unit) : QString());
    button->setVisible(sensorOn || limit.has_value());
}

LimitEditor* SensorsPage::openLimitEditor(const QString& port, const SeriesKey& series) {
    alarm::AlarmService* alarms = _alarms;
    const Board* board = _model.find(port);
    if (alarms == nullptr || board == nullptr) {
        return nullptr;
    }
    // The key is taken now: the board the user chose, by its ID, even if the port changes.
    const alarm::LimitKey key = alarm::AlarmService::keyOf(*board, series);
    auto* editor = new LimitEditor(seriesName(port, series), seriesInfo(series).unit,
                                   alarms->limit(key), this);
    editor->setAttribute(Qt::WA_DeleteOnClose);
    if (const ReadingList* readings = board->readings(series)) {
        if (const auto hysteresis = alarm::suggestedHysteresis(*readings)) {
            editor->proposeHysteresis(*hysteresis);
        }
    }
    const QPointer<alarm::AlarmService> service(alarms);
    connect(editor, &LimitEditor::limitSaved, this, [service, key](const alarm::Limit& limit) {
        if (service) {
            service->setLimit(key, limit);
        }
    });
    connect(editor, &LimitEditor::limitRemoved, this, [service, key] {
        if (service) {
            service->removeLimit(key);
        }
    });
    editor->open();
    return editor;
}

QStringList SensorsPage::boardListTexts() const {
    QStringList texts;
    if (_noDevices->isVisibleTo(this)) {
        texts << _noDevices->text();
    }
    const auto labels = _boardList->findChildren<QLabel*>();
    const auto checks = _boardList->findChildren<SeriesCheck*>();
    // Top to bottom as laid out: sort by position in the list.
    std::vector<std::pair<int, QString>> lines;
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
        add(c, c->text() + (c->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]")));
    }
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, text] : lines) {
        texts << text;
    }
    return texts;
}

// ---- Structure ------------------------------------------------------------------------------

QString SensorsPage::structureSignature() const {
    QString signature;
    for (const QString& port : _model.identifiedPorts()) {
        const DeviceInfo* info = _model.deviceInfoFor(port);
        signature += port + QLatin1Char('\x1f') + cardName(port, info) + QLatin1Char('\x1f') +
                     (info != nullptr ? info->deviceType : QString());
        if (const ComponentsOverview* inventory = inventoryOf(info)) {
            for (const auto& channel : location::sensorChannels(*inventory)) {
                signature += QLatin1Char('\x1f') + channel.location.text() + QLatin1Char(':');
                for (SensorType type : channel.sensors) {
                    signature += QString::number(static_cast<int>(type));
                }
            }
        }
        signature += QLatin1Char('\x1e');
    }
    return signature;
}

void SensorsPage::rebuildBoards() {
    _rows.clear();
    _sections.clear();
    while (QLayoutItem* item = _boardLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QStringList ports = _model.identifiedPorts();
    _noDevices->setVisible(ports.isEmpty());
    _boardList->setVisible(!ports.isEmpty());
    for (const QString& port : ports) {
        addBoardCard(port);
    }
    rebuildChips();
}

void SensorsPage::addBoardCard(const QString& port) {
    const DeviceInfo* info = _model.deviceInfoFor(port);
    auto* card = new QFrame(_boardList);
    card->setObjectName(QStringLiteral("sensorBoardCard"));
    card->setAttribute(Qt::WA_StyledBackground);
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(
        outsideTextLabel(cardName(port, info), QStringLiteral("sensorBoardName"), card));
    const Board* board = _model.find(port);
    header->addWidget(outsideTextLabel(board != nullptr ? board->portDisplayName() : port,
                                       QStringLiteral("sensorBoardPort"), card));
    header->addStretch(1);
    column->addLayout(header);

    auto addSection = [&](const QString& id, const QString& title) {
        auto* shell = new SectionShell(
            id, title, [this, port, id](QVBoxLayout& rows) { buildSectionBody(port, id, rows); },
            card);
        shell->setProperty("nested", true);
        connect(shell, &SectionShell::headerActivated, this,
                [this, port](const QString& sectionId) { toggleBoard(port, sectionId); });
        _sections.emplace_back(port, shell);
        column->addWidget(shell);
        if (isBoardExpanded(port, id)) {
            shell->setExpanded(true);
        }
    };

    if (info == nullptr || !info->isGen3()) {
        addSection(kGen2SectionId, QStringLiteral("Sensors"));
    } else if (const ComponentsOverview* inventory = inventoryOf(info)) {
        addSection(kBaseSectionId, kBaseLabel);
        QString previous;
        for (const auto& channel : location::sensorChannels(*inventory)) {
            if (!channel.boardKey.isEmpty() && channel.boardKey != previous) {
                addSection(channel.boardKey, BoardTerminology::displayName(channel.boardKey));
                previous = channel.boardKey;
            }
        }
    } else {
        column->addWidget(namedLabel(QString::fromUtf8(kReadingConfiguration),
                                     QStringLiteral("sensorBoardNote"), card));
    }
    _boardLayout->addWidget(card);
}

void SensorsPage::buildSectionBody(const QString& port, const QString& sectionId,
                                   QVBoxLayout& rows) {
    const BoardHandle board(_model, port);
    if (sectionId == kGen2SectionId) {
        for (const Gen2SensorKind& kind : gen2SensorKinds()) {
            addGen2Row(board, kind.sensor, rows);
        }
        return;
    }
    const ComponentsOverview* inventory = inventoryOf(board.info());
    if (inventory == nullptr) {
        return;
    }
    const QString boardKey = sectionId == kBaseSectionId ? QString() : sectionId;
    for (const auto& channel : location::sensorChannels(*inventory)) {
        if (channel.boardKey == boardKey && !channel.sensors.empty()) {
            addChannelRow(board, channel, rows);
        }
    }
}

void SensorsPage::addGen2Row(const BoardHandle& board, Gen2Sensor sensor, QVBoxLayout& rows) {
    auto* row = new QWidget(rows.parentWidget());
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    const SeriesKey series = Gen2Board::series(sensor);
    const SeriesInfo info = seriesInfo(series);
    auto* check = new SeriesCheck(info.label, row);
    check->setUnit(info.unit);
    check->setCaption(info.sensorName);
    auto* limit = new LimitButton(row);
    line->addWidget(check, 1);
    line->addWidget(limit);
    connect(check, &SeriesCheck::clicked, this, [this, board, sensor](bool on) {
        board.withGen2([&](Gen2Board& gen2) { gen2.switchSensor(sensor, on); });
        refreshSensors();
    });
    connect(limit, &LimitButton::clicked, this,
            [this, port = board.port(), series] { openLimitEditor(port, series); });
    rows.addWidget(row);
    _rows.push_back({board, series, info, check, nullptr, limit});
}

void SensorsPage::addChannelRow(const BoardHandle& board, const location::SensorChannel& channel,
                                QVBoxLayout& rows) {
    auto* row = new QWidget(rows.parentWidget());
    row->setObjectName(QStringLiteral("channelRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The channel as the page names it, and under it its location as scripts take it.
    auto* place = new QWidget(row);
    place->setFixedWidth(kChannelLabelWidth);
    auto* placeLines = new QVBoxLayout(place);
    placeLines->setContentsMargins(0, 0, 0, 0);
    placeLines->setSpacing(0);
    placeLines->addWidget(namedLabel(channel.boardKey.isEmpty()
                                         ? kBaseLabel
                                         : QStringLiteral("Ch") + QString::number(channel.number),
                                     QStringLiteral("channelLabel"), place));
    placeLines->addWidget(makePlaceCaption(placeCaption(channel.location), place));
    line->addWidget(place, 0, Qt::AlignTop);
    auto* toggles = new QWidget(row);
    auto* flow = new FlowLayout(toggles, 16, 4);
    flow->setContentsMargins(0, 0, 0, 0);
    for (SensorType type : channel.sensors) {
        flow->addWidget(gen3Toggle(board, channel.location, type, toggles));
    }
    line->addWidget(toggles, 1);
    rows.addWidget(row);
}

QWidget* SensorsPage::gen3Toggle(const BoardHandle& board, const Location& prefix,
                                 SensorType sensor, QWidget* parent) {
    const SeriesKey series{prefix, sensor};
    const SeriesInfo info = seriesInfo(series);
    auto* toggle = new QWidget(parent);
    auto* pair = new QHBoxLayout(toggle);
    pair->setContentsMargins(0, 0, 0, 0);
    pair->setSpacing(4);
    auto* check = new SeriesCheck(info.label, toggle);
    check->setUnit(info.unit);
    check->setCaption(info.sensorName);
    auto* chart = new ChartButton(toggle);
    auto* limit = new LimitButton(toggle);
    pair->addWidget(check);
    pair->addWidget(chart);
    pair->addWidget(limit);
    connect(check, &SeriesCheck::clicked, this, [this, board, prefix, sensor](bool on) {
        board.withGen3([&](Gen3Board& gen3) {
            gen3.switchSensor(prefix, sensor, on);
            // As on a generation-2 board, a sensor ticked by hand is charted and one
            // taken off leaves the chart; a chip keeps the mark as it was.
            if (gen3.sensorCharted(prefix, sensor) != on) {
                gen3.setSensorCharted(prefix, sensor, on);
            }
        });
        refreshSensors();
    });
    connect(chart, &ChartButton::clicked, this, [this, board, prefix, sensor, info] {
        const QString key = chartKey(board.port(), info);
        board.withGen3([&](Gen3Board& gen3) {
            if (!gen3.sensorCharted(prefix, sensor)) {
                // A sensor a chip switched on joins the chart, its line shown.
                gen3.setSensorCharted(prefix, sensor, true);
                _chart->setSeriesHidden(key, false);
            } else {
                // Charted: the button hides and shows the line, as its legend entry does.
                _chart->setSeriesHidden(key, !_chart->isSeriesHidden(key));
            }
        });
        refresh();
    });
    connect(limit, &LimitButton::clicked, this,
            [this, port = board.port(), series] { openLimitEditor(port, series); });
    _rows.push_back({board, series, info, check, chart, limit});
    return toggle;
}

void SensorsPage::rebuildChips() {
    _gen3Channels.clear();
    for (const QString& port : _model.identifiedPorts()) {
        if (const ComponentsOverview* inventory = inventoryOf(_model.deviceInfoFor(port))) {
            for (auto& channel : location::sensorChannels(*inventory)) {
                _gen3Channels.push_back({BoardHandle(_model, port), std::move(channel)});
            }
        }
    }
    std::vector<int> kinds;
    for (const auto& [board, channel] : _gen3Channels) {
        for (SensorType type : channel.sensors) {
            const int index = static_cast<int>(type);
            if (std::find(kinds.begin(), kinds.end(), index) == kinds.end()) {
                kinds.push_back(index);
            }
        }
    }
    std::vector<int> current;
    for (const auto& [type, chip] : _chips) {
        current.push_back(type);
    }
    if (current == kinds) {
        return;
    }
    for (const auto& [type, chip] : _chips) {
        delete chip;
    }
    _chips.clear();
    for (int type : kinds) {
        auto* chip = new TypeChip(
            QString::fromUtf8(gen3SensorKind(static_cast<SensorType>(type)).label), _chipRow);
        chip->setObjectName(QStringLiteral("typeChip"));
        chip->setCheckable(true);
        chip->setCursor(Qt::PointingHandCursor);
        connect(chip, &QPushButton::clicked, this, [this, type](bool on) { chooseChip(type, on); });
        _chipFlow->addWidget(chip);
        _chips.emplace_back(type, chip);
    }
    _chipRow->setVisible(!_chips.empty());
}

void SensorsPage::chooseChip(int typeIndex, bool on) {
    const auto type = static_cast<SensorType>(typeIndex);
    for (const auto& [board, channel] : _gen3Channels) {
        // Charted marks stay, so choosing the chip again brings the same series back.
        if (channel.sensors.contains(type)) {
            board.withGen3([&](Gen3Board& gen3) { gen3.switchSensor(channel.location, type, on); });
        }
    }
    refresh();
}

// ---- Refresh --------------------------------------------------------------------------------

void SensorsPage::refresh() {
    if (_structureDirty) {
        _structureDirty = false;
        const QString structure = structureSignature();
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

void SensorsPage::refreshChart() {
    const QStringList ports = _model.identifiedPorts();
    if (ports.isEmpty()) {
        _chart->showMessage(QString::fromUtf8(kNoDevicesConnected));
        return;
    }
    std::vector<ChartSeries> drawn = chartedSeries(_model);
    if (drawn.empty()) {
        _chart->showMessage(QString::fromUtf8(kSelectASensor));
        return;
    }
    for (ChartSeries& series : drawn) {
        series.color = colorFor(series.key);
    }
    if (const alarm::AlarmService* alarms = _alarms) {
        showLimits(drawn, _model, *alarms);
    }
    updateChartSources();
    QStringList boards;
    for (const QString& port : ports) {
        boards.append(legendBoardName(_model, port));
    }
    _chart->setBoardNames(boards);
    _chart->setTimeAxisMode(_model.preferences().chartClockTime() ? TimeAxisMode::clock
                                                                  : TimeAxisMode::elapsed);
    _chart->setSeries(drawn);
}

void SensorsPage::updateChartSources() {
    _chartSources.clear();
    for (const Board* board : _model.boards()) {
        for (const auto& [series, list] : board->readings()) {
            _chartSources.insert(chartKey(board->port(), seriesInfo(series)),
                                 {board->port(), series});
        }
    }
    if (_recordingReader) {
        passSources();
    } else {
        followRecording();  // the first reading fixes where the time axis starts
    }
}

void SensorsPage::refreshToolbar() {
    const QString rate = QString::number(_model.csvLogger().sampleRate());
    if (!_editingRate && _sampleRate->text() != rate) {
        _sampleRate->setText(rate);
    }
    if (_filePath->text() != _model.csvLogger().filePath()) {
        _filePath->setText(_model.csvLogger().filePath());
    }
    _start->setText(_model.csvLogger().isLogging() ? QStringLiteral("Logging...")
                                                   : QStringLiteral("Start Logging"));
    _start->setEnabled(!_model.csvLogger().isLogging());
    _stop->setEnabled(_model.csvLogger().isLogging());
    const CsvLogger& protocol = _model.protocolLogger();
    _protocolLog->setFullText(
        protocol.isWriting() ? QStringLiteral("A protocol logs to %1").arg(protocol.currentFile())
                             : QString());
    _protocolLog->setVisible(protocol.isWriting());
}

void SensorsPage::refreshSensors() {
    for (const SeriesRow& row : _rows) {
        const Board* board = row.board.board();
        const bool on = board != nullptr && seriesOn(*board, row.series);
        // The name the legend, a limit and an alarm give the series, and how a script names it.
        const QString tip =
            seriesName(row.board.port(), row.series) +
            QStringLiteral("\nIn protocols and scripts: location \"%1\", sensor \"%2\"")
                .arg(row.info.locationCode, row.info.sensorName);
        if (row.check->toolTip() != tip) {
            row.check->setToolTip(tip);
        }
        {
            const QSignalBlocker quiet(row.check);
            row.check->setChecked(on);
        }
        if (row.chart != nullptr) {
            row.chart->setVisible(on);
        }
        showLimit(row.limit, board, row.series, on);
        if (!on) {
            row.check->setValueText(QString());
            row.check->setSeriesColor(QColor());
            continue;
        }
        const QString key = chartKey(row.board.port(), row.info);
        const QColor color = colorFor(key);
        row.check->setValueText(row.info.shownValue(latestValue(*board, row.series)));
        row.check->setSeriesColor(color);
        if (row.chart != nullptr) {
            row.chart->setCharted(seriesCharted(*board, row.series), color,
                                  _chart->isSeriesHidden(key));
        }
    }
}

void SensorsPage::refreshChips() {
    for (const auto& [typeIndex, chip] : _chips) {
        const auto type = static_cast<SensorType>(typeIndex);
        bool any = false;
        bool all = true;
        for (const auto& [board, channel] : _gen3Channels) {
            if (channel.sensors.contains(type)) {
                const Gen3Board* gen3 = board.gen3();
                any = true;
                all = all && gen3 != nullptr && gen3->sensorSelected(channel.location, type);
            }
        }
        const QSignalBlocker quiet(chip);
        chip->setChecked(any && all);
    }
}

// ---- Logging --------------------------------------------------------------------------------

void SensorsPage::selectPath() {
    const QString start = QFileInfo(_model.csvLogger().filePath()).absolutePath();
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Choose the folder for the log file"), start);
    if (folder.isEmpty()) {
        return;  // cancelled
    }
    _model.csvLogger().setFilePath(CsvLogger::pathInFolder(folder));
    refreshToolbar();
}

void SensorsPage::startLogging() {
    _model.csvLogger().start(_filePath->text(), _sampleRate->text());
    refreshToolbar();
}

}  // namespace pravik::ui
