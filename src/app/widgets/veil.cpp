/*
 * Covers a panel with a frosted, blurred picture of itself and a message, and disables the panel
 * underneath. buildControlPanelWithOverlay is the entry point: it adds the veil, updates its
 * message or removes it, and can be called repeatedly. The backdrop is a snapshot, so an event
 * filter on the panel follows its size and queues a new grab when it is resized or shown.
 */
#include "widgets/veil.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>

#include "theme.h"

namespace pravik::ui {

namespace {

constexpr int kBlurScale = 8;  // a cheap, even blur: shrink, then smooth back up

QPixmap blurred(const QPixmap& source) {
    if (source.isNull()) {
        return source;
    }
    // A 320 by 160 panel shrinks to 40 by 20 and is stretched back; the lower bound of 1 keeps a
    // side shorter than 8 pixels from becoming zero.
    const QSize full = source.size();
    const QSize small(std::max(1, full.width() / kBlurScale),
                      std::max(1, full.height() / kBlurScale));
    const QImage down =
        source.toImage().scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return QPixmap::fromImage(down.scaled(full, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

}  // namespace

Veil::Veil(QWidget* panel, const QString& message, const QString& glyph)
    : QWidget(panel), _message(message), _glyph(glyph) {
    setObjectName(QStringLiteral("veil"));
    setAttribute(Qt::WA_NoMousePropagation);
    setCursor(Qt::ForbiddenCursor);
    panel->installEventFilter(this);
    setGeometry(panel->rect());
    raise();
    // The panel's controls must not be reachable by Tab either.
    panel->setEnabled(false);
    setEnabled(true);
    // Deferred so the panel can be laid out before it is grabbed. The refresh also calls show(),
    // which a child added to an already visible panel needs. With this as context, Qt drops the
    // call if the veil is deleted first.
    QTimer::singleShot(0, this, &Veil::refreshBackdrop);
}

void Veil::setMessage(const QString& message) {
    _message = message;
    update();
}

void Veil::refreshBackdrop() {
    QWidget* target = panel();
    if (target == nullptr || target->size().isEmpty()) {
        return;
    }
    // The veil hides so that it is not part of its own picture. Meanwhile the flag makes the event
    // filter ignore the panel's events, which could otherwise queue another refresh.
    _grabbing = true;
    hide();
    _backdrop = blurred(target->grab());
    show();
    _grabbing = false;
    raise();
    update();
}

bool Veil::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && !_grabbing) {
        if (event->type() == QEvent::Resize) {
            // Until the queued grab runs, the old backdrop is painted stretched to the new size.
            setGeometry(parentWidget()->rect());
            QTimer::singleShot(0, this, &Veil::refreshBackdrop);
        } else if (event->type() == QEvent::Show) {
            QTimer::singleShot(0, this, &Veil::refreshBackdrop);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void Veil::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!_backdrop.isNull()) {
        painter.drawPixmap(rect(), _backdrop);
    }
    painter.fillRect(rect(), QColor::fromRgba(tokens::kFrost));

    QFont font = painter.font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleVeilText);
    painter.setFont(font);
    painter.setPen(QColor::fromRgba(tokens::kInkVeil));
    const QRect text = rect().adjusted(12, 12, -12, -12);
    if (_glyph.isEmpty()) {
        painter.drawText(text, Qt::AlignCenter | Qt::TextWordWrap, _message);
        return;
    }
    QFont iconFont = font;
    iconFont.setPointSizeF(font.pointSizeF() * tokens::kScaleVeilGlyph);
    painter.setFont(iconFont);
    const int iconHeight = QFontMetrics(iconFont).height();
    // The glyph's box ends at the vertical centre and the message starts 4 pixels below it, so the
    // pair stays balanced around the middle.
    painter.drawText(QRect(text.x(), text.center().y() - iconHeight, text.width(), iconHeight),
                     Qt::AlignHCenter | Qt::AlignBottom, _glyph);
    painter.setFont(font);
    painter.drawText(QRect(text.x(), text.center().y() + 4, text.width(), text.height() / 2),
                     Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, _message);
}

// The layer takes every pointer event so nothing behind it reacts.
void Veil::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void Veil::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void Veil::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void Veil::wheelEvent(QWheelEvent* event) {
    // Scrolling the page over a veiled panel must still work.
    event->ignore();
}

Veil* veilOf(const QWidget* panel) {
    // Direct children only, so a veil on a nested panel is not mistaken for this panel's own.
    return panel == nullptr ? nullptr
                            : panel->findChild<Veil*>(QString(), Qt::FindDirectChildrenOnly);
}

QWidget* buildControlPanelWithOverlay(QWidget* panel, bool disabled, const QString& overlayMessage,
                                      const QString& glyph) {
    if (panel == nullptr) {
        return panel;
    }
    Veil* veil = veilOf(panel);
    if (!disabled) {
        // The panel is enabled again only if a veil was there, so one disabled for another reason
        // stays that way.
        if (veil != nullptr) {
            delete veil;
            panel->setEnabled(true);
        }
        return panel;
    }
    if (veil != nullptr) {
        veil->setMessage(overlayMessage);
        return panel;
    }
    // The panel becomes the parent and owns the veil.
    new Veil(panel, overlayMessage, glyph);
    return panel;
}

}  // namespace pravik::ui
