/*
 * Draws a round progress indicator whose state lives in a few flags that the setters change and
 * paintEvent reads. A timer advances the angle of the turning arc, and it runs only while the ring
 * is both indeterminate and visible. The setters and the show and hide handlers keep that rule
 * between them.
 */
#include "widgets/progress_ring.h"

#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "theme.h"

namespace pravik::ui {

ProgressRing::ProgressRing(QWidget* parent) : QWidget(parent), _spin(new QTimer(this)) {
    setObjectName(QStringLiteral("progressRing"));
    setFixedSize(kDiameter, kDiameter);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // Six degrees per 16 ms tick makes a full turn in 60 ticks, just under a second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void ProgressRing::setIndeterminate() {
    _indeterminate = true;
    _failed = false;
    // A hidden ring only records the state here; showEvent starts the timer later.
    if (isVisible()) {
        _spin->start();
    }
    update();
}

void ProgressRing::setProgress(double fraction, int percent) {
    _indeterminate = false;
    _failed = false;
    _fraction = std::clamp(fraction, 0.0, 1.0);
    _percent = percent;
    _spin->stop();
    update();
}

void ProgressRing::setFailed(double fraction) {
    // Passing the stored percentage back keeps it unchanged. The flag must be set afterwards
    // because setProgress clears it; the repaint is only queued by then, so it already sees the
    // failure.
    setProgress(fraction, _percent);
    _failed = true;
}

QString ProgressRing::centreText() const {
    if (_indeterminate) {
        return {};
    }
    return _failed ? QStringLiteral("!") : QString::number(_percent) + QLatin1Char('%');
}

// The turning arc costs a repaint a frame: only while it can be seen.
void ProgressRing::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_indeterminate) {
        _spin->start();
    }
}

void ProgressRing::hideEvent(QHideEvent* event) {
    _spin->stop();
    QWidget::hideEvent(event);
}

void ProgressRing::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(kStroke, kStroke, -kStroke, -kStroke);
    const QColor accent = QColor::fromRgba(_failed ? tokens::kDanger : tokens::kAccent);
    if (_indeterminate) {
        painter.setPen(QPen(accent, kStroke, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(box, -_angle * 16, 270 * 16);
        return;
    }
    painter.setPen(QPen(QColor::fromRgba(tokens::kAccentTrack), kStroke));
    painter.drawEllipse(box);
    painter.setPen(QPen(accent, kStroke, Qt::SolidLine, Qt::FlatCap));
    // Clockwise from twelve o'clock.
    painter.drawArc(box, 90 * 16, -static_cast<int>(_fraction * 360.0 * 16.0));
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(tokens::kFontHeading);
    painter.setFont(font);
    painter.setPen(_failed ? accent : QColor::fromRgba(tokens::kInkStrong));
    painter.drawText(rect(), Qt::AlignCenter, centreText());
}

}  // namespace pravik::ui
