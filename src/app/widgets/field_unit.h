#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace pravik::ui {

// The unit of a field that takes a number, shown right after the field in the same look on every
// page ("µl/min", "V", "sec"). The label takes the field as its buddy, so whoever looks at a field
// (a test, an accessibility tool) can find its unit. An empty unit shows nothing and takes no
// room.
[[nodiscard]] QLabel* fieldUnit(QWidget* field, const QString& unit, QWidget* parent);

// Changes the unit shown, for a field whose unit follows a choice (a control type).
void setFieldUnit(QLabel* label, const QString& unit);

// The unit shown beside the field; empty when it shows none.
[[nodiscard]] QString shownUnit(const QWidget* field);

}  // namespace pravik::ui
