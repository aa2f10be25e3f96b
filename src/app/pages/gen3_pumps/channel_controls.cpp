/*
 * Shows one pump channel as a card with voltage and frequency sliders, an on/off switch and, for
 * one driver type, a signal shape choice. User input goes out through the Gen3Board behind the
 * board handle, which is looked up again for each action and may be null. In the other direction,
 * sync() brings the stored channel state back into the widgets without sending anything. The on
 * state and the shape are also kept in the card, and showOnState() and showShape() draw them from
 * there.
 */
#include "pages/gen3_pumps/channel_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

#include "inventory/vocabulary.h"
#include "theme.h"
#include "widgets/place_caption.h"
#include "widgets/signal_shape_choice.h"
#include "widgets/slider_field.h"
#include "widgets/toggle_switch.h"

namespace pravik::ui {

ChannelControls::ChannelControls(BoardHandle board, const QString& label, Location prefix,
                                 DriverType driver, QWidget* parent)
    : QFrame(parent), _board(std::move(board)), _prefix(std::move(prefix)), _driver(driver) {
    setObjectName(QStringLiteral("channelCard"));
    setAttribute(Qt::WA_StyledBackground);
    setFixedSize(kDriverCardWidth, kDriverCardHeight);

    // Callers only build cards for channels with a driver (the ranges of board/limits.h, which
    // a protocol's check uses too); a stray empty slot gets the widest range rather than
    // undefined values.
    const DriverRange range = driverRange(driver).value_or(DriverRange{{0, 250, 1}, {1, 800, 1}});
    // A channel shown for the first time starts at its driver's highest voltage, and the card
    // stores that start, so a session saved before the user touches it keeps what was shown.
    Gen3Board* gen3 = _board.gen3();
    // Without a Gen3Board the card still opens, at the range's highest voltage and a frequency of
    // 100, with the shape and on state at their struct defaults.
    const Gen3ChannelState persisted =
        gen3 != nullptr ? gen3->channelOr(_prefix, range.voltage.max)
                        : Gen3ChannelState{.voltage = range.voltage.max, .frequency = 100.0};
    // Runs only when nothing is stored for this location, so reopening a card does not overwrite
    // earlier settings.
    if (gen3 != nullptr && !gen3->channel(_prefix)) {
        gen3->storeChannel(
            _prefix, {persisted.voltage, persisted.frequency, persisted.signalShape, persisted.on});
    }
    _on = persisted.on;
    _signalShape = persisted.signalShape;

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 10);
    column->setSpacing(8);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    _label = new QLabel(label, this);
    _label->setObjectName(QStringLiteral("cardLabel"));
    header->addWidget(_label);
    header->addStretch(1);
    _placeCaption = makePlaceCaption(placeCaption(_prefix), this);
    header->addWidget(_placeCaption);
    column->addLayout(header);

    // The slider gets two callbacks with separate jobs: the first sends the voltage to the pump,
    // the second records it in the stored channel state. With the fallback range it runs from 0 to
    // 250 in steps of 1.
    _voltage = new SliderField(
        QStringLiteral("Voltage"), QString::fromUtf8(kPumpAmplitudeUnit),
        {range.voltage.min, range.voltage.max, range.voltage.step}, persisted.voltage, {},
        [this](double v) {
            // Fetched anew on each call instead of capturing the constructor's pointer, which
            // could be out of date by the time the user moves the slider.
            if (Gen3Board* gen3 = _board.gen3()) {
                gen3->setPumpVoltage(_prefix, v);
            }
        },
        [this](double v) {
            if (Gen3Board* gen3 = _board.gen3()) {
                gen3->storeChannel(_prefix, {.voltage = v});
            }
        },
        nullptr, this);
    column->addWidget(_voltage);
    // Split like the voltage slider: sending and storing are separate callbacks, and the stored
    // change names the frequency alone.
    _frequency = new SliderField(
        QStringLiteral("Frequency"), QString::fromUtf8(kPumpFrequencyUnit),
        {range.frequency.min, range.frequency.max, range.frequency.step}, persisted.frequency, {},
        [this](double f) {
            if (Gen3Board* gen3 = _board.gen3()) {
                gen3->setPumpFrequency(_prefix, f);
            }
        },
        [this](double f) {
            if (Gen3Board* gen3 = _board.gen3()) {
                gen3->storeChannel(_prefix, {.frequency = f});
            }
        },
        nullptr, this);
    column->addWidget(_frequency);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    _switch = new ToggleSwitch(this);
    _switch->setObjectName(QStringLiteral("channelSwitch"));
    // The switch has no text of its own, so assistive tools get the channel's label with " on"
    // added.
    _switch->setAccessibleName(label + QStringLiteral(" on"));
    row->addWidget(_switch);
    _status = new QLabel(this);
    _status->setObjectName(QStringLiteral("channelStatus"));
    row->addWidget(_status);
    row->addStretch(1);
    // For other drivers _shape and _shapeCaption stay null, so code using them has to check first.
    if (driver == DriverType::maxdriver) {
        // The shape's name in protocols stands under the drop-down, in the card's spare room.
        _shape = new SignalShapeChoice(this);
        row->addWidget(_shape);
        _shapeCaption = makePlaceCaption(QString(), this);
        connect(_shape, &SignalShapeChoice::chosen, this, &ChannelControls::onSignalShapeChanged);
    }
    // The spare room goes below the switch, so the switch stands at the same height on every
    // card, whether a shape's caption hangs under the drop-down or not.
    column->addLayout(row);
    if (_shapeCaption != nullptr) {
        // Cancels the column's spacing of 8 with -8, so the caption sits directly under the row
        // holding the drop-down.
        column->addSpacing(-column->spacing());
        column->addWidget(_shapeCaption, 0, Qt::AlignRight);
    }
    column->addStretch(1);

