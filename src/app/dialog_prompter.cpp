#include "dialog_prompter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

#include "theme.h"

namespace pravik::ui {

namespace {

// The dialog's title and text; the caller adds the buttons to the returned box.
QDialogButtonBox* buildDialog(QDialog* dialog, const PromptRequest& request) {
    dialog->setWindowTitle(request.title);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(request.title, dialog);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleDialogTitle);
    title->setFont(font);
    column->addWidget(title);
    auto* text = new QLabel(request.text, dialog);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->setMinimumWidth(420);
    return buttons;
}

}  // namespace

QCoro::Task<bool> DialogPrompter::confirm(PromptRequest request) {
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    QDialogButtonBox* buttons = buildDialog(dialog, request);
    // Named before they join the box: the box lays them out, and so styles them, at once.
    auto* cancel = new QPushButton(request.cancelLabel, buttons);
    auto* confirm = new QPushButton(request.confirmLabel, buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(confirm, QDialogButtonBox::AcceptRole);
    // Enter must not confirm a destructive question by accident.
    cancel->setDefault(true);
    dialog->open();

    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

QCoro::Task<> DialogPrompter::inform(PromptRequest request) {
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("informDialog"));
    QDialogButtonBox* buttons = buildDialog(dialog, request);
    auto* ok = new QPushButton(request.confirmLabel, buttons);
    ok->setObjectName(QStringLiteral("confirmButton"));
    buttons->addButton(ok, QDialogButtonBox::AcceptRole);
    ok->setDefault(true);
    dialog->open();

    auto finished = qCoro(dialog.data(), &QDialog::finished);
    co_await finished;
    if (dialog) {
        dialog->deleteLater();
    }
}

}  // namespace pravik::ui
