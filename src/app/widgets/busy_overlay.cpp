/*
 * Covers the parent widget while work runs. setBusy(true) sizes, raises, shows and focuses the
 * overlay and starts the timer that turns the arc; setBusy(false) stops the timer and hides it. An
 * event filter on the parent keeps both the same size. The button and Escape meet in
 * requestCancel(), which only emits cancelRequested(): the overlay stays up until setBusy(false)
 * is called.
 */
#include "widgets/busy_overlay.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>

#include "theme.h"

namespace pravik::ui {

namespace {
constexpr int kSpinner = 48;
}

BusyOverlay::BusyOverlay(QWidget* parent)
    : QWidget(parent), _spin(new QTimer(this)), _cancel(new QPushButton(tr("Cancel"), this)) {
    setAttribute(Qt::WA_NoSystemBackground);
    _cancel->setObjectName(QStringLiteral("busyCancel"));
    _cancel->hide();
    connect(_cancel, &QPushButton::clicked, this, &BusyOverlay::requestCancel);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    // The parent must not be null. Qt does not resize a child along with its parent, hence the
    // filter.
    parent->installEventFilter(this);
    _spin->setInterval(16);
    connect(_spin, &QTimer::timeout, this, [this] {
        // 6 degrees every 16 ms makes a full turn in 60 ticks, about one second.
        _angle = (_angle + 6) % 360;
        update();
    });
}

void BusyOverlay::setBusy(bool busy, bool cancellable) {
    // Undoes what requestCancel() did to the button in an earlier run.
    _cancel->setText(tr("Cancel"));
    _cancel->setEnabled(true);
    _cancel->setVisible(busy && cancellable);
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

void BusyOverlay::requestCancel() {
    // Stops Escape when the operation is not cancellable, and a second request while the first is
    // pending.
    if (!_cancel->isVisible() || !_cancel->isEnabled()) {
        return;
    }
    // The command in flight still gets its pause; say so rather than look stuck.
    _cancel->setText(tr("Cancelling…"));
    _cancel->setEnabled(false);
    // The button loses focus once disabled; taking it back keeps keys coming to keyPressEvent().
    setFocus();
    emit cancelRequested();
}

void BusyOverlay::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        requestCancel();
    }
    // An ignored key event would travel on to the parent.
    event->accept();
}

void BusyOverlay::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const QSize hint = _cancel->sizeHint().expandedTo(QSize(120, 0));
    _cancel->setGeometry((width() - hint.width()) / 2, height() / 2 + kSpinner / 2 + 24,
                         hint.width(), hint.height());
}

void BusyOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(rect(), QColor::fromRgba(tokens::kScrim));
    const int d = kSpinner;
    const QRectF box(width() / 2.0 - d / 2.0, height() / 2.0 - d / 2.0, d, d);
    QPen pen(QColor::fromRgba(kAccent), 5, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    // drawArc() counts sixteenths of a degree, anticlockwise, so the minus turns the arc
    // clockwise.
    painter.drawArc(box, -_angle * 16, 270 * 16);
}

}  // namespace pravik::ui
