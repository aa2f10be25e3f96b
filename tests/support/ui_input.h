#pragma once

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

namespace pravik::testing {

// Types the text into the field, as a user does after clearing it, and presses Return.
inline void submit(QLineEdit* field, const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Picks the entry by its text, as a user does from the drop-down.
inline void choose(QComboBox* choice, const QString& name) {
    const int index = choice->findText(name);
    ASSERT_GE(index, 0) << name.toStdString();
    choice->setCurrentIndex(index);
    emit choice->activated(index);
}

}  // namespace pravik::testing
