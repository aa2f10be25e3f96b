#pragma once

#include <QHBoxLayout>
#include <QWidget>

namespace pravik::ui {

// A row of controls within one of the Settings cards' rows (a field and its buttons), laid out
// alike on every card.
inline QWidget* controlRow(QWidget* parent, QHBoxLayout** layout) {
    auto* holder = new QWidget(parent);
    *layout = new QHBoxLayout(holder);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(6);
    return holder;
}

}  // namespace pravik::ui
