/*
 * Lets the user run flow control on the selected Gen2 board and watch flow, pressure and gas flow.
 * User actions go to the board through the handlers and sendPidParameters(). In the other
 * direction, model signals schedule refresh(), which copies the board's stored settings into the
 * controls and updates the value labels. Separately, a timer samples the latest values into three
 * bounded lists, which redrawGraph() hands to the chart. Without a selected Gen2 board the
 * controls still work, but no command is sent.
 */
#include "pages/gen2_flow/gen2_flow_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <climits>
#include <cmath>

#include "board/board_series.h"
#include "inventory/series_info.h"
#include "inventory/vocabulary.h"
#include "link/number_forms.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "protocol/operations.h"
#include "theme.h"
#include "widgets/chart_ticks.h"
#include "widgets/field_unit.h"
#include "widgets/live_chart.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

constexpr Gen2Sensor kFlow = Gen2Sensor::liquidFlow;
constexpr Gen2Sensor kPressure = Gen2Sensor::pressure;
constexpr Gen2Sensor kGas = Gen2Sensor::gasFlow;
constexpr int kSpacing = 20;

QColor tokenColour(QRgb rgba) {
    return QColor::fromRgba(rgba);
}

std::optional<double> number(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? std::optional(value) : std::nullopt;
}

// One entry is added per call, so removing one, the oldest, is enough to keep the list within
// kMaxGraphPoints.
void append(ReadingList& readings, TimePoint at, double y) {
    readings.push_back(TimeSeriesReading(at, y));
    if (readings.size() > Gen2FlowPage::kMaxGraphPoints) {
        readings.pop_front();
    }
}

}  // namespace

// The cards are built first because connectControls(), initializeState() and refresh() use the
// widgets made there.
Gen2FlowPage::Gen2FlowPage(DeviceModel& model, QWidget* parent) : QWidget(parent), _model(model) {
    setObjectName(QStringLiteral("flowPage"));
    playPageEntranceOnFirstShow(this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    page->setSpacing(kSpacing);

    // Top row: type and target (three quarters), gains (one quarter).
    auto* top = new QHBoxLayout;
    top->setSpacing(kSpacing);
    auto* left = new QVBoxLayout;
    left->setSpacing(kSpacing);
    left->addWidget(buildTypeCard());
    left->addWidget(buildTargetCard());
    left->addStretch(1);
    top->addLayout(left, 3);
    top->addWidget(buildGainsCard(), 1);
    page->addLayout(top);

    // Bottom row: monitoring (one quarter), graph (three quarters), filling the height.
    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(kSpacing);
    bottom->addWidget(buildMonitoringCard(), 1);
    bottom->addWidget(buildGraphCard(), 3);
    page->addLayout(bottom, 1);

    connectControls();
    // These gains remain only while no port is selected; otherwise initializeState() replaces them
    // with the stored ones.
    _kp->setText(QStringLiteral("1.0"));
    _ki->setText(QStringLiteral("0.1"));
    _kd->setText(QStringLiteral("0.0"));
    initializeState();
    followBoards();
    refresh();
    // refresh() returns before drawing when no port is selected, so the graph is drawn here as
    // well.
    redrawGraph();

    // The next tick is started before sampling, so an early return from updateGraphData() does not
    // end the sampling.
    connect(&_graphTimer, &ClockTimer::timeout, this, [this] {
        _graphTimer.start(kGraphPeriod);
        updateGraphData();
    });
    _graphTimer.start(kGraphPeriod);
}

// Each entry carries the code of its type as item data. Selecting and reading back go by that
// code, not by position, so the order of the list can change freely.
QFrame* Gen2FlowPage::buildTypeCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = card(QStringLiteral("Control Type"), column);
    _type = new QComboBox;
    _type->setObjectName(QStringLiteral("flowControlType"));
    _type->setPlaceholderText(QString::fromLatin1(kSelectControlType));
    for (const FlowControlType& type : flowControlTypes()) {
        _type->addItem(QString::fromUtf8(type.name), code(type.type));
        QString meaning = controlTypeDescription(type.type);
        // Capitalises the first letter in place, which needs a description that is not empty.
        meaning[0] = meaning[0].toUpper();
        _type->setItemData(_type->count() - 1,
                           QStringLiteral("%1. In protocols and scripts: %2")
                               .arg(meaning, protocol::controlTypeName(type.type)),
                           Qt::ToolTipRole);
    }
    column->addWidget(_type);
    return frame;
}

