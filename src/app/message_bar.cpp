#include "message_bar.h"

#include <QEvent>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace pravik::ui {

MessageBarHost::MessageBarHost(QWidget* window) : QWidget(window), _layout(new QVBoxLayout(this)) {
    setObjectName(QStringLiteral("messageBarHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    _layout->setContentsMargins(16, 0, 16, 16);
    _layout->setSpacing(8);
    _layout->addStretch();
    window->installEventFilter(this);
    place();
}

void MessageBarHost::showMessage(const QString& text) {
    // A burst of messages (a board unplugged mid-stream) must not cover the window.
    while (_layout->count() - 1 >= kMaxBars) {
        QLayoutItem* oldest = _layout->takeAt(1);
        delete oldest->widget();
        delete oldest;
    }
    // Messages carry text from boards and files: shown as it is, never as markup, and never so
    // long that one message covers the window.
    constexpr qsizetype kMaxChars = 500;
    QString shown = text;
    if (shown.size() > kMaxChars) {
        // Never half a surrogate pair in front of the ellipsis.
        const qsizetype cut =
            shown.at(kMaxChars - 2).isHighSurrogate() ? kMaxChars - 2 : kMaxChars - 1;
        shown = shown.left(cut) + QChar(0x2026);
    }
    auto* bar = new QLabel(shown, this);
    bar->setTextFormat(Qt::PlainText);
    bar->setObjectName(QStringLiteral("messageBar"));
    bar->setWordWrap(true);
    _layout->addWidget(bar);
    QTimer::singleShot(kShowMs, bar, [bar] { bar->deleteLater(); });
    place();
    raise();
    show();
}

QStringList MessageBarHost::visibleMessages() const {
    QStringList texts;
    for (const auto* bar : findChildren<QLabel*>(QStringLiteral("messageBar"))) {
        texts << bar->text();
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
    setGeometry(parentWidget()->rect());
    raise();
}

}  // namespace pravik::ui
