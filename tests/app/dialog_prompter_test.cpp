/*
 * Checks the two dialogs DialogPrompter opens over a parent window, a notice and a question with a
 * deadline. Each test asks for a prompt, finds the resulting QDialog by its object name among the
 * parent's children, reads what it shows, ends it and waits for the continuation given to then()
 * to run. The deadline test runs on virtual time, so minutes pass at once.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include <memory>

#include "dialog_prompter.h"
#include "platform/clock.h"
#include "support/pty_board.h"

namespace pravik::ui {
namespace {

using testing::waitUntil;

TEST(DialogPrompterNoticeTest, ANoticeHasOneButtonAndEndsWhenItIsPressed) {
    QWidget window;
    window.show();
    DialogPrompter prompter;
    prompter.setParentWidget(&window);
    // The continuation holds its own share of the flag, so a late call would still write to live
    // memory.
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
    const auto buttons = dialog->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "OK");
    EXPECT_FALSE(*done);

    buttons[0]->click();
    EXPECT_TRUE(waitUntil([&] { return *done; }));
}

TEST(DialogPrompterNoticeTest, AQuestionWithADeadlineCountsDownToItAndSaysWhatHappensThen) {
    ScopedVirtualClock time;
    QWidget window;
    window.show();
    DialogPrompter prompter;
    prompter.setParentWidget(&window);
    PromptRequest question{.title = "Pulse and settle · step 3", .text = "Load the sample"};
    // The deadline is read from the clock after the virtual one is in place, so advancing that
    // clock moves the countdown.
    question.deadline = Clock::instance().steadyNow() + Millis{300'000};
    question.atDeadline = "the run is aborted";
    auto done = std::make_shared<bool>(false);
    prompter.confirm(question).then([done](bool) { *done = true; });

    auto* dialog = window.findChild<QDialog*>("confirmDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Pulse and settle · step 3");
    auto* countdown = dialog->findChild<QLabel*>("dialogCountdown");
    ASSERT_NE(countdown, nullptr);
    EXPECT_EQ(countdown->text(), "Without an answer within 5 min, the run is aborted.");
    // 300 s less 250.5 s leaves 49.5 s, shown as 50 s.
    time.clock.advance(Millis{250'500});
    EXPECT_TRUE(waitUntil([&] {
        return countdown->text() == "Without an answer within 50 s, the run is aborted.";
    })) << countdown->text().toStdString();
    // Rejecting the dialog must also settle the prompt, whatever answer it carries.
    dialog->reject();
    EXPECT_TRUE(waitUntil([&] { return *done; }));
}

}  // namespace
}  // namespace pravik::ui
