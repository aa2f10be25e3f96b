/*
 * Puts questions, notices and file choices to the user as Qt dialogs, each run by a coroutine that
 * suspends until the dialog emits finished, so the event loop keeps turning meanwhile. Each dialog
 * is created over _parent and held through a QPointer, because a parent that goes takes its
 * children along; the pointer is tested after the wait before the dialog is touched again. The
 * result code then becomes the answer: anything but Accepted reads as false or as an empty
 * optional. Confirmations and notices share one heading and text layout, to which their own rows
 * are added below.
 */
#include "dialog_prompter.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

#include <QCoroSignal>

#include <algorithm>

#include "protocol/schedule.h"
#include "theme.h"

namespace pravik::ui {

namespace {

// A title in bold over a wrapped text: the body every dialog of the prompter shares.
QVBoxLayout* titledBody(QDialog* dialog, const QString& titleText, const QString& bodyText) {
    dialog->setWindowTitle(titleText);
    // Built with the dialog as parent, the layout installs itself there; callers append their
    // countdown or buttons to the returned column, so call order is top-to-bottom order.
    auto* column = new QVBoxLayout(dialog);
    // Questions quote names and paths from outside: shown as they are, never as markup.
    auto* title = new QLabel(titleText, dialog);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(QStringLiteral("dialogTitle"));
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleDialogTitle);
    title->setFont(font);
    column->addWidget(title);
    auto* text = new QLabel(bodyText, dialog);
    text->setTextFormat(Qt::PlainText);
    text->setObjectName(QStringLiteral("dialogText"));
    text->setWordWrap(true);
    column->addWidget(text);
    return column;
}

// Dismisses a dialog on the first mouse press anywhere outside it, and swallows that press so it
// does not also operate whatever was under the pointer.
class OutsideClickDismisser : public QObject {
  public:
    // Filtering on the application sees presses for other windows of the program too. The dialog
    // owns the filter, so it is removed together with the dialog.
    explicit OutsideClickDismisser(QDialog* dialog) : QObject(dialog), _dialog(dialog) {
        QCoreApplication::instance()->installEventFilter(this);
    }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonPress || !_dialog->isVisible()) {
            return false;
        }
        // Qt can offer the same press to a window object that is no QWidget first; that one
        // passes, and the decision falls when a widget gets it. Comparing window() lets presses on
        // the dialog's own labels through.
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (widget == nullptr || widget->window() == _dialog) {
            return false;
        }
        // Rejecting emits finished, which is what showNotice waits for; returning true then stops
        // the press from reaching its widget.
        _dialog->reject();
        return true;
    }

  private:
    QDialog* _dialog;
};

}  // namespace