QFrame* Gen2FlowPage::buildTargetCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = card(QStringLiteral("Control Target Configuration"), column);
    auto* targetRow = new QHBoxLayout;
    targetRow->setSpacing(10);
    auto* targetLabel = new QLabel(QStringLiteral("Set Target Value"));
    targetLabel->setObjectName(QStringLiteral("flowFieldLabel"));
    targetRow->addWidget(targetLabel);
    _target = new QLineEdit;
    _target->setObjectName(QStringLiteral("flowTarget"));
    _target->setAccessibleName(targetLabel->text());
    // Only digits can be typed. An empty field still counts as acceptable, so Return on it reaches
    // onTargetFlowRateChanged(), which turns it down, as it does numbers that are too large.
    _target->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _target));
    targetRow->addWidget(_target, 1);
    _unit = fieldUnit(_target, QString(), nullptr);
    targetRow->addWidget(_unit);
    _setTarget = new QPushButton(QStringLiteral("Set Target Value"));
    _setTarget->setObjectName(QStringLiteral("flowButton"));
    targetRow->addWidget(_setTarget);
    column->addLayout(targetRow);
    auto* switchRow = new QHBoxLayout;
    auto* activateLabel = new QLabel(QStringLiteral("Activate Control"));
    activateLabel->setObjectName(QStringLiteral("flowFieldLabel"));
    switchRow->addWidget(activateLabel);
    switchRow->addStretch(1);
    _activate = new ToggleSwitch;
    _activate->setAccessibleName(activateLabel->text());
    switchRow->addWidget(_activate);
    column->addLayout(switchRow);
    return frame;
}

QFrame* Gen2FlowPage::buildGainsCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = card(QStringLiteral("PID Parameters"), column);
    _kp = gainField(column, QStringLiteral("Kp"));
    _ki = gainField(column, QStringLiteral("Ki"));
    _kd = gainField(column, QStringLiteral("Kd"));
    column->addStretch(1);
    _setPid = new QPushButton(QStringLiteral("Set PID"));
    _setPid->setObjectName(QStringLiteral("flowButton"));
    column->addWidget(_setPid);
    return frame;
}

QFrame* Gen2FlowPage::buildMonitoringCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = card(QStringLiteral("Real-Time Monitoring"), column);
    // The lambda copies the column pointer, so it must come after card() has set it.
    const auto valueRow = [column](const QString& caption) {
        auto* label = new QLabel(caption);
        label->setObjectName(QStringLiteral("flowFieldLabel"));
        column->addWidget(label);
        auto* value = new QLabel(QStringLiteral("N/A"));
        value->setObjectName(QStringLiteral("flowValue"));
        column->addWidget(value);
        return value;
    };
    _flow = valueRow(QStringLiteral("Current Flowrate:"));
    _pressure = valueRow(QStringLiteral("Current Pressure:"));
    _gas = valueRow(QStringLiteral("Current Gas Flow:"));
    column->addStretch(1);
    return frame;
}

QFrame* Gen2FlowPage::buildGraphCard() {
    QVBoxLayout* column = nullptr;
    QFrame* frame = card(QStringLiteral("Flowrate & Pressure Graph"), column);
    // Holds the waiting text and the chart; redrawGraph() switches between them and showsGraph()
    // reads the choice back.
    _graphStack = new QStackedWidget;
    _waiting = new QLabel(QString::fromLatin1(kWaitingForSensorData));
    _waiting->setObjectName(QStringLiteral("flowGraphWaiting"));
    _waiting->setAlignment(Qt::AlignCenter);
    _graphStack->addWidget(_waiting);
    _chart = new LiveChart;
    _chart->setObjectName(QStringLiteral("flowChart"));
    _chart->setTimeAxisMode(TimeAxisMode::clock);
    _graphStack->addWidget(_chart);
    column->addWidget(_graphStack, 1);
    return frame;
}

void Gen2FlowPage::connectControls() {
    // Unlike currentIndexChanged, activated fires only on a choice by the user, so showing a
    // stored type with setCurrentIndex() does not send it back to the board.
    connect(_type, &QComboBox::activated, this, [this](int index) {
        if (const auto type = controlTypeFromCode(_type->itemData(index).toInt())) {
            onFlowControlTypeChanged(*type);
        }
    });
    connect(_target, &QLineEdit::returnPressed, this,
            [this] { onTargetFlowRateChanged(_target->text()); });
    connect(_setTarget, &QPushButton::clicked, this,
            [this] { onTargetFlowRateChanged(_target->text()); });
    // clicked rather than toggled, because setChecked() emits only the latter: showing the board's
    // state must not switch the control.
    connect(_activate, &QAbstractButton::clicked, this, &Gen2FlowPage::onDosingToggle);
    connect(_setPid, &QPushButton::clicked, this, &Gen2FlowPage::sendPidParameters);
}

