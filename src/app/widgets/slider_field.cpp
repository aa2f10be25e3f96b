#include "widgets/slider_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "inventory/vocabulary.h"
#include "platform/log_categories.h"
#include "widgets/field_unit.h"
#include "widgets/place_caption.h"

namespace pravik::ui {

namespace {

constexpr int kFieldWidth = 60;

QString noDecimals(double value) {
    return QString::number(static_cast<long long>(std::llround(value)));
}

bool isMoveKey(int key) {
    switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_Home:
        case Qt::Key_End:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- Slider --------------------------------------------------------------------------------

Slider::Slider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
    setTracking(true);
    setPageStep(1);
    setCursor(Qt::PointingHandCursor);
}

void Slider::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        QStyleOptionSlider option;
        initStyleOption(&option);
        const QRect handle =
            style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
        if (!handle.contains(event->position().toPoint())) {
            const QRect groove =
                style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
            const int span = groove.width() - handle.width();
            const int x = event->position().toPoint().x() - groove.x() - handle.width() / 2;
            setValue(
                QStyle::sliderValueFromPosition(minimum(), maximum(), x, span, option.upsideDown));
        }
    }
    // The handle is now under the pointer, so the base class starts a drag from here.
    QSlider::mousePressEvent(event);
}

void Slider::keyReleaseEvent(QKeyEvent* event) {
    if (!event->isAutoRepeat() && isMoveKey(event->key())) {
        emit keyboardMoveFinished();
    }
    QSlider::keyReleaseEvent(event);
}

void Slider::wheelEvent(QWheelEvent* event) {
    // The wheel guard keeps the wheel from a slider without focus; this one leaves it to the page
    // even with focus, because a turn of the wheel has no end like a release that would send the
    // final value, so the board could keep a value the slider no longer shows.
    event->ignore();
}

// ---- SliderField -------------------------------------------------------------------------

SliderField::SliderField(const QString& label, const QString& unit, Range range,
                         double initialValue, Rules rules, Commit commit, Live live,
                         QWidget* trailing, QWidget* parent)
    : QWidget(parent), _range(range), _commit(std::move(commit)), _live(std::move(live)) {
    _divisions =
        std::max(1, static_cast<int>(std::lround((_range.maximum - _range.minimum) / _range.step)));
    _currentValue = rules.clampInitialValue
                        ? std::clamp(initialValue, _range.minimum, _range.maximum)
                        : initialValue;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    auto* heading = new QHBoxLayout;
    heading->setSpacing(8);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("sliderLabel"));
    heading->addWidget(_label);
    // Smaller than the label, so an empty caption and a set one leave the row as tall.
    _caption = makePlaceCaption(QString(), this);
    _caption->hide();
    heading->addWidget(_caption);
    heading->addStretch(1);
    column->addLayout(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _slider = new Slider(this);
    _slider->setRange(0, _divisions);
    _slider->setAccessibleName(label);
    row->addWidget(_slider, 1);
    _field = new QLineEdit(this);
    _field->setObjectName(QStringLiteral("sliderField"));
    _field->setFixedWidth(kFieldWidth);
    _field->setAlignment(Qt::AlignCenter);
    _field->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _field->setAccessibleName(label);
    _field->setToolTip(QStringLiteral("%1 to %2; press Enter to send")
                           .arg(noDecimals(_range.minimum), noDecimals(_range.maximum)));
    row->addWidget(_field);
    QLabel* unitLabel = fieldUnit(_field, unit, this);
    // Slider rows stack, so their fields line up only when every unit takes the same room.
    const QFontMetrics metrics = unitLabel->fontMetrics();
    unitLabel->setMinimumWidth(
        std::max({metrics.horizontalAdvance(unit),
                  metrics.horizontalAdvance(QString::fromUtf8(kPumpAmplitudeUnit)),
                  metrics.horizontalAdvance(QString::fromUtf8(kPumpFrequencyUnit))}));
    row->addWidget(unitLabel);
    if (trailing != nullptr) {
        constexpr int kTrailingGap = 16;
        row->addSpacing(kTrailingGap - row->spacing());
        row->addWidget(trailing);
    }
    column->addLayout(row);

    showValue(_currentValue);

    connect(_slider, &QSlider::valueChanged, this, [this](int position) {
        if (!_settingPosition) {
            onSliderChange(valueAt(position));
        }
    });
    connect(_slider, &QSlider::sliderReleased, this,
            [this] { onSliderRelease(valueAt(_slider->value())); });
    connect(_slider, &Slider::keyboardMoveFinished, this, [this] {
        // Only a key that actually moved the slider ends a move; Left at the minimum sends nothing.
        if (_keyboardMoved) {
            _keyboardMoved = false;
            onSliderRelease(valueAt(_slider->value()));
        }
    });
    connect(_field, &QLineEdit::returnPressed, this,
            [this] { onTextFieldSubmitted(_field->text()); });
    connect(&_throttle, &ClockTimer::timeout, this, [this] { sendValue(_throttledValue); });
}

SliderField::~SliderField() {
    _throttle.stop();
}

QString SliderField::label() const {
    return _label->text();
}

void SliderField::setCaption(const QString& caption) {
    setPlaceCaption(_caption, caption);
    _caption->setVisible(!caption.isEmpty());
}

QLabel* SliderField::captionLabel() const {
    return _caption;
}

QString SliderField::fieldText() const {
    return _field->text();
}

double SliderField::valueAt(int position) const {
    return _range.minimum + position * (_range.maximum - _range.minimum) / _divisions;
}

int SliderField::positionOf(double value) const {
    const double span = _range.maximum - _range.minimum;
    if (span <= 0.0) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround((value - _range.minimum) / span * _divisions)),
                      0, _divisions);
}

void SliderField::showValue(double value) {
    // A value outside the range sits at the nearest end of the slider; the field tells it.
    _field->setText(noDecimals(value));
    _settingPosition = true;
    _slider->setValue(positionOf(value));
    _settingPosition = false;
}

void SliderField::showStoredValue(double value) {
    if (value == _currentValue || _slider->isSliderDown() || _throttle.isActive() ||
        _field->hasFocus()) {
        return;
    }
    _currentValue = value;
    showValue(value);
}

void SliderField::onSliderChange(double value) {
    _currentValue = value;
    _field->setText(noDecimals(value));
    if (!_slider->isSliderDown()) {
        _keyboardMoved = true;
    }
    if (_live) {
        _live(value);
    }
    if (!_throttle.isActive()) {
        // The throttle sends the value that started it, not the latest one; the release that
        // ends the move brings the final value.
        _throttledValue = value;
        _throttle.start(kSliderThrottle);
    }
}

void SliderField::onSliderRelease(double value) {
    _keyboardMoved = false;
    _throttle.stop();
    sendValue(value);
}

void SliderField::onTextFieldSubmitted(const QString& text) {
    bool ok = false;
    const double parsed = text.trimmed().toDouble(&ok);
    if (!ok || std::isnan(parsed)) {
        _field->setText(noDecimals(_currentValue));
        qCDebug(lcUi).noquote()
            << QStringLiteral("Invalid input for %1: \"%2\"").arg(label(), text);
        return;
    }
    const double clamped = std::clamp(parsed, _range.minimum, _range.maximum);
    // A throttled value from before the entry would otherwise reach the board after it.
    _throttle.stop();
    _currentValue = clamped;
    showValue(clamped);
    if (_live) {
        _live(clamped);
    }
    sendValue(clamped);
}

void SliderField::sendValue(double value) {
    if (_commit) {
        _commit(value);
    }
}

}  // namespace pravik::ui
