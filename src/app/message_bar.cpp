#include "message_bar.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "platform/clock.h"

namespace pravik::ui {

namespace {

constexpr int kMargin = 16;
constexpr int kSpacing = 8;

// Messages carry text from boards and files: shown as it is, never as markup, and never so long
// that one message covers the window.
QString shortened(const QString& text) {
    constexpr qsizetype kMaxChars = 500;
    if (text.size() <= kMaxChars) {
        return text;
    }
    // Never half a surrogate pair in front of the ellipsis.
    const qsizetype cut = text.at(kMaxChars - 2).isHighSurrogate() ? kMaxChars - 2 : kMaxChars - 1;
    return text.left(cut) + QChar(0x2026);
}

void removeItem(QVBoxLayout* layout, int index) {
    QLayoutItem* item = layout->takeAt(index);
    delete item->widget();
    delete item;
}

}  // namespace

MessageBarHost::MessageBarHost(QWidget* window)
    : QWidget(window),
      _layout(new QVBoxLayout(this)),
      _notices(new QWidget(window)),
      _noticeLayout(new QVBoxLayout(_notices)) {
    setObjectName(QStringLiteral("messageBarHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _layout->setContentsMargins(kMargin, 0, kMargin, kMargin);
    _layout->setSpacing(kSpacing);
    _layout->addStretch();
    _notices->setObjectName(QStringLiteral("messageNotices"));
    _noticeLayout->setContentsMargins(0, 0, 0, 0);
    _noticeLayout->setSpacing(kSpacing);
    _notices->hide();
    window->installEventFilter(this);
    place();
}

void MessageBarHost::showMessage(const QString& text) {
    // A burst of messages (a board unplugged mid-stream) must not cover the window.
    const int room = std::max(1, kMaxBars - _noticeLayout->count());
    while (_layout->count() - 1 >= room) {
        removeItem(_layout, 1);
    }
    auto* bar = new QLabel(shortened(text), this);
    bar->setTextFormat(Qt::PlainText);
    bar->setObjectName(QStringLiteral("messageBar"));
    bar->setWordWrap(true);
    _layout->addWidget(bar);
    Clock::instance().callAfter(Millis{kShowMs}, bar, [this, bar] {
        // Out of the column at once, however long the deletion waits for the event loop.
        _layout->removeWidget(bar);
        bar->hide();
        bar->deleteLater();
    });
    place();
    raise();
    show();
}

void MessageBarHost::showNotice(const QString& text) {
    const QString shown = shortened(text);
    for (int i = _noticeLayout->count() - 1; i >= 0; --i) {
        auto* label = _noticeLayout->itemAt(i)->widget()->findChild<QLabel*>(
            QStringLiteral("messageNoticeText"));
        if (label->text() == shown) {
            removeItem(_noticeLayout, i);
        }
    }
    while (_noticeLayout->count() >= kMaxNotices) {
        removeItem(_noticeLayout, 0);
    }

    auto* notice = new QFrame(_notices);
    notice->setObjectName(QStringLiteral("messageNotice"));
    notice->setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(notice);
    row->setContentsMargins(kMargin, kSpacing, kSpacing, kSpacing);
    row->setSpacing(kSpacing);
    auto* label = new QLabel(shown, notice);
    label->setObjectName(QStringLiteral("messageNoticeText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // A failure often names a path or quotes a tool: the user may want to copy it.
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(label, 1);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), notice);
    dismiss->setObjectName(QStringLiteral("messageNoticeDismiss"));
    dismiss->setCursor(Qt::PointingHandCursor);
    dismiss->setAutoDefault(false);
    row->addWidget(dismiss, 0, Qt::AlignVCenter);
    connect(dismiss, &QPushButton::clicked, this, [this, notice] {
        _noticeLayout->removeWidget(notice);
        notice->hide();
        notice->deleteLater();
        place();
    });
    _noticeLayout->addWidget(notice);
    // Messages shown before it make room, so the column keeps to its height.
    while (_layout->count() - 1 > std::max(1, kMaxBars - _noticeLayout->count())) {
        removeItem(_layout, 1);
    }
    place();
}

QStringList MessageBarHost::visibleMessages() const {
    QStringList texts;
    // Item 0 is the stretch that keeps the bars at the bottom.
    for (int i = 1; i < _layout->count(); ++i) {
        texts << static_cast<QLabel*>(_layout->itemAt(i)->widget())->text();
    }
    return texts;
}

QStringList MessageBarHost::visibleNotices() const {
    QStringList texts;
    for (int i = 0; i < _noticeLayout->count(); ++i) {
        texts << _noticeLayout->itemAt(i)
                     ->widget()
                     ->findChild<QLabel*>(QStringLiteral("messageNoticeText"))
                     ->text();
    }
    return texts;
}

bool MessageBarHost::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void MessageBarHost::place() {
    const QRect area = parentWidget()->rect();
    int noticesHeight = 0;
    if (_noticeLayout->count() > 0) {
        const int width = std::max(0, area.width() - 2 * kMargin);
        noticesHeight = _notices->hasHeightForWidth() ? _notices->heightForWidth(width)
                                                      : _notices->sizeHint().height();
        _notices->setGeometry(kMargin, area.bottom() + 1 - kMargin - noticesHeight, width,
                              noticesHeight);
        _notices->show();
        _notices->raise();
    } else {
        _notices->hide();
    }
    // Ordinary messages stack above the notices.
    _layout->setContentsMargins(kMargin, 0, kMargin,
                                kMargin + (noticesHeight > 0 ? noticesHeight + kSpacing : 0));
    setGeometry(area);
    raise();
}

}  // namespace pravik::ui
