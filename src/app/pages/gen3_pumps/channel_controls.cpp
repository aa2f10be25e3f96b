#include "pages/gen3_pumps/channel_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "theme.h"
#include "widgets/gen3_slider_control.h"
#include "widgets/signal_shape_choice.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

std::optional<DriverRange> driverRange(DriverType driver) {
    switch (driver) {
        case DriverType::minidriver:
            return DriverRange{0, 150, 1, 8, 800, 8};
        case DriverType::maxdriver:
            return DriverRange{0, 250, 8, 50, 800, 1};
        case DriverType::std:
            return DriverRange{90, 250, 1, 1, 200, 1};
        case DriverType::none:
            break;
    }
    return std::nullopt;
}

ChannelControls::ChannelControls(DeviceModel& model, QString port, const QString& label,
                                 QString prefix, DriverType driver, QWidget* parent)
    : QFrame(parent),
      _model(model),
      _port(std::move(port)),
      _prefix(std::move(prefix)),
      _driver(driver) {
    setObjectName(QStringLiteral("channelCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kDriverCardWidth, kDriverCardHeight);

    // Callers only build cards for channels with a driver; a stray empty slot gets the widest
    // range rather than undefined values.
    const DriverRange range = driverRange(driver).value_or(DriverRange{0, 250, 1, 1, 800, 1});
    // A channel shown for the first time starts at its driver's highest voltage, and the card
    // stores that start, so a session saved before the user touches it keeps what was shown.
    const Gen3ChannelState persisted = _model.getGen3ChannelState(_port, _prefix, range.voltageMax);
    if (!_model.hasGen3ChannelState(_port, _prefix)) {
        _model.updateGen3ChannelState(
            _port, _prefix,
            {persisted.voltage, persisted.frequency, persisted.signalShape, persisted.on});
    }
    _on = persisted.on;
    _signalShape = persisted.signalShape;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("cardLabel"));
    column->addWidget(_label);

    _voltage = new Gen3SliderControl(
        QStringLiteral("Voltage"), Gen3SliderControl::Quantity::voltage,
        {range.voltageMin, range.voltageMax, range.voltageStep}, persisted.voltage,
        [this](double v) { _model.setGen3PumpVoltage(_port, _prefix, v); },
        [this](double v) { _model.updateGen3ChannelState(_port, _prefix, {.voltage = v}); }, this);
    column->addWidget(_voltage);
    _frequency = new Gen3SliderControl(
        QStringLiteral("Frequency"), Gen3SliderControl::Quantity::frequency,
        {range.frequencyMin, range.frequencyMax, range.frequencyStep}, persisted.frequency,
        [this](double f) { _model.setGen3PumpFrequency(_port, _prefix, f); },
        [this](double f) { _model.updateGen3ChannelState(_port, _prefix, {.frequency = f}); },
        this);
    column->addWidget(_frequency);
    column->addStretch(1);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _switch = new ToggleSwitch(this);
    _switch->setObjectName(QStringLiteral("channelSwitch"));
    _switch->setAccessibleName(label + QStringLiteral(" on"));
    row->addWidget(_switch);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("channelStatus"));
    row->addWidget(_status);
    row->addStretch(1);
    if (driver == DriverType::maxdriver) {
        _shape = new SignalShapeChoice(this);
        row->addWidget(_shape);
        connect(_shape, &QComboBox::activated, this, [this](int index) {
            const QVariant value = _shape->itemData(index);
            onSignalShapeChanged(value.isValid() ? std::optional(value.toString()) : std::nullopt);
        });
    }
    column->addLayout(row);

    showOnState();
    showShape();
    connect(_switch, &QAbstractButton::clicked, this, &ChannelControls::onToggle);
}

QComboBox* ChannelControls::shapeChoice() const {
    return _shape;
}

QString ChannelControls::label() const {
    return _label->text();
}

void ChannelControls::onToggle(bool on) {
    _on = on;
    showOnState();
    _model.switchGen3Pump(_port, _prefix, on);
}

void ChannelControls::onSignalShapeChanged(const std::optional<QString>& shape) {
    if (!shape) {
        return;
    }
    _signalShape = *shape;
    showShape();
    _model.setGen3PumpSignalShape(_port, _prefix, *shape);
}

void ChannelControls::showOnState() {
    _switch->setChecked(_on);
    _status->setText(_on ? QStringLiteral("RUNNING") : QStringLiteral("STOPPED"));
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText,
                     _on ? QColor::fromRgba(kAccent) : QColor::fromRgba(kIdleGrey));
    _status->setPalette(palette);
}

void ChannelControls::showShape() {
    if (_shape != nullptr) {
        _shape->showShape(_signalShape);
    }
}

}  // namespace pravik::ui
