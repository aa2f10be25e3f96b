/*
 * Ties a unit label to its field by two marks set at creation, the object name and the buddy,
 * which the lookup later uses to recognise it among the field's siblings.
 */
#include "widgets/field_unit.h"

#include <QLabel>

namespace pravik::ui {

namespace {

constexpr char kObjectName[] = "fieldUnit";

}  // namespace

QLabel* fieldUnit(QWidget* field, const QString& unit, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(kObjectName));
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(field);
    setFieldUnit(label, unit);
    return label;
}

void setFieldUnit(QLabel* label, const QString& unit) {
    label->setText(unit);
    // Shown with its parent; showing a label that has none yet would make it a window.
    if (unit.isEmpty()) {
        label->hide();
    } else if (label->isHidden() && label->parentWidget() != nullptr) {
        label->show();
    }
}

QString shownUnit(const QWidget* field) {
    const QWidget* parent = field->parentWidget();
    if (parent == nullptr) {
        return {};
    }
    for (const QLabel* label : parent->findChildren<QLabel*>(QString::fromLatin1(kObjectName),
                                                             Qt::FindDirectChildrenOnly)) {
        if (label->buddy() == field) {
            // isHidden() is false for a label shown under a page that is not visible yet, so the
            // unit is reported before the page appears; isVisible() would not do that.
            return label->isHidden() ? QString() : label->text();
        }
    }
    return {};
}

}  // namespace pravik::ui