void Gen2FlowPage::followBoards() {
    // Created first, as the connections below use it.
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    connect(&_model, &DeviceModel::readingsAdded, this,
            [this](const QString& port, const SeriesKey& series) {
                // Other boards and other sensors stream too; only these three are shown.
                const auto* sensor = std::get_if<Gen2Sensor>(&series.sensor);
                // selectedPort() is optional and an empty optional equals no port, so nothing
                // passes while no board is selected.
                if (sensor != nullptr && port == _model.selectedPort() &&
                    (*sensor == kFlow || *sensor == kPressure || *sensor == kGas)) {
                    _refresh->schedule();
                }
            });
    connect(&_model, &DeviceModel::boardSettingsChanged, _refresh, &RefreshScheduler::schedule);
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
}

Gen2FlowPage::~Gen2FlowPage() {
    _graphTimer.stop();
}

// Returns a frame without a parent and, through column, the layout for its content. The frame gets
// its parent when the caller's layout is installed on the page.
QFrame* Gen2FlowPage::card(const QString& title, QVBoxLayout*& column) {
    auto* frame = new QFrame;
    frame->setObjectName(QStringLiteral("flowCard"));
    frame->setAttribute(Qt::WA_StyledBackground);
    column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    auto* heading = new QLabel(title, frame);
    heading->setObjectName(QStringLiteral("flowCardTitle"));
    column->addWidget(heading);
    return frame;
}

// The filter lets an empty text or a lone "." stand, so typing is not interrupted; number()
// refuses both when the gains are sent.
QLineEdit* Gen2FlowPage::gainField(QVBoxLayout* column, const QString& label) {
    auto* caption = new QLabel(label);
    caption->setObjectName(QStringLiteral("flowFieldLabel"));
    column->addWidget(caption);
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("flowGain"));
    field->setAccessibleName(label);
    column->addWidget(field);
    // Only the longest leading run of digits with at most one point stays: "1.2.3" keeps "1.2",
    // and a sign or a letter never enters.
    connect(field, &QLineEdit::textEdited, field, [field](const QString& text) {
        static const QRegularExpression kGain(QStringLiteral("^\\d*\\.?\\d*"));
        const QString kept = kGain.match(text).captured(0);
        if (kept != text) {
            // setText() moves the cursor to the end, so its place is restored, limited to the
            // shortened text: "12x3" with the cursor at 3 becomes "12" with the cursor at 2. It
            // does not emit textEdited, so this handler is not entered again.
            const int cursor = std::min(field->cursorPosition(), static_cast<int>(kept.size()));
            field->setText(kept);
            field->setCursorPosition(cursor);
        }
    });
    return field;
}

// Looks the board up on each call, so the page keeps no pointer to a board that may go away. Null
// means no selection, a port the model does not know, or a board that is not Gen2.
Gen2Board* Gen2FlowPage::selectedBoard() const {
    const std::optional<QString> port = _model.selectedPort();
    Board* board = port ? _model.find(*port) : nullptr;
    return board != nullptr ? board->gen2() : nullptr;
}

// Fills every control, whereas showStoredState() spares fields in use. A selected board of another
// kind shows the defaults of FlowControlView.
void Gen2FlowPage::initializeState() {
    if (!_model.selectedPort()) {
        return;
    }
    const Gen2Board* gen2 = selectedBoard();
    const FlowControlView flow = gen2 != nullptr ? gen2->flowControl() : FlowControlView{};
    _selectedType = flow.type;
    // Index -1 clears the choice, which brings up the placeholder text.
    _type->setCurrentIndex(_selectedType ? _type->findData(code(*_selectedType)) : -1);
    _targetValue = flow.target;
    _controlActive = flow.running;
    _activate->setChecked(_controlActive);
    _kp->setText(decimalText(flow.kp));
    _ki->setText(decimalText(flow.ki));
    _kd->setText(decimalText(flow.kd));
    // A target never set (or set to 0) is offered as a typical flow rate to start from.
    if (_targetValue < 1) {
        // Only the page holds this 1000; the board gets it once the user confirms it.
        // showStoredState() skips stored targets below 1, so a stored 0 does not replace the
        // offer.
        _targetValue = 1000;
    }
    _target->setText(QString::number(_targetValue));
    showUnit();
}

