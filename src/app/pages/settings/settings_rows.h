#pragma once

#include <QHBoxLayout>
#include <QString>
#include <QWidget>

#include <functional>

namespace pravik::ui {

// The settings page's row maker, handed to each card: (control, label, hint) in, the row out.
using AddSettingsRow = std::function<QWidget*(QWidget*, const QString&, const QString&)>;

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
