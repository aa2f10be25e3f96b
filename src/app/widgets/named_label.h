#pragma once

#include <QLabel>
#include <QString>

namespace pravik::ui {

// A label the style sheet finds by its object name. Plain text: none of the program's own texts
// needs markup, and one that carries a name from outside must not be read as such.
inline QLabel* namedLabel(const QString& text, const QString& objectName,
                          QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace pravik::ui