// Brings the controls in line with the board, writing only what differs. Text fields with keyboard
// focus are left alone, so typing is not overwritten.
void Gen2FlowPage::showStoredState() {
    const Gen2Board* gen2 = selectedBoard();
    if (gen2 == nullptr) {
        return;
    }
    const FlowControlView flow = gen2->flowControl();
    _controlActive = flow.running;
    if (_activate->isChecked() != flow.running) {
        _activate->setChecked(flow.running);
    }
    if (flow.type != _selectedType) {
        _selectedType = flow.type;
        _type->setCurrentIndex(_selectedType ? _type->findData(code(*_selectedType)) : -1);
        showUnit();
    }
    // Compares with the last known target, not with the text. With 1000 stored and 500 typed but
    // not sent, the 500 stays until the stored target itself changes.
    if (flow.target >= 1 && flow.target != _targetValue && !_target->hasFocus()) {
        _targetValue = flow.target;
        _target->setText(QString::number(_targetValue));
    }
    const auto showGain = [](QLineEdit* field, double stored) {
        // Compares values, not texts: "1.0" equals a stored 1 and stays as typed. Text that is no
        // number yields no value, which differs from the stored gain, so it is replaced.
        if (!field->hasFocus() && number(field->text()) != stored) {
            field->setText(decimalText(stored));
        }
    };
    showGain(_kp, flow.kp);
    showGain(_ki, flow.ki);
    showGain(_kd, flow.kd);
}

void Gen2FlowPage::showUnit() {
    setFieldUnit(_unit,
                 QString::fromUtf8(controlTargetUnit(_selectedType.value_or(ControlType::none))));
}

// After a choice in the box the index is already right; setCurrentIndex() matters when this is
// called directly.
void Gen2FlowPage::onFlowControlTypeChanged(ControlType type) {
    _selectedType = type;
    _type->setCurrentIndex(_type->findData(code(type)));
    showUnit();
    if (Gen2Board* gen2 = selectedBoard()) {
        gen2->chooseFlowControlType(type);
    }
}

void Gen2FlowPage::onTargetFlowRateChanged(const QString& text) {
    bool ok = false;
    // Parsed wider than the target is stored, so 2147483648 is read correctly and then refused,
    // while 2147483647 passes. An empty text, or one too long even for 64 bits, clears ok.
    const long long value = text.toLongLong(&ok);
    // The board and the model keep the target as a 32-bit whole number.
    if (!ok || value < 0 || value > INT_MAX) {
        qCDebug(lcUi).noquote() << QStringLiteral("Invalid flow rate value: %1").arg(text);
        return;
    }
    _targetValue = value;
    if (Gen2Board* gen2 = selectedBoard()) {
        gen2->setFlowControlTarget(static_cast<int>(value));
    }
}

void Gen2FlowPage::onDosingToggle(bool on) {
    _controlActive = on;
    // Has no effect after a click, which has already moved the switch; on a direct call it brings
    // the switch in line.
    _activate->setChecked(on);
    if (Gen2Board* gen2 = selectedBoard()) {
        gen2->switchFlowControl(on);
    }
}

// Sends all three gains or none: one unreadable field stops the command, and the board keeps the
// gains it has.
void Gen2FlowPage::sendPidParameters() {
    const std::optional<double> kp = number(_kp->text());
    const std::optional<double> ki = number(_ki->text());
    const std::optional<double> kd = number(_kd->text());
    if (!kp || !ki || !kd) {
        qCDebug(lcUi).noquote() << QStringLiteral("Invalid PID parameter");
        return;
    }
    if (Gen2Board* gen2 = selectedBoard()) {
        gen2->setFlowControlGains(*kp, *ki, *kd);
    }
}

QString Gen2FlowPage::flowText() const {
    return _flow->text();
}
QString Gen2FlowPage::pressureText() const {
    return _pressure->text();
}
QString Gen2FlowPage::gasText() const {
    return _gas->text();
}

bool Gen2FlowPage::showsGraph() const {
    return _graphStack->currentWidget() == _chart;
}

QString Gen2FlowPage::graphMessage() const {
    return showsGraph() ? QString() : _waiting->text();
}

// A missing board is passed on as no value. The callers depend on the resulting text: refresh()
// compares it with "N/A", and number() turns whatever is not a number into no value.
QString Gen2FlowPage::latest(Gen2Sensor sensor) const {
    const std::optional<QString> port = _model.selectedPort();
    const Board* board = port ? _model.find(*port) : nullptr;
    const SeriesKey series = Gen2Board::series(sensor);
    return seriesInfo(series).cellValue(board != nullptr ? latestValue(*board, series)
                                                         : std::nullopt);
}

