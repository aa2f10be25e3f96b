#pragma once

#include <QLabel>
#include <QString>

namespace pravik::ui {

// A label the style sheet finds by its object name.
inline QLabel* namedLabel(const QString& text, const QString& objectName,
                          QWidget* parent = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(objectName);
    return label;
}

}  // namespace pravik::ui
