/*
 * Drives loading and saving a session through the application shell: the question that comes
 * first, the wait before the load, the busy overlay and the new window that replaces the old one.
 * A test emits the window's request signal, answers the dialog found by object name, and then
 * steps the virtual clock and processes events until the shell shows another window. The session
 * file in the storage directory is the input, so a test that needs one writes it before asking for
 * the load.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "application_shell.h"
#include "main_window.h"
#include "message_bar.h"
#include "model/device_model.h"
#include "navigation.h"
#include "platform/storage.h"
#include "support/pty_board.h"

namespace pravik::ui {
namespace {

using testing::waitUntil;

class SessionFlowTest : public ::testing::Test {
  protected:
    // The file outlives a single test, so it is removed before the shell starts; otherwise one
    // test's session could be loaded by the next.
    void SetUp() override {
        QFile::remove(storagePath("session_config.json"));
        shell.start(std::nullopt);
    }
    // A window replaced by a load is deleted later; while the model still lives, so its pages'
    // pending refreshes cannot run in the next test against a model that is gone.
    void TearDown() override {
        // Deferred deletions are normally carried out by a running event loop, which these tests
        // do not have. Asking for this event type by name delivers them here.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // Looks in the shell's current window on each try, because the dialog appears only after
    // events have run. Returns null if none turned up, so callers assert before using it.
    QDialog* question() {
        QDialog* dialog = nullptr;
        waitUntil([&] {
            dialog = shell.window()->findChild<QDialog*>("confirmDialog");
            return dialog != nullptr && dialog->isVisible();
        });
        return dialog;
    }

    // The order of these members matters: they are destroyed in reverse, so the shell goes before
    // the model it refers to, and both go before the clock.
    ScopedVirtualClock time;
    DeviceModel model;
    ApplicationShell shell{model};
};

TEST_F(SessionFlowTest, CancellingTheLoadChangesNothing) {
    // A QPointer turns null when its window is deleted, so comparing it with the shell's window
    // stays valid after a replacement.
    QPointer<MainWindow> window = shell.window();
    emit window->loadRequested();
    QDialog* dialog = question();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Load Session");
    dialog->findChild<QPushButton*>("cancelButton")->click();
    // Two seconds is more than the one second a confirmed load waits, so a load started in spite
    // of Cancel would show up here.
    time.clock.advance(Millis{2000});
    QCoreApplication::processEvents();
    EXPECT_EQ(shell.window(), window.data());
    EXPECT_FALSE(window->isBusy());
}

TEST_F(SessionFlowTest, ConfirmedLoadDimsTheWindowThenOpensAFreshOneOnHome) {
    QPointer<MainWindow> window = shell.window();
    // Leaves the home page first, so that finding home selected later proves the window is new and
    // not the old one undimmed.
    window->selectSlot(static_cast<int>(PageSlot::sensors));
    emit window->loadRequested();
    QDialog* dialog = question();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return window->isBusy(); }));

    // 999 ms and then 1 ms pin the delay to exactly one second: still the old window before it, a
    // new one after it.
    time.clock.advance(Millis{999});
    EXPECT_EQ(shell.window(), window.data()) << "the load waits a second first";
    time.clock.advance(Millis{1});
    ASSERT_TRUE(waitUntil([&] { return shell.window() != window.data(); }));

    MainWindow* fresh = shell.window();
    EXPECT_FALSE(fresh->isBusy());
    EXPECT_EQ(fresh->navigation()->selectedIndex(), static_cast<int>(PageSlot::home));
    // SetUp removed the file, so this load must fail, and its message has to appear in the new
    // window, since the old one is replaced.
    const QString missing = "File not found at " + storagePath("session_config.json");
    EXPECT_TRUE(fresh->messageBars()->visibleMessages().contains(missing))
        << fresh->messageBars()->visibleMessages().join('\n').toStdString();
}

TEST_F(SessionFlowTest, TheLoadOverlayCancelsAndTheFreshWindowSaysWhatWasNotRestored) {
    testing::PtyBoard silent;
    ASSERT_TRUE(ensureStorageDirectory().isEmpty());
    {
        // The inner scope closes the file, which flushes it to disk before the load reads it.
        QFile file(storagePath("session_config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral(R"({"devices":{"%1":{"frequencies":[300]}}})")
                       .arg(silent.path())
                       .toUtf8());
    }
    QPointer<MainWindow> window = shell.window();
    emit window->loadRequested();
    QDialog* dialog = question();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return window->isBusy(); }));
    auto* cancel = window->findChild<QPushButton*>("busyCancel");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->isVisible());
    // The board never answers: without Cancel the load would wait for its handshake.
    time.clock.advance(Millis{1500});
    // By now 1500 ms have passed, beyond the one second of waiting, so the click meets a load that
    // is already under way.
    cancel->click();
    EXPECT_FALSE(cancel->isEnabled()) << "one click asks once";
    // Cancelling needs both timers and events to run, so each round steps 100 ms and processes
    // events. At most 10 virtual seconds pass, and the loop stops as soon as the window is
    // replaced.
    for (int i = 0; i < 100 && shell.window() == window.data(); ++i) {
        time.clock.advance(Millis{100});
        QCoreApplication::processEvents();
    }
    ASSERT_NE(shell.window(), window.data());
    EXPECT_TRUE(shell.window()->messageBars()->visibleMessages().contains(
        QStringLiteral("Session load cancelled. Restored: none. Not restored: %1 (cancelled).")
            .arg(silent.path())))
        << shell.window()->messageBars()->visibleMessages().join('\n').toStdString();
    EXPECT_FALSE(shell.session().isLoading());
}

TEST_F(SessionFlowTest, WhileLoadingTheWindowTakesNoInputAndRefusesToSave) {
    // Compared byte for byte at the end, so a save that rewrote the file in even a slightly
    // different form would be noticed.
    const QByteArray saved = R"({"filePath":"","sampleRate":1,"devices":{"/dev/ttyX":{}}})";
    ASSERT_TRUE(ensureStorageDirectory().isEmpty());
    {
        QFile file(storagePath("session_config.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(saved);
    }
    QPointer<MainWindow> window = shell.window();
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Keys do reach the window while it is not busy.
    QTest::keyClick(window, Qt::Key_2, Qt::ControlModifier);
    // Indexes count from 0, so Ctrl+2 selects 1. Without this proof that shortcuts work, the later
    // check that Ctrl+3 does nothing could pass for the wrong reason.
    ASSERT_EQ(window->navigation()->selectedIndex(), 1);

    emit window->loadRequested();
    QDialog* dialog = question();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QPushButton*>("confirmButton")->click();
    ASSERT_TRUE(waitUntil([&] { return window->isBusy(); }));

    QTest::keyClick(window, Qt::Key_3, Qt::ControlModifier);
    EXPECT_EQ(window->navigation()->selectedIndex(), 1) << "a page shortcut went through";
    // The dialog may have taken the activation. With no active window there might be no focus
    // widget at all, and the Tab loop would then pass without testing anything.
    QApplication::setActiveWindow(window);
    for (int press = 0; press < 5; ++press) {
        QTest::keyClick(window, Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Focus counts as a leak only on an enabled widget inside the window that is neither the
        // overlay nor its Cancel button; no focus at all is accepted.
        const bool underTheVeil =
            focus != nullptr && window->isAncestorOf(focus) && focus->isEnabled() &&
            !focus->inherits("pravik::ui::BusyOverlay") && focus->objectName() != "busyCancel";
        EXPECT_FALSE(underTheVeil) << "Tab reached " << focus->objectName().toStdString();
    }
    // Tries both ways to a save, the shortcut and the signal behind it. Neither may open a
    // question or touch the file.
    QTest::keyClick(window, Qt::Key_S, Qt::ControlModifier);
    emit window->saveRequested();
    QCoreApplication::processEvents();
    EXPECT_EQ(window->findChild<QDialog*>("confirmDialog", Qt::FindChildrenRecursively), nullptr);
    QFile file(storagePath("session_config.json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), saved);
}

}  // namespace
}  // namespace pravik::ui