// With no port selected only the three labels are reset; the controls and the graph stay as they
// are.
void Gen2FlowPage::refresh() {
    const QString na = QStringLiteral("N/A");
    if (!_model.selectedPort()) {
        _flow->setText(na);
        _pressure->setText(na);
        _gas->setText(na);
        return;
    }
    showStoredState();
    const QString flow = latest(kFlow);
    _flow->setText(flow == na ? na : flow + QStringLiteral(" µl/min"));
    const std::optional<double> pressure = number(latest(kPressure));
    // Rounded to whole mbar, halves away from zero: 1012.5 becomes 1013. Flow and gas keep the
    // text that latest() gives.
    _pressure->setText(pressure ? QString::number(std::llround(*pressure)) + QStringLiteral(" mbar")
                                : na);
    const QString gas = latest(kGas);
    _gas->setText(gas == na ? na : gas + QStringLiteral(" sccm"));
    // A target set or a control switched on shows on the chart at once, not at the next sample.
    redrawGraph();
}

// Samples at the pace of the timer, not as readings arrive, so points carry the time of the tick.
// A tick without values adds nothing and skips the redraw.
void Gen2FlowPage::updateGraphData() {
    if (!_model.selectedPort()) {
        return;
    }
    const std::optional<double> flow = number(latest(kFlow));
    const std::optional<double> pressure = number(latest(kPressure));
    const std::optional<double> gas = number(latest(kGas));
    if (!flow && !pressure && !gas) {
        return;
    }
    // One time for all three, so points of the same tick line up. A sensor without a value gets no
    // point.
    const TimePoint now = Clock::instance().now();
    if (flow) {
        append(_flowReadings, now, *flow);
    }
    if (pressure) {
        append(_pressureReadings, now, *pressure);
    }
    if (gas) {
        append(_gasReadings, now, *gas);
    }
    redrawGraph();
}

// Builds the series list anew on each call. The waiting text shows while all three lists are
// empty; one point in one of them is enough for the chart.
void Gen2FlowPage::redrawGraph() {
    if (_flowReadings.empty() && _pressureReadings.empty() && _gasReadings.empty()) {
        _graphStack->setCurrentWidget(_waiting);
        return;
    }
    _graphStack->setCurrentWidget(_chart);
    // The target is drawn on the series its unit measures while the control runs.
    const Gen2Board* gen2 = selectedBoard();
    // Read from the board, not from the page's fields, so a target that is only offered or typed
    // is not drawn.
    const FlowControlView control = gen2 != nullptr ? gen2->flowControl() : FlowControlView{};
    const QString targetUnit =
        QString::fromUtf8(controlTargetUnit(control.type.value_or(ControlType::none)));
    struct Line {
        const char* key;
        QRgb colour;
        const ReadingList* readings;
        const char* name;
        const char* unit;
    };
    const Line lines[] = {
        {kFlowKey, tokens::kSeriesFlow, &_flowReadings, "Flowrate", "µl/min"},
        {kPressureKey, tokens::kSeriesPressure, &_pressureReadings, "Pressure", "mbar"},
        {kGasKey, tokens::kSeriesGas, &_gasReadings, "Gas flow", "sccm"},
    };
    std::vector<ChartSeries> series;
    for (const Line& line : lines) {
        if (line.readings->empty()) {
            continue;
        }
        ChartSeries chartSeries;
        chartSeries.key = QString::fromLatin1(line.key);
        chartSeries.color = tokenColour(line.colour);
        // Points at the page's own list instead of copying it, so the pointer stays good after the
        // local table is gone.
        chartSeries.readings = line.readings;
        chartSeries.name = QString::fromUtf8(line.name);
        chartSeries.unit = QString::fromUtf8(line.unit);
        // The unit doubles as the axis name, so series with different units get different axes.
        chartSeries.axis = chartSeries.unit;
        // Units are compared as text: a running control measured in "mbar" puts its target on
        // Pressure alone. The units in the table above must therefore be spelled exactly as
        // controlTargetUnit() gives them.
        if (control.running && !targetUnit.isEmpty() && targetUnit == chartSeries.unit) {
            chartSeries.target = control.target;
        }
        series.push_back(chartSeries);
    }
    _chart->setSeries(series);
}

}  // namespace pravik::ui