    // Both read the members set from the stored state above. QAbstractButton emits clicked for
    // user clicks but not for setChecked(), so neither this call nor a later sync() runs
    // onToggle() and switches the pump.
    showOnState();
    showShape();
    connect(_switch, &QAbstractButton::clicked, this, &ChannelControls::onToggle);
}

// Null unless the driver is a maxdriver.
QComboBox* ChannelControls::shapeChoice() const {
    return _shape;
}

QString ChannelControls::label() const {
    return _label->text();
}

// The card shows the requested state at once, before the command is passed on, and does so even
// when there is no Gen3Board to take it.
void ChannelControls::onToggle(bool on) {
    _on = on;
    showOnState();
    if (Gen3Board* gen3 = _board.gen3()) {
        gen3->switchPump(_prefix, on);
    }
}

void ChannelControls::sync() {
    const Gen3Board* gen3 = _board.gen3();
    const std::optional<Gen3ChannelState> stored =
        gen3 != nullptr ? gen3->channel(_prefix) : std::nullopt;
    // With no Gen3Board or no stored entry the card keeps what it shows.
    if (!stored) {
        return;
    }
    // The switch and status are redrawn only on a difference: if the store says on while the card
    // has off, _on becomes true and the label changes to RUNNING.
    if (stored->on != _on) {
        _on = stored->on;
        showOnState();
    }
    if (stored->signalShape != _signalShape) {
        _signalShape = stored->signalShape;
        showShape();
    }
    // The card holds no copy of the slider values, so both are handed over on every sync without a
    // comparison here.
    _voltage->showStoredValue(stored->voltage);
    _frequency->showStoredValue(stored->frequency);
}

void ChannelControls::onSignalShapeChanged(SignalShape shape) {
    // Set before showShape(), which draws the caption from this member and not from an argument.
    _signalShape = shape;
    showShape();
    if (Gen3Board* gen3 = _board.gen3()) {
        gen3->setPumpSignalShape(_prefix, shape);
    }
}

void ChannelControls::showOnState() {
    _switch->setChecked(_on);
    _status->setText(_on ? QStringLiteral("RUNNING") : QStringLiteral("STOPPED"));
    // palette() gives a constant reference, so a copy is changed and set back; WindowText is the
    // role a label draws its text with.
    QPalette palette = _status->palette();
    palette.setColor(QPalette::WindowText,
                     _on ? QColor::fromRgba(kAccent) : QColor::fromRgba(kIdleGrey));
    _status->setPalette(palette);
}

void ChannelControls::showShape() {
    // Checking _shape covers the caption as well, since the constructor creates the two together.
    if (_shape != nullptr) {
        _shape->showShape(_signalShape);
        setPlaceCaption(_shapeCaption,
                        memberCaption(QStringLiteral("shape"), shapeCaption(_signalShape)));
    }
}

}  // namespace pravik::ui
