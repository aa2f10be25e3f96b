/*
 * Paints the track, the focus halo and the knob from the button's checked and focus state, leaving
 * the toggling to QAbstractButton.
 */
#include "widgets/toggle_switch.h"

#include <QPainter>

#include "theme.h"

namespace pravik::ui {

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setFixedSize(sizeHint());
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(1, 3, -1, -3);
    const QColor on = QColor::fromRgba(tokens::kAccent);
    const QColor off = QColor::fromRgba(tokens::kSwitchTrackOff);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on.lighter(160) : off);
    // A radius of half the height rounds the ends into semicircles.
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    // At 44 by 24 the knob is 22 wide and sits at x = 1 when off and 21 when on, one pixel from
    // either edge.
    const qreal d = height() - 2.0;
    const qreal x = isChecked() ? width() - d - 1.0 : 1.0;
    if (hasFocus()) {
        painter.setBrush(QColor::fromRgba(tokens::kAccentHalo));
        painter.drawEllipse(QRectF(x - 2, -1, d + 4, d + 4).adjusted(0, 0, 0, 0));
    }
    painter.setBrush(isChecked() ? on : QColor::fromRgba(tokens::kSwitchKnobOff));
    painter.setPen(QPen(QColor::fromRgba(tokens::kKnobOutline), tokens::kBorder));
    painter.drawEllipse(QRectF(x, 1, d, d));
}

}  // namespace pravik::ui
