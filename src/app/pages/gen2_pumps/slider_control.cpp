#include "pages/gen2_pumps/slider_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "model/device_model.h"
#include "platform/log_categories.h"
#include "theme.h"
#include "widgets/gen3_slider_control.h"
#include "widgets/signal_shape_choice.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

constexpr int kFieldWidth = 60;
constexpr int kGap = 16;
constexpr int kTrailingWidth = 96;  // switch, drop-down or empty space: the fields line up

QString noDecimals(double value) {
    return QString::number(static_cast<long long>(std::llround(value)));
}

}  // namespace

SliderControl::SliderControl(DeviceModel& model, QString port, SliderSpec spec, QWidget* parent)
    : QFrame(parent), _model(model), _port(std::move(port)), _spec(std::move(spec)) {
    setObjectName(QStringLiteral("sliderCard"));
    setAttribute(Qt::WA_StyledBackground);
    _divisions =
        std::max(1, static_cast<int>(std::lround((_spec.maximum - _spec.minimum) / _spec.step)));
    if (_spec.isFrequency) {
        _currentValue = _model.getFrequency(_port, _spec.channel);
        _currentSignalShape =
            _model.getSignalShape(_port, _spec.channel).value_or(QStringLiteral("0"));
    } else {
        _currentValue = _model.getVoltage(_port, _spec.channel);
        _isChannelActive = _model.getState(_port, _spec.channel);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(2);
    _labelWidget = new QLabel(_spec.label, this);
    _labelWidget->setObjectName(QStringLiteral("sliderLabel"));
    column->addWidget(_labelWidget);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _slider = new Gen3Slider(this);
    _slider->setRange(0, _divisions);
    _slider->setAccessibleName(_spec.label);
    row->addWidget(_slider, 1);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("sliderField"));
    _field->setFixedWidth(kFieldWidth);
    _field->setAlignment(Qt::AlignCenter);
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _field->setAccessibleName(_spec.label);
    row->addWidget(_field);
    row->addSpacing(kGap - row->spacing());

    auto* trailing = new QWidget(this);
    trailing->setFixedWidth(kTrailingWidth);
    auto* trailingRow = new QHBoxLayout(trailing);
    trailingRow->setContentsMargins(0, 0, 0, 0);
    if (_spec.showSwitch) {
        _switch = new ToggleSwitch(trailing);
        _switch->setObjectName(QStringLiteral("channelSwitch"));
        _switch->setAccessibleName(_spec.label + QStringLiteral(" on"));
        _switch->setChecked(_isChannelActive);
        trailingRow->addWidget(_switch);
        trailingRow->addStretch(1);
        connect(_switch, &QAbstractButton::clicked, this, &SliderControl::onToggle);
    } else if (_spec.isFrequency && _spec.showSignalShape) {
        _shape = new SignalShapeChoice(trailing);
        _shape->showShape(_currentSignalShape);
        trailingRow->addWidget(_shape);
        connect(_shape, &QComboBox::activated, this, [this](int index) {
            const QVariant value = _shape->itemData(index);
            onSignalShapeChanged(value.isValid() ? std::optional(value.toString()) : std::nullopt);
        });
    }
    row->addWidget(trailing);
    column->addLayout(row);

    showValue(_currentValue);
    showActive();

    connect(_slider, &QSlider::valueChanged, this, [this](int position) {
        if (!_settingPosition) {
            onSliderChange(valueAt(position));
        }
    });
    connect(_slider, &QSlider::sliderReleased, this,
            [this] { onSliderRelease(valueAt(_slider->value())); });
    connect(_slider, &Gen3Slider::keyboardMoveFinished, this, [this] {
        if (_keyboardMoved) {
            _keyboardMoved = false;
            onSliderRelease(valueAt(_slider->value()));
        }
    });
    connect(_field, &QLineEdit::returnPressed, this,
            [this] { onTextFieldSubmitted(_field->text()); });
    connect(&_throttle, &ClockTimer::timeout, this, [this] { storeAndSend(_throttledValue); });
}

SliderControl::~SliderControl() {
    _throttle.stop();
}

QString SliderControl::fieldText() const {
    return _field->text();
}

double SliderControl::valueAt(int position) const {
    return _spec.minimum + position * (_spec.maximum - _spec.minimum) / _divisions;
}

int SliderControl::positionOf(double value) const {
    const double span = _spec.maximum - _spec.minimum;
    if (span <= 0.0) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround((value - _spec.minimum) / span * _divisions)), 0,
                      _divisions);
}

bool SliderControl::hasSelectedPort() const {
    return _model.selectedPort().has_value();
}

void SliderControl::showValue(double value) {
    // A value outside the range (a driver swapped since it was stored) sits at the nearest end
    // of the slider while the field tells the real value.
    _field->setText(noDecimals(value));
    _settingPosition = true;
    _slider->setValue(positionOf(value));
    _settingPosition = false;
}

void SliderControl::showActive() {
    const bool active = _spec.isFrequency || _isChannelActive;
    if (_slider->property("active").toBool() != active || !_slider->property("active").isValid()) {
        _slider->setProperty("active", active);
        repolish(_slider);
    }
}

void SliderControl::onSliderChange(double value) {
    _currentValue = value;
    _field->setText(noDecimals(value));
    if (!_slider->isSliderDown()) {
        _keyboardMoved = true;
    }
    if (!_throttle.isActive()) {
        // The throttle stores and sends the value that started it; the release brings the last.
        _throttledValue = value;
        _throttle.start(kSliderThrottle);
    }
}

void SliderControl::onSliderRelease(double value) {
    _keyboardMoved = false;
    _throttle.stop();
    storeAndSend(value);
}

void SliderControl::onTextFieldSubmitted(const QString& text) {
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(parsed)) {
        _field->setText(noDecimals(_currentValue));
        qCDebug(lcUi).noquote() << QStringLiteral("Invalid input: %1").arg(text);
        return;
    }
    const double clamped = std::clamp(parsed, _spec.minimum, _spec.maximum);
    _currentValue = clamped;
    showValue(clamped);
    storeAndSend(clamped);
}

void SliderControl::onToggle(bool on) {
    _isChannelActive = on;
    if (_switch != nullptr) {
        _switch->setChecked(on);
    }
    showActive();
    if (!hasSelectedPort() || _spec.isFrequency) {
        return;
    }
    // Switching on sends the amplitude shown, even one a running throttle has not stored yet.
    if (on && _model.getVoltage(_port, _spec.channel) != _currentValue) {
        _throttle.stop();
        _model.setVoltage(_port, _spec.channel, _currentValue);
    }
    _model.switchPump(_port, _spec.channel, on);
}

void SliderControl::onSignalShapeChanged(const std::optional<QString>& shape) {
    if (!shape || !_spec.isFrequency) {
        return;
    }
    bool ok = false;
    const int code = shape->toInt(&ok);
    if (!ok) {
        return;
    }
    _currentSignalShape = *shape;
    if (_shape != nullptr) {
        _shape->showShape(*shape);
    }
    _model.setPumpSignalShape(_port, _spec.channel, code);
    qCDebug(lcUi).noquote() << QStringLiteral("Signal shape updated: %1").arg(*shape);
}

void SliderControl::storeAndSend(double value) {
    if (!hasSelectedPort()) {
        return;
    }
    if (_spec.isFrequency) {
        _model.setPumpFrequency(_port, _spec.channel, value);
    } else {
        // Stores always; sends only while the channel runs.
        _model.setPumpAmplitude(_port, _spec.channel, value);
    }
}

}  // namespace pravik::ui
