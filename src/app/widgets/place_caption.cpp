/*
 * Turns locations, members and signal shapes into protocol wording, and keeps labels showing such
 * text. New labels and later updates both go through setPlaceCaption, so text and tooltip change
 * together.
 */
#include "widgets/place_caption.h"

#include <QLabel>

#include "protocol/operations.h"
#include "widgets/named_label.h"

namespace pravik::ui {

QString placeCaption(const Location& location) {
    // An empty caption would read as no address at all; the base board's is the empty text.
    return location.isBase() ? QStringLiteral("location \"\"") : location.text();
}

QString memberCaption(const QString& member, const QString& value) {
    return member + QLatin1Char(' ') + value;
}

QString memberCaption(const QString& member, int number) {
    return memberCaption(member, QString::number(number));
}

QString shapeCaption(SignalShape shape) {
    const auto names = protocol::signalShapeNames();
    const auto index = static_cast<size_t>(code(shape));
    // A code past the end of the name table gives an empty string instead of an out-of-range read.
    return index < names.size() ? QString::fromLatin1(names[index]) : QString();
}

QLabel* makePlaceCaption(const QString& text, QWidget* parent) {
    auto* caption = namedLabel(QString(), QStringLiteral("placeCaption"), parent);
    // The label starts empty, so an empty text returns early there and sets no tooltip.
    setPlaceCaption(caption, text);
    return caption;
}

void setPlaceCaption(QLabel* caption, const QString& text) {
    if (caption->text() == text) {
        return;
    }
    caption->setText(text);
    caption->setToolTip(QStringLiteral("In protocols and scripts: %1").arg(text));
}

}  // namespace pravik::ui
