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
    const QColor on = QColor::fromRgba(kAccent);
    const QColor off(0xBD, 0xBD, 0xBD);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? on.lighter(160) : off);
    painter.drawRoundedRect(track, track.height() / 2, track.height() / 2);

    const qreal d = height() - 2.0;
    const qreal x = isChecked() ? width() - d - 1.0 : 1.0;
    if (hasFocus()) {
        painter.setBrush(QColor(0, 152, 192, 60));
        painter.drawEllipse(QRectF(x - 2, -1, d + 4, d + 4).adjusted(0, 0, 0, 0));
    }
    painter.setBrush(isChecked() ? on : QColor(0xFA, 0xFA, 0xFA));
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.drawEllipse(QRectF(x, 1, d, d));
}

}  // namespace pravik::ui
