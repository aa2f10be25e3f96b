/*
 * Checks two kinds of dialogs over a shown window. The firmware dialog is driven through a
 * FirmwareProgress: put() moves its message and ring, and end() means success without a text,
 * failure or cancellation with one. After the linger time on the virtual clock the dialog is
 * deleted and the outcome goes out through a signal of the model. The prompter's dialogs are
 * looked up by name as children of the window, then answered by clicks or keys whose results
 * arrive in callbacks.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "dialog_prompter.h"
#include "firmware/firmware_progress.h"
#include "firmware_update_dialog.h"
#include "model/device_model.h"
#include "support/pty_board.h"
#include "support/qt_printers.h"
#include "theme.h"
#include "widgets/progress_ring.h"

namespace pravik::ui {
namespace {

using testing::waitUntil;

class FirmwareUpdateDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        dialog = showFirmwareUpdateDialog(&window, progress, model);
    }
    [[nodiscard]] QStringList snackTexts() const {
        QStringList texts;
        for (const auto& args : snacks) {
            texts << args.at(0).toString();
        }
        return texts;
    }

    // Members are built in this order and destroyed in reverse: the virtual clock is in place
    // before the model, and the spy comes after the model it listens to.
    ScopedVirtualClock time;
    DeviceModel model;
    QSignalSpy snacks{&model, &DeviceModel::snackBarRequested};
    QWidget window;
    firmware::FirmwareProgress progress;
    // Becomes null when the dialog is destroyed, so isNull() tells deletion from mere hiding.
    QPointer<FirmwareUpdateDialog> dialog;
};

TEST_F(FirmwareUpdateDialogTest, FollowsTheStreamFromWaitingToRestartingAndLeavesByItself) {
    EXPECT_EQ(dialog->windowTitle(), "Firmware Update");
    EXPECT_EQ(dialog->message(),
              "Attempting to connecting to device. Please press the bootload button on your "
              "device...");
    EXPECT_TRUE(dialog->ring()->isIndeterminate());
    EXPECT_TRUE(dialog->patienceLabel()->isHidden());

    // The first value only ends the waiting state: 42 leaves the ring at 0%, so the later tests of
    // this dialog spend a put(0) before the value they care about.
    progress.put(42);
    EXPECT_EQ(dialog->message(), "Connecting to device...") << "the first value is not shown";
    EXPECT_EQ(dialog->ring()->centreText(), "0%");

    // Lower than the 42 before, yet shown as it stands: 29 of 100 makes the fraction 0.29.
    progress.put(29);
    EXPECT_EQ(dialog->message(), "Uploading firmware: 29%");
    EXPECT_EQ(dialog->messageLabel()->text(), "Uploading firmware: 29%");
    EXPECT_EQ(dialog->ring()->centreText(), "29%");
    EXPECT_DOUBLE_EQ(dialog->ring()->fraction(), 0.29);
    EXPECT_FALSE(dialog->patienceLabel()->isHidden());
    EXPECT_EQ(dialog->patienceLabel()->text(), "This may take a while");

    // The user cannot send it away while the tool runs.
    QTest::keyClick(dialog, Qt::Key_Escape);
    dialog->close();
    EXPECT_TRUE(dialog->isVisible());

    progress.put(100);
    progress.end();
    EXPECT_TRUE(dialog->isRestarting());
    EXPECT_EQ(dialog->message(), "Restarting device...");
    // Success clears the 100 just put: progress falls to 0 and the ring goes back to
    // indeterminate, as while waiting.
    EXPECT_DOUBLE_EQ(dialog->progress(), 0.0);
    EXPECT_TRUE(dialog->ring()->isIndeterminate());
    EXPECT_TRUE(dialog->patienceLabel()->isHidden());
    progress.put(50);
    EXPECT_EQ(dialog->message(), "Restarting device...") << "nothing after the end";

    // Stops one millisecond short to pin the linger exactly: the dialog still stands and no snack
    // bar was asked for, then the last millisecond brings the closing and the message.
    time.clock.advance(kFirmwareDialogLinger - Millis{1});
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(snacks.isEmpty());
    time.clock.advance(Millis{1});
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update completed!"});
}

TEST_F(FirmwareUpdateDialogTest, AFailureKeepsTheRingWhereItStoppedAndLeavesANotice) {
    // A failure is announced by noticeRequested and not by a snack bar, so both signals are
    // watched.
    QSignalSpy notices(&model, &DeviceModel::noticeRequested);
    progress.put(0);
    progress.put(37);
    progress.end("Firmware update failed (exit code 2).");
    EXPECT_TRUE(dialog->hasFailed());
    EXPECT_FALSE(dialog->isRestarting());
    EXPECT_EQ(dialog->message(), "Firmware update failed (exit code 2).");
    EXPECT_DOUBLE_EQ(dialog->ring()->fraction(), 0.37);
    EXPECT_TRUE(dialog->ring()->hasFailed());
    EXPECT_EQ(dialog->ring()->centreText(), "!") << "no percentage for a run that failed";
    EXPECT_TRUE(dialog->patienceLabel()->isHidden());

    time.clock.advance(kFirmwareDialogLinger);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_TRUE(snacks.isEmpty());
    ASSERT_EQ(notices.count(), 1);
    EXPECT_EQ(notices[0].at(0).toString(), "Firmware update failed (exit code 2).");
}

// "Cancel" only asks the run to stop; the run's end closes the dialog as any end does.
TEST_F(FirmwareUpdateDialogTest, CancelAsksTheRunOnceAndLeavesWithTheRunsEnd) {
    QSignalSpy asked(&progress, &firmware::FirmwareProgress::cancelRequested);
    QPushButton* cancel = dialog->cancelButton();
    EXPECT_TRUE(cancel->isVisible()) << "while waiting for the device";
    progress.put(0);
    progress.put(12);
    ASSERT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    QTest::mouseClick(cancel, Qt::LeftButton);
    EXPECT_EQ(asked.count(), 1);
    EXPECT_TRUE(dialog->isVisible()) << "the tool is not stopped yet";

    // A cancelled run ends with a text as a failure does, but is reported in a snack bar.
    progress.end("Firmware update cancelled.");
    EXPECT_EQ(dialog->message(), "Firmware update cancelled.");
    EXPECT_FALSE(cancel->isVisible());
    time.clock.advance(kFirmwareDialogLinger);
    EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    EXPECT_EQ(snackTexts(), QStringList{"Firmware update cancelled."});
}

// Success takes the button away at once, while the dialog still lingers, so no cancel can follow a
// finished upload.
TEST_F(FirmwareUpdateDialogTest, NothingIsLeftToCancelOnceTheDeviceRestarts) {
    progress.put(0);
    progress.put(100);
    progress.end();
    EXPECT_FALSE(dialog->cancelButton()->isVisible());
}

// The prompter's dialogs as the window shows them, with the program's style sheet.
class DialogPrompterTest : public ::testing::Test {
  protected:
    // Child dialogs inherit the window's style sheet, which the colour test relies on. The button
    // sits in the top left corner so that a click on it lands beside the notice.
    void SetUp() override {
        window.setStyleSheet(applicationStyleSheet());
        window.resize(640, 480);
        beneath = new QPushButton(QStringLiteral("beneath"), &window);
        beneath->setGeometry(10, 10, 120, 40);
        window.show();
        prompter.setParentWidget(&window);
    }
    // Searches again at each poll because the dialog may appear only after the prompter's call has
    // returned; the result is null when nothing of that name and type was found.
    template <typename T>
    [[nodiscard]] T* shown(const char* name) const {
        T* found = nullptr;
        waitUntil([&] {
            found = window.findChild<T*>(QLatin1String(name));
            return found != nullptr && found->isVisible();
        });
        return found;
    }

    QWidget window;
    QPushButton* beneath = nullptr;
    DialogPrompter prompter;
};

TEST_F(DialogPrompterTest, ANoticeWithoutButtonLeavesAtAClickBesideItThatGoesNoFurther) {
    auto done = std::make_shared<bool>(false);
    prompter.showNotice({"Invalid firmware package", "No valid manifest.json found.", {}})
        .then([done] { *done = true; });
    QDialog* notice = shown<QDialog>("noticeDialog");
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->findChild<QLabel*>("dialogTitle")->text(), "Invalid firmware package");
    EXPECT_EQ(notice->findChild<QLabel*>("dialogText")->text(), "No valid manifest.json found.");
    EXPECT_TRUE(notice->findChildren<QPushButton*>().isEmpty());

    QTest::mouseClick(notice, Qt::LeftButton);
    EXPECT_FALSE(*done) << "a click on the notice itself keeps it";
    // A count of zero on this spy shows that the press which closed the notice was swallowed.
    QSignalSpy clicked(beneath, &QPushButton::clicked);
    QTest::mouseClick(beneath, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return *done; }));
    EXPECT_EQ(clicked.count(), 0);
}

TEST_F(DialogPrompterTest, ANoticeWithAButtonLeavesByIt) {
    auto done = std::make_shared<bool>(false);
    prompter.showNotice({"esptool missing", "Not found", "OK"}).then([done] { *done = true; });
    QDialog* notice = shown<QDialog>("noticeDialog");
    ASSERT_NE(notice, nullptr);
    auto* ok = notice->findChild<QPushButton*>("acknowledgeButton");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    ok->click();
    EXPECT_TRUE(waitUntil([&] { return *done; }));
}

TEST_F(DialogPrompterTest, AHarmfulConfirmationIsRedAndCancelIsTheDefault) {
    // Samples four pixels in from the left edge at half height, to read the button's fill rather
    // than its label.
    const auto background = [](QPushButton* button) {
        return button->grab().toImage().pixelColor(4, button->height() / 2).rgba();
    };
    for (const bool destructive : {false, true}) {
        // The optional tells no answer yet from an answer of false, which Escape must give.
        auto answer = std::make_shared<std::optional<bool>>();
        PromptRequest request{"Could not detect connected device", "text", "Proceed anyway",
                              "Cancel", destructive};
        prompter.confirm(request).then([answer](bool yes) { *answer = yes; });
        QPointer<QDialog> dialog = shown<QDialog>("confirmDialog");
        ASSERT_NE(dialog, nullptr);
        auto* confirm = dialog->findChild<QPushButton*>("confirmButton");
        EXPECT_EQ(background(confirm), destructive ? tokens::kDanger : tokens::kAccent);
        EXPECT_TRUE(dialog->findChild<QPushButton*>("cancelButton")->isDefault());
        QTest::keyClick(dialog, Qt::Key_Escape);
        EXPECT_TRUE(waitUntil([&] { return answer->has_value(); }));
        EXPECT_EQ(*answer, false);
        // The next pass looks for the same object name, so this dialog has to be gone first or the
        // search could find it again.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    }
}

}  // namespace
}  // namespace pravik::ui
