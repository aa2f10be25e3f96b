/*
 * Drives one notice from showNotice to its end: the dialog is found as a named child of the window
 * given to the prompter, its texts are checked, and pressing its single button completes the
 * returned result.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "dialog_prompter.h"
#include "support/pty_board.h"

namespace pravik::ui {
namespace {

using testing::waitUntil;

TEST(DialogPrompterNoticeTest, ANoticeHasOneButtonAndEndsWhenItIsPressed) {
    QWidget window;
    window.show();
    DialogPrompter prompter;
    prompter.setParentWidget(&window);
    // Shared so that the callback still has a live flag if a failed ASSERT leaves the test early.
    auto done = std::make_shared<bool>(false);
    prompter.showNotice({"File In Use", "Please close it and try again.", "OK"}).then([done] {
        *done = true;
    });

    auto* dialog = window.findChild<QDialog*>("noticeDialog");
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(dialog->windowTitle(), "File In Use");
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_TRUE(texts.contains("Please close it and try again."));
    // Collecting the buttons, not looking up one, makes a second button fail the test.
    const auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_FALSE(*done);

    buttons[0]->click();
    EXPECT_TRUE(waitUntil([&] { return *done; }));
}

}  // namespace
}  // namespace pravik::ui
