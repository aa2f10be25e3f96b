/*
 * Drives one stored setting of a generation-2 board, a pump amplitude or a group frequency, from a
 * slider with a number field. The constructor reads the stored value and builds the trailing part
 * the spec asks for. User edits of the number come back through the callback given to the
 * SliderField and end in storeAndSend(), while the switch goes through onToggle() and the
 * drop-down through onSignalShapeChanged(). sync() runs the other way and copies the stored values
 * into the widgets. The board is looked up through the handle for each action, because it can be
 * gone by then.
 */
#include "pages/gen2_pumps/slider_control.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "inventory/vocabulary.h"
#include "platform/log_categories.h"
#include "theme.h"
#include "widgets/place_caption.h"
#include "widgets/signal_shape_choice.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

namespace {

// Switch and its state, drop-down or empty space: the fields line up.
constexpr int kTrailingWidth = 120;

}  // namespace

SliderControl::SliderControl(BoardHandle board, SliderSpec spec, QWidget* parent)
    : QFrame(parent), _board(std::move(board)), _spec(std::move(spec)) {
    setObjectName(QStringLiteral("sliderCard"));
    setAttribute(Qt::WA_StyledBackground);
    double initial = 0.0;
    // With no generation-2 board behind the handle the control is still built, showing 0 and the
    // member defaults: channel off, sine shape.
    if (const Gen2Board* gen2 = _board.gen2()) {
        if (_spec.isFrequency) {
            initial = gen2->frequency(_spec.channel);
            _currentSignalShape = gen2->signalShape(_spec.channel).value_or(SignalShape::sine);
        } else {
            initial = gen2->amplitude(_spec.channel);
            _isChannelActive = gen2->pumpOn(_spec.channel);
        }
    }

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
        // In words as well, as the generation-3 pumps say it.
        _status = new QLabel(trailing);
        _status->setObjectName(QStringLiteral("channelStatus"));
        trailingRow->addWidget(_status);
        trailingRow->addStretch(1);
        // clicked reports user clicks and not setChecked(), so onToggle() and sync() can set the
        // switch without causing another command.
        connect(_switch, &QAbstractButton::clicked, this, &SliderControl::onToggle);
    } else if (_spec.isFrequency && _spec.showSignalShape) {
        _shape = new SignalShapeChoice(trailing);
        _shape->showShape(_currentSignalShape);
        trailingRow->addWidget(_shape);
        connect(_shape, &SignalShapeChoice::chosen, this, &SliderControl::onSignalShapeChanged);
    }

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(0);
    _entry = new SliderField(
        _spec.label, QString::fromUtf8(_spec.isFrequency ? kPumpFrequencyUnit : kPumpAmplitudeUnit),
        {_spec.minimum, _spec.maximum, _spec.step}, initial, {.clampInitialValue = false},
        [this](double value) { storeAndSend(value); }, nullptr, trailing, this);
    column->addWidget(_entry);
    // Both calls use _entry, and they also read _status and _shape, so they come after the whole
    // row is built.
    showActive();
    showCaption();
}

void SliderControl::showCaption() {
    // Protocols and scripts count channels and groups from 1; the page's lists count from 0.
    QString caption = memberCaption(
        _spec.isFrequency ? QStringLiteral("group") : QStringLiteral("channel"), _spec.channel + 1);
    if (_shape != nullptr) {
        caption += QStringLiteral(" · ") +
                   memberCaption(QStringLiteral("shape"), shapeCaption(_currentSignalShape));
    }
    _entry->setCaption(caption);
}

void SliderControl::showActive() {
    // A frequency has no on state, so its slider is drawn active throughout; an amplitude slider
    // follows its channel.
    const bool active = _spec.isFrequency || _isChannelActive;
    if (_status != nullptr) {
        _status->setText(_isChannelActive ? QStringLiteral("RUNNING") : QStringLiteral("STOPPED"));
        QPalette palette = _status->palette();
        palette.setColor(QPalette::WindowText,
                         QColor::fromRgba(_isChannelActive ? kAccent : kIdleGrey));
        _status->setPalette(palette);
    }
    Slider* slider = _entry->slider();
    // An unset property reads as false, so a channel that starts off would look unchanged here.
    // The isValid() test makes the first call set the property and repolish even then.
    if (slider->property("active").toBool() != active || !slider->property("active").isValid()) {
        slider->setProperty("active", active);
        repolish(slider);
    }
}

void SliderControl::onToggle(bool on) {
    _isChannelActive = on;
    if (_switch != nullptr) {
        _switch->setChecked(on);
    }
    showActive();
    Gen2Board* gen2 = _board.gen2();
    if (gen2 == nullptr || _spec.isFrequency) {
        return;
    }
    // Switching on sends the amplitude shown, even one a running throttle has not stored yet.
    if (on && gen2->amplitude(_spec.channel) != currentValue()) {
        // The throttle stops first so that it does not deliver the same value again later. The
        // amplitude must be in the store before switchPump(), as the switch-on takes it from
        // there: with 100 stored and 150 on the slider, 150 is stored and the pump starts with it.
        _entry->stopThrottle();
        gen2->storeAmplitude(_spec.channel, currentValue());
    }
    gen2->switchPump(_spec.channel, on);
}

void SliderControl::sync() {
    const Gen2Board* gen2 = _board.gen2();
    if (gen2 == nullptr) {
        return;
    }
    if (_spec.isFrequency) {
        _entry->showStoredValue(gen2->frequency(_spec.channel));
        // A group without a stored shape counts as sine, the same default as in the constructor,
        // so it does not look like a change.
        const SignalShape shape = gen2->signalShape(_spec.channel).value_or(SignalShape::sine);
        if (shape != _currentSignalShape) {
            _currentSignalShape = shape;
            if (_shape != nullptr) {
                _shape->showShape(shape);
            }
            showCaption();
        }
        return;
    }
    _entry->showStoredValue(gen2->amplitude(_spec.channel));
    if (gen2->pumpOn(_spec.channel) != _isChannelActive) {
        _isChannelActive = gen2->pumpOn(_spec.channel);
        if (_switch != nullptr) {
            _switch->setChecked(_isChannelActive);
        }
        showActive();
    }
}

void SliderControl::onSignalShapeChanged(SignalShape shape) {
    if (!_spec.isFrequency) {
        return;
    }
    _currentSignalShape = shape;
    if (_shape != nullptr) {
        _shape->showShape(shape);
    }
    showCaption();
    if (Gen2Board* gen2 = _board.gen2()) {
        gen2->setPumpSignalShape(_spec.channel, shape);
    }
    qCDebug(lcUi).noquote() << QStringLiteral("Signal shape updated: %1").arg(text(shape));
}

void SliderControl::storeAndSend(double value) {
    Gen2Board* gen2 = _board.gen2();
    if (gen2 == nullptr) {
        return;
    }
    if (_spec.isFrequency) {
        // For a frequency spec.channel is a group index, for an amplitude a pump channel;
        // isFrequency decides which numbering applies.
        gen2->setPumpFrequency(_spec.channel, value);
    } else {
        // Stores always; sends only while the channel runs.
        gen2->setPumpAmplitude(_spec.channel, value);
    }
}

}  // namespace pravik::ui
