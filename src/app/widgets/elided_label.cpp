#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>

#include <algorithm>

namespace pravik::ui {

namespace {

// A label asks for no more than this many average characters; the layout may give it more.
constexpr int kNaturalChars = 48;
// Enough to tell two names apart once they are cut.
constexpr int kMinimumChars = 6;

QString oneLine(const QString& text) {
    QString line = text;
    for (QChar& c : line) {
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        }
    }
    return line;
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
    if (text == _full) {
        return;
    }
    _full = text;
    _line = oneLine(text);
    _lineWidth = -1;
    updateGeometry();
    elide();
}

QSize ElidedLabel::sizeHint() const {
    return hintFor(kNaturalChars);
}

QSize ElidedLabel::minimumSizeHint() const {
    return hintFor(kMinimumChars);
}

QSize ElidedLabel::hintFor(int chars) const {
    const QFontMetrics metrics(font());
    // Layouts ask often; a 4 KiB name is measured once.
    if (_lineWidth < 0) {
        _lineWidth = metrics.horizontalAdvance(_line);
    }
    const int wanted = std::min(
        _lineWidth, metrics.averageCharWidth() * chars + metrics.horizontalAdvance(QChar(0x2026)));
    // What the label puts around its text (frame, margins, a style sheet's padding) as QLabel
    // measures it for the text shown now.
    const QSize shown = QLabel::sizeHint();
    return {shown.width() - metrics.horizontalAdvance(text()) + wanted, shown.height()};
}

void ElidedLabel::elide() {
    // Until it has been laid out a label's width means nothing; it shows the whole text then.
    const int width = contentsRect().width() - 2 * margin();
    const QString shown =
        isVisible() ? QFontMetrics(font()).elidedText(_line, Qt::ElideMiddle, std::max(width, 0))
                    : _line;
    if (shown != text()) {
        setText(shown);
    }
    const QString tip = shown == _line && _line == _full ? QString() : _full;
    if (tip != toolTip()) {
        setToolTip(tip);
    }
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        _lineWidth = -1;
        updateGeometry();
        elide();
    }
}

QString elideMiddle(const QString& text, qsizetype maxChars) {
    if (text.size() <= maxChars || maxChars < 3) {
        return text;
    }
    qsizetype head = (maxChars - 1) / 2;
    qsizetype tail = maxChars - 1 - head;
    // Never half a surrogate pair beside the ellipsis.
    if (text.at(head - 1).isHighSurrogate()) {
        --head;
    }
    if (text.at(text.size() - tail).isLowSurrogate()) {
        --tail;
    }
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

}  // namespace pravik::ui
