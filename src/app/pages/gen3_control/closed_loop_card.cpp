/*
 * Shows and operates one closed loop of a generation-3 board: control type, target, gains,
 * hysteresis, start and stop, and a chart of the quantity being regulated. The constructor copies
 * the stored loop state and fills the fields from it; from then on _type, _enabled and _doseDone
 * are the card's own state, from which showState() redraws the badge, texts and chart. The send
 * methods for the numbers read their field, fall back to the stored value when the text is
 * unusable, and pass the result to the board. sync() takes over only the enabled flag and the dose
 * result, so it leaves typed text alone. Each action fetches the board from the handle again and
 * returns if there is none.
 */
#include "pages/gen3_control/closed_loop_card.h"

#include "widgets/named_label.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "board/board.h"
#include "inventory/sensor_kinds.h"
#include "inventory/series_info.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "protocol/operations.h"
#include "theme.h"
#include "widgets/badge.h"
#include "widgets/field_unit.h"
#include "widgets/glyph_icon.h"
#include "widgets/live_chart.h"
#include "widgets/place_caption.h"

namespace pravik::ui {

namespace {

// Indexed by code(type) in controlTypeName(), so the entries must stay in the order of the codes.
// An entry missing at the end would leave a null pointer there without a compile error.
constexpr const char* kTypeNames[kControlTypeCount] = {"NONE",
                                                       "LOWFLOW",
                                                       "HIGHFLOW",
                                                       "INDIRECTFLOW",
                                                       "VOLUMEDOSING",
                                                       "DYNAMIC_PRESSURECONTROL",
                                                       "STATIC_PRESSURECONTROL",
                                                       "GASFLOW"};

constexpr int kChartHeight = 150;

constexpr char kGainsHint[] =
    "Firmware may use its own defaults for this type until you set values here.";

// A label that cuts its end with an ellipsis instead of widening the card (a card title reads from
// its start, unlike the outside texts ElidedLabel cuts in the middle).
class EndElidedLabel : public QLabel {
  public:
    using QLabel::QLabel;
    // A minimum width of 0 lets a layout shrink the label below the width of its text, which
    // QLabel itself would not allow.
    [[nodiscard]] QSize minimumSizeHint() const override {
        return {0, QLabel::minimumSizeHint().height()};
    }

