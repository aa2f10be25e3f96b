#include "widgets/busy_overlay.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "theme.h"

namespace pravik::ui {

BusyOverlay::BusyOverlay(QWidget* parent) : QWidget(parent), _spin(new QTimer(this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    parent->installEventFilter(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        _angle = (_angle + 6) % 360;
        update();
    });
}

void BusyOverlay::setBusy(bool busy) {
    if (busy) {
        setGeometry(parentWidget()->rect());
        raise();
        show();
        setFocus();
        _spin->start();
    } else {
        _spin->stop();
        hide();
    }
}

bool BusyOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(tokens::kScrim));
    const int d = 48;
    const QRectF box(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    QPen pen(QColor::fromRgba(kAccent), 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

}  // namespace pravik::ui
