#include "dialog_prompter.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <QCoroSignal>

namespace pravik::ui {

QCoro::Task<bool> DialogPrompter::confirm(PromptRequest request) {
    QPointer<QDialog> dialog = new QDialog(_parent);
    dialog->setObjectName(QStringLiteral("confirmDialog"));
    dialog->setWindowTitle(request.title);
    auto* column = new QVBoxLayout(dialog);
    auto* title = new QLabel(request.title, dialog);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * 1.2);
    title->setFont(font);
    column->addWidget(title);
    auto* text = new QLabel(request.text, dialog);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* cancel = buttons->addButton(request.cancelLabel, QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(request.confirmLabel, QDialogButtonBox::AcceptRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    confirm->setObjectName(QStringLiteral("confirmButton"));
    cancel->setStyleSheet(QStringLiteral("color: #616161;"));
    confirm->setStyleSheet(
        QStringLiteral("QPushButton { background: #0098C0; color: white; border-radius: 4px; "
                       "padding: 6px 14px; }"));
    // Enter must not confirm a destructive question by accident.
    cancel->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    dialog->setMinimumWidth(420);
    dialog->open();

    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int result = co_await finished;
    if (dialog) {
        dialog->deleteLater();
    }
    co_return result == QDialog::Accepted;
}

}  // namespace pravik::ui