  protected:
    // Only the drawn copy is shortened; text() still returns the whole string, which typeMeaning()
    // relies on. Replacing QLabel's painting also means that its own alignment setting, rich text
    // and pixmaps have no effect here.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};

QString capitalized(QString text) {
    if (!text.isEmpty()) {
        text[0] = text[0].toUpper();
    }
    return text;
}

QLabel* caption(const QString& text, QWidget* parent) {
    return namedLabel(text, QStringLiteral("sliderLabel"), parent);
}

}  // namespace

QString controlTypeName(ControlType type) {
    return QString::fromLatin1(kTypeNames[code(type)]);
}

QString controlTypeExplanation(ControlType type) {
    // Passing both values in one arg() call fills the places in a single pass, so a percent sign
    // within the description is not taken for a place marker.
    return QStringLiteral("%1. In protocols and scripts: %2")
        .arg(capitalized(controlTypeDescription(type)), protocol::controlTypeName(type));
}

// availableControlTypes() has to read the sensors before _sensors takes them over by move. Members
// are initialised in the order of their declaration, not of this list, so _available must be
// declared ahead of _sensors.
ClosedLoopCard::ClosedLoopCard(BoardHandle board, const QString& label, Location prefix,
                               OrderedSet<DriverType> drivers, OrderedSet<SensorType> sensors,
                               QWidget* parent)
    : QFrame(parent),
      _board(std::move(board)),
      _labelText(label),
      _prefix(std::move(prefix)),
      _available(availableControlTypes(drivers, sensors)),
      _sensors(std::move(sensors)) {
    setObjectName(QStringLiteral("controlCard"));
    setAttribute(Qt::WA_StyledBackground);
    // As tall as its fields: the hysteresis field, shown for one type only, leaves no gap.
    setFixedWidth(kControlCardWidth);

    // Copied, not held: closing the port removes the stored record while the card may still be
    // up. The fallbacks of the send actions read the stored values afresh instead.
    const Gen3Board* gen3 = _board.gen3();
    // Without a generation-3 board a default state stands in, and the card is still built in full.
    const Gen3ClosedLoopState persisted =
        gen3 != nullptr ? gen3->control(_prefix) : Gen3ClosedLoopState{};
    _type = persisted.type;
    _enabled = persisted.enabled;
    _doseDone = gen3 != nullptr ? gen3->doseDone(_prefix) : std::nullopt;
    // A stored type this channel cannot run (a session from other hardware) shows as "NONE"
    // without being sent or stored.
    if (std::find(_available.begin(), _available.end(), _type) == _available.end()) {
        // _enabled keeps its stored value, so a loop running with such a type still shows as
        // active and can be disabled.
        _type = ControlType::none;
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* title = new EndElidedLabel(label, this);
    title->setObjectName(QStringLiteral("cardLabel"));
    title->setToolTip(label);
    // Ignored makes the layout disregard the text's width: the title gets what the badge leaves,
    // and the tooltip holds the full text.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    header->addWidget(title, 1);
    _status = makeBadge(this);
    header->addWidget(_status);
    // Under the title rather than beside it: a title, the caption and the badge together need
    // more than the card's width.
    auto* heading = new QVBoxLayout;
    heading->setSpacing(0);
    heading->addLayout(header);
    _placeCaption = makePlaceCaption(placeCaption(_prefix), this);
    heading->addWidget(_placeCaption);
    column->addLayout(heading);

    _typeChoice = new QComboBox(this);
    _typeChoice->setObjectName(QStringLiteral("controlType"));
    _typeChoice->setAccessibleName(QStringLiteral("Control type"));
    for (ControlType type : _available) {
        // The rows depend on what this channel can run, so a row number says nothing about the
        // type. The code stored with each item links the two, for the handler below and for
        // showState().
        _typeChoice->addItem(controlTypeName(type), code(type));
        _typeChoice->setItemData(_typeChoice->count() - 1, controlTypeExplanation(type),
                                 Qt::ToolTipRole);
    }
    column->addWidget(_typeChoice);
    // The board's names for the modes are terse: what the chosen one does and what a protocol
    // calls it stand under the choice, one line each, so the card keeps its height.
    _typeMeaning = new EndElidedLabel(this);
    _typeMeaning->setObjectName(QStringLiteral("controlTypeMeaning"));
    _typeName = new EndElidedLabel(this);
    _typeName->setObjectName(QStringLiteral("controlTypeMeaning"));
    for (QLabel* line : {_typeMeaning, _typeName}) {
        line->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(line);
    }
    column->addSpacing(2);
    // activated comes from the user's choice and not from setCurrentIndex(), so showState() can
    // select a row without sending the type again.
    connect(_typeChoice, &QComboBox::activated, this, [this](int index) {
        if (const auto type = controlTypeFromCode(_typeChoice->itemData(index).toInt())) {
            sendType(*type);
        }
    });

    // Each numberField() call points this at the container it has just made, so the container must
    // be added to its layout before the next call overwrites the pointer.
    QWidget* box = nullptr;
    _target = numberField(
        QStringLiteral("Target"), QString::fromUtf8(controlTargetUnit(_type)),
        QString::number(persisted.target, 'f', 1), [this] { sendTarget(); }, box);
    // numberField() returns only the input, so the unit label is looked up by name in the
    // container. It is kept because the unit changes with the control type.
    _targetUnit = box->findChild<QLabel*>(QStringLiteral("fieldUnit"));
    column->addWidget(box);

    auto* gainsRow = new QHBoxLayout;
    gainsRow->setSpacing(4);
    gainsRow->addWidget(caption(QStringLiteral("Gains"), this));
    auto* info = new QLabel(this);
    info->setObjectName(QStringLiteral("gainsInfo"));
    info->setPixmap(
        glyphIcon(QStringLiteral("ℹ"), QColor::fromRgba(tokens::kInkSubtle), 32).pixmap(14, 14));
    info->setToolTip(QString::fromLatin1(kGainsHint));
    gainsRow->addWidget(info);
    gainsRow->addStretch(1);
    column->addLayout(gainsRow);

    auto* gains = new QHBoxLayout;
    gains->setSpacing(6);
    _kp = numberField(
        QStringLiteral("Kp"), QString(), QString::number(persisted.kp, 'f', 2),
        [this] { sendGain(GainTerm::proportional); }, box);
    gains->addWidget(box);
    _ki = numberField(
        QStringLiteral("Ki"), QString(), QString::number(persisted.ki, 'f', 2),
        [this] { sendGain(GainTerm::integral); }, box);
    gains->addWidget(box);
    _kd = numberField(
        QStringLiteral("Kd"), QString(), QString::number(persisted.kd, 'f', 2),
        [this] { sendGain(GainTerm::derivative); }, box);
    gains->addWidget(box);
    column->addLayout(gains);

    // This container is kept in a member, unlike the others, because showState() shows and hides
    // it with the type.
    _hysteresis = numberField(
        QStringLiteral("Hysteresis %"), QStringLiteral("%"), QString::number(persisted.hysteresis),
        [this] { sendHysteresis(); }, _hysteresisBox);
    column->addWidget(_hysteresisBox);

    _toggle = new QPushButton(this);
    _toggle->setObjectName(QStringLiteral("controlToggle"));
    _toggle->setCursor(Qt::PointingHandCursor);
    column->addWidget(_toggle);
    connect(_toggle, &QPushButton::clicked, this, &ClosedLoopCard::toggleEnabled);

    // What the loop measures against its target, through the chart every page uses.
    _chart = new LiveChart(this);
    _chart->setObjectName(QStringLiteral("controlChart"));
    _chart->setCompact(true);
    _chart->setFixedHeight(kChartHeight);
    column->addWidget(_chart);

    // Comes last because it writes to the badge, the type lines, the unit, the hysteresis box and
    // the button created above.
    showState();
}

// Finds the sensor by comparing units: the first one in _sensors whose unit equals the target's is
// taken. For volume dosing the target is in µl and the flow in µl/min, so the units differ and the
// dose test lets the flow sensor through. No control type, a type without a unit or no matching
// sensor gives nothing.
std::optional<SensorType> ClosedLoopCard::regulatedSensor() const {
    const QString unit = QString::fromUtf8(controlTargetUnit(_type));
    for (SensorType sensor : _sensors) {
        const QString sensorUnit = QString::fromUtf8(gen3SensorKind(sensor).unit);
        // A dose (µl) is counted from the flow (µl/min).
        const bool dose = _type == ControlType::volumeDosing && sensor == SensorType::flow;
        if (_type != ControlType::none && !unit.isEmpty() && (sensorUnit == unit || dose)) {
            return sensor;
        }
    }
    return std::nullopt;
}

void ClosedLoopCard::refreshChart() {
    const std::optional<SensorType> sensor = regulatedSensor();
    const Board* board = _board.board();
    // Looked up only with both a sensor and a board; a missing board then ends in the same message
    // as a series without readings.
    const ReadingList* readings =
        sensor && board != nullptr ? board->readings({_prefix, *sensor}) : nullptr;
    // Must precede the use of *sensor below, which needs a value.
    if (!sensor) {
        _chart->showMessage(QStringLiteral("Choose a control type to see what it measures."));
        return;
    }
    const Gen3SensorKind& kind = gen3SensorKind(*sensor);
    if (readings == nullptr || readings->empty()) {
        _chart->showMessage(
            QStringLiteral("No %1 readings: switch the sensor on on the Sensors page.")
                .arg(QString::fromUtf8(kind.label)));
        return;
    }
    ChartSeries series;
    series.key = _prefix.text() + QLatin1Char('|') + QString::fromUtf8(kind.label);
    series.color = QColor::fromRgba(tokens::kAccent);
    // A pointer to the board's own list, not a copy of the samples.
    series.readings = readings;
    // The card's own board: the name without the board's, as scripts get it as the label.
    series.name = seriesInfo({_prefix, *sensor}).name;
    series.unit = QString::fromUtf8(kind.unit);
    series.axis = series.unit;
    const Gen3Board* gen3 = _board.gen3();
    // The target line is drawn only while the loop runs, and not for dosing, where the target is a
    // volume and the axis shows a flow. It comes from the stored state, so a number typed but not
    // sent does not move it.
    if (gen3 != nullptr && _enabled && _type != ControlType::volumeDosing) {
        series.target = gen3->control(_prefix).target;
    }
    // Elapsed or clock time as the sensors page's chart shows it.
    _chart->setTimeAxisMode(_board.model().preferences().chartClockTime() ? TimeAxisMode::clock
                                                                          : TimeAxisMode::elapsed);
    // The span covers this one local series and is valid only during the call.
    _chart->setSeries(std::span<const ChartSeries>(&series, 1));
}

// Measures a throwaway card without drivers or sensors. It is polished first because fonts and
// padding from the style sheet enter the size hint only then.
int ClosedLoopCard::plainHeight(DeviceModel& model) {
    const ClosedLoopCard card(BoardHandle(model, QString()), QStringLiteral("Ch1"), Location(), {},
                              {});
    card.ensurePolished();
    return card.sizeHint().height();
}

// Builds a caption over an input with its unit. The input is returned for reading and the
// container is handed back through the reference for the layout. The check mark and Enter share
// one send function, so both ways of confirming behave alike.
QLineEdit* ClosedLoopCard::numberField(const QString& label, const QString& unit,
                                       const QString& text, std::function<void()> send,
                                       QWidget*& container) {
    container = new QWidget(this);
    container->setObjectName(QStringLiteral("numberField"));
    auto* column = new QVBoxLayout(container);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(caption(label, container));
    auto* field = new QLineEdit(text, container);
    field->setObjectName(QStringLiteral("controlField"));
    field->setAccessibleName(label);
    field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Typing sends nothing; the check mark and Enter do.
    QAction* action = field->addAction(glyphIcon(QStringLiteral("✓"), QColor::fromRgba(kAccent)),
                                       QLineEdit::TrailingPosition);
    // sendAction() finds the check mark by this name.
    action->setObjectName(QStringLiteral("send"));
    action->setToolTip(QStringLiteral("Send"));
    connect(action, &QAction::triggered, this, send);
    connect(field, &QLineEdit::returnPressed, this, send);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(field, 1);
    row->addWidget(fieldUnit(field, unit, container));
    column->addLayout(row);
    return field;
}

QAction* ClosedLoopCard::sendAction(const QLineEdit* field) {
    return field->findChild<QAction*>(QStringLiteral("send"));
}

QString ClosedLoopCard::typeMeaning() const {
    return _typeMeaning->text() + QLatin1Char('\n') + _typeName->text();
}

bool ClosedLoopCard::showsHysteresis() const {
    // isHidden() tells whether the box itself was hidden, so the answer is right even while the
    // card is not on screen, when isVisible() would be false.
    return !_hysteresisBox->isHidden();
}

void ClosedLoopCard::sync() {
    const Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    const bool enabled = gen3->control(_prefix).enabled;
    const std::optional<int> doseDone = gen3->doseDone(_prefix);
    // Without a change nothing is redrawn, the chart included; new readings reach the chart
    // through refreshChart() instead.
    if (enabled == _enabled && doseDone == _doseDone) {
        return;
    }
    _enabled = enabled;
    _doseDone = doseDone;
    showState();
}

void ClosedLoopCard::showState() {
    // A running loop outranks an old result. A finished dose needs both the dosing type and a
    // stored volume: 250 shows as "DOSE DONE · 250 µl", and everything else is idle.
    if (_enabled) {
        setBadge(_status, QStringLiteral("ACTIVE CONTROL"), BadgeTone::active);
    } else if (_type == ControlType::volumeDosing && _doseDone) {
        setBadge(_status, QStringLiteral("DOSE DONE · %1 µl").arg(*_doseDone), BadgeTone::active);
    } else {
        setBadge(_status, QStringLiteral("IDLE"), BadgeTone::idle);
    }
    _typeChoice->setCurrentIndex(_typeChoice->findData(code(_type)));
    _typeMeaning->setText(capitalized(controlTypeDescription(_type)));
    _typeName->setText(QStringLiteral("In protocols: %1").arg(protocol::controlTypeName(_type)));
    _typeMeaning->setToolTip(controlTypeExplanation(_type));
    _typeName->setToolTip(controlTypeExplanation(_type));
    _hysteresisBox->setVisible(_type == ControlType::staticPressure);
    setFieldUnit(_targetUnit, QString::fromUtf8(controlTargetUnit(_type)));
    if (_chart != nullptr) {
        refreshChart();
    }
    _toggle->setText(_enabled ? QStringLiteral("Disable") : QStringLiteral("Enable"));
    // An unset property reads as false, so a button that starts idle needs no repolish; it is
    // restyled only when the state flips.
    if (_toggle->property("danger").toBool() != _enabled) {
        _toggle->setProperty("danger", _enabled);
        repolish(_toggle);
    }
    // Starting without a control type would only earn an error from the board; stopping is
    // always possible.
    _toggle->setEnabled(_enabled || _type != ControlType::none);
}

void ClosedLoopCard::sendType(ControlType type) {
    Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    _type = type;
    gen3->setControlType(_prefix, type);
    // A new type starts a new story; an old dosing result would be misleading under it.
    gen3->clearDoseDone(_prefix);
    // The card's copy goes together with the board's. If only this one were cleared, the next
    // sync() would see a difference and bring the old result back.
    _doseDone.reset();
    showState();
}

namespace {

// The field's number, or nothing when the text is not one; logged like every input a page
// cannot use.
std::optional<double> decimalFrom(const QLineEdit* field) {
    bool ok = false;
    const double value = field->text().trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        qCDebug(lcUi).noquote() << QStringLiteral("Invalid input for %1: \"%2\"")
                                       .arg(field->accessibleName(), field->text());
        return std::nullopt;
    }
    return value;
}

}  // namespace

void ClosedLoopCard::sendTarget() {
    Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    // The text stays as typed; the board gets the last stored value again.
    const double target = decimalFrom(_target).value_or(gen3->control(_prefix).target);
    gen3->setControlTarget(_prefix, target);
}

// Sends one term and does not read the other two fields, so unconfirmed edits there stay unsent.
// With 0.20 stored for Ki and "abc" in its field, 0.20 is sent again and the text stays.
void ClosedLoopCard::sendGain(GainTerm term) {
    Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    const Gen3ClosedLoopState stored = gen3->control(_prefix);
    const QLineEdit* field = term == GainTerm::proportional ? _kp
                             : term == GainTerm::integral   ? _ki
                                                            : _kd;
    const double fallback = term == GainTerm::proportional ? stored.kp
                            : term == GainTerm::integral   ? stored.ki
                                                           : stored.kd;
    gen3->setControlGain(_prefix, term, decimalFrom(field).value_or(fallback));
}

void ClosedLoopCard::sendHysteresis() {
    Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    bool ok = false;
    // Whole numbers only: "5" is sent as 5, while "5.5" fails to parse and the stored percentage
    // goes out instead.
    int percent = _hysteresis->text().trimmed().toInt(&ok);
    if (!ok) {
        qCDebug(lcUi).noquote()
            << QStringLiteral("Invalid input for Hysteresis %: \"%1\"").arg(_hysteresis->text());
        percent = gen3->control(_prefix).hysteresis;
    }
    gen3->setControlHysteresis(_prefix, percent);
}

void ClosedLoopCard::toggleEnabled() {
    Gen3Board* gen3 = _board.gen3();
    if (gen3 == nullptr) {
        return;
    }
    // Flips the state the card shows, so the command matches the button's text. The display does
    // not wait for the board; a later sync() corrects it if the stored flag differs.
    const bool on = !_enabled;
    _enabled = on;
    if (on) {
        // Cleared before the loop is switched on, so a result of the new run cannot be wiped by
        // it. Stopping leaves the result alone.
        gen3->clearDoseDone(_prefix);
        _doseDone.reset();
    }
    gen3->switchControl(_prefix, on);
    showState();
}

}  // namespace pravik::ui