QCoro::Task<bool> DialogPrompter::confirm(PromptRequest request) {
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    QVBoxLayout* column = titledBody(dialog, request.title, request.text);
    auto* buttons = new QDialogButtonBox(dialog);
    // Named before they join the box: the box lays them out, and so styles them, at once.
    auto* cancel = new QPushButton(request.cancelLabel, buttons);
    auto* confirm = new QPushButton(request.confirmLabel, buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    confirm->setProperty("destructive", request.destructive);
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    // Enter must not confirm a destructive question by accident.
    cancel->setDefault(true);
    // The box turns the button roles into accepted and rejected, and these set the result code
    // read after the wait.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    if (request.deadline) {
        // Counted on the program clock, as the wait it shows.
        auto* countdown = new QLabel(dialog);
        countdown->setObjectName(QStringLiteral("dialogCountdown"));
        countdown->setTextFormat(Qt::PlainText);
        // The closure holds copies of the deadline and the wording, since it runs again on each
        // tick. The label may be held as a plain pointer because the timer is its child and the
        // connection ends with it.
        const auto show = [countdown, deadline = *request.deadline, then = request.atDeadline] {
            // Rounding up: 400 ms left gives 1399 / 1000 * 1000 = 1000, while exactly 3000 stays
            // 3000. Past the deadline the maximum with 0 keeps the figure from going negative.
            const auto left =
                std::chrono::duration_cast<Millis>(deadline - Clock::instance().steadyNow());
            // Whole seconds, counting down: the last one shows as "1 s", not "0.4 s".
            const Millis shown{std::max<Millis::rep>((left.count() + 999) / 1000 * 1000, 0)};
            countdown->setText(QStringLiteral("Without an answer within %1, %2.")
                                   .arg(protocol::spokenDuration(shown), then));
        };
        // Filled once before the timer starts, so the label has its text when the dialog first
        // appears.
        show();
        auto* ticks = new QTimer(countdown);
        // Four looks a second keep a change of the shown second at most about a quarter second
        // late. A tick only rewrites the text; it does not close the dialog.
        ticks->setInterval(250);
        QObject::connect(ticks, &QTimer::timeout, countdown, show);
        ticks->start();
        column->addWidget(countdown);
    }
    column->addWidget(buttons);
    dialog->setMinimumWidth(420);
    // Unlike exec(), open() returns at once, so the wait below is set up before the user can
    // answer.
    dialog->open();

    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    if (dialog) {
        // Deferred deletion, as the coroutine may be resumed from inside the dialog's own signal.
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<> DialogPrompter::showNotice(NoticeRequest notice) {
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("noticeDialog"));
    QVBoxLayout* column = titledBody(dialog, notice.title, notice.text);
    dialog->setMinimumWidth(420);
    // The label decides the form: with text the notice is modal and has a button, without it a
    // press elsewhere ends it. Either way the task completes without telling how the notice was
    // closed.
    if (!notice.buttonLabel.isEmpty()) {
        auto* buttons = new QDialogButtonBox(dialog);
        auto* acknowledge = new QPushButton(notice.buttonLabel, buttons);
        acknowledge->setObjectName(QStringLiteral("acknowledgeButton"));
        buttons->addButton(acknowledge, QDialogButtonBox::AcceptRole);
        acknowledge->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
        column->addWidget(buttons);
        dialog->open();
    } else {
        // Not modal: a modal dialog's window would never see the click that dismisses it.
        new OutsideClickDismisser(dialog);
        dialog->show();
    }
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await finished;
    if (dialog) {
        dialog->deleteLater();
    }
}

QCoro::Task<std::optional<QString>> DialogPrompter::pickFolder(QString title) {
    QPointer<QFileDialog> dialog = new QFileDialog(
        _parent, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    dialog->setObjectName(QStringLiteral("folderPicker"));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    std::optional<QString> folder;
    if (dialog) {
        // Only an accepted choice fills the optional, so cancelling and an empty selection look
        // the same to the caller.
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            folder = dialog->selectedFiles().constFirst();
        }
        dialog->deleteLater();
    }
    co_return folder;
}

QCoro::Task<std::optional<QString>> DialogPrompter::pickFile(QString title, bool saving,
                                                             QString suggested, QString filter) {
    if (suggested.isEmpty()) {
        suggested = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    }
    // A dialog told a folder that is not there opens wherever the program was started.
    if (const QFileInfo place(suggested);
        !place.isDir() && !(saving && place.absoluteDir().exists())) {
        // When opening, only an existing folder is kept as suggestion; even the path of an
        // existing file becomes the home folder. When saving, a new file name is kept as long as
        // its folder exists.
        suggested = QDir::homePath();
    }
    QPointer<QFileDialog> dialog = new QFileDialog(_parent, title, suggested, filter);
    dialog->setObjectName(QStringLiteral("filePicker"));
    dialog->setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet, opening must not.
    dialog->setFileMode(saving ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (saving) {
        // Added only to a name typed without a suffix: "plan" becomes "plan.json".
        dialog->setDefaultSuffix(QStringLiteral("json"));
    }
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    std::optional<QString> file;
    if (dialog) {
        if (result == QDialog::Accepted && !dialog->selectedFiles().isEmpty()) {
            file = dialog->selectedFiles().constFirst();
        }
        dialog->deleteLater();
    }
    co_return file;
}

}  // namespace pravik::ui
