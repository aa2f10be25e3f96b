/*
 * Provides the dialogs and the menu for connecting and renaming a board. scanAndShowConnectMenu()
 * puts up the waiting dialog, awaits the port listing, closes the dialog and offers the
 * unconnected ports in a menu whose entries call initPort() on the model. Widgets can be destroyed
 * while the coroutine is suspended, so it holds them in QPointers and tests these after the wait.
 * The dialog and the menu are shown without a nested event loop and delete themselves when closed.
 */
#include "connect_menu.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/device_model.h"
#include "platform/log_categories.h"
#include "theme.h"
#include "widgets/elided_label.h"

namespace pravik::ui {

// Returns as soon as the dialog is shown. The dialog deletes itself on close, so a caller that
// keeps the pointer across an event loop turn needs a QPointer.
QDialog* showConnectingDialog(QWidget* parent, const QString& deviceLabel, const QString& message,
                              std::function<void()> onCancel) {
    auto* dialog = new QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    dialog->setObjectName(QStringLiteral("connectingDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setModal(true);
    dialog->setWindowTitle(QStringLiteral("Please wait"));
    auto* column = new QVBoxLayout(dialog);
    auto* row = new QHBoxLayout;
    column->addLayout(row);
    auto* spinner = new QProgressBar(dialog);
    spinner->setRange(0, 0);  // busy indicator
    spinner->setFixedWidth(48);
    spinner->setTextVisible(false);
    row->addWidget(spinner);
    QString text = message;
    // A given message is shown as it is and deviceLabel is then ignored. With both empty the text
    // starts "Connecting...", with a label it starts "Connecting to" and the label.
    if (text.isEmpty()) {
        text = QStringLiteral("Connecting");
        if (!deviceLabel.isEmpty()) {
            text += QStringLiteral(" to ") + elideMiddle(deviceLabel);
        }
        text += QStringLiteral(
            "...\n\nIf this takes more than a few seconds, press and hold the BOOT/EN button on "
            "the "
            "device now.");
    }
    auto* label = new QLabel(text, dialog);
    // Device labels can hold any characters; without this QLabel would render text that looks like
    // markup as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setObjectName(QStringLiteral("connectingText"));
    label->setWordWrap(true);
    row->addWidget(label, 1);
    if (onCancel) {
        // The button only, not the dialog's own reject(): the caller's close() goes through
        // reject() too, and must not cancel what just ended.
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, dialog);
        QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
        cancel->setObjectName(QStringLiteral("connectingCancelButton"));
        QObject::connect(cancel, &QPushButton::clicked, dialog,
                         [cancel, onCancel = std::move(onCancel)] {
                             // Disabled before the call, so a second click cannot run onCancel
                             // again. The dialog stays open until the caller closes it.
                             cancel->setEnabled(false);
                             onCancel();
                         });
        column->addWidget(buttons);
    }
    dialog->setMinimumWidth(420);
    dialog->show();
    return dialog;
}

QString connectMenuText(const PortListing& port) {
    const QString description = portDescription(port);
    // Each part cut on its own, so a long port name never hides what the device is.
    return description.isEmpty() ? elideMiddle(port.name)
                                 : elideMiddle(port.name, 40) + QStringLiteral("  —  ") +
                                       elideMiddle(description, 48);
}

// The coroutine keeps a reference to the model, which must therefore outlive the scan.
QCoro::Task<> scanAndShowConnectMenu(QPushButton* button, DeviceModel& model) {
    QPointer<QPushButton> guard(button);
    QPointer<QDialog> dialog =
        showConnectingDialog(button->window(), {}, QLatin1String(kScanningMessage));
    // Listing ports can take many seconds right after a board was plugged in; never on the GUI
    // thread.
    auto scan = model.describePorts();
    const std::optional<std::vector<PortListing>> ports = co_await scan;
    // Closed before the checks below, so the waiting dialog also goes when the scan gave no
    // result.
    if (dialog) {
        dialog->close();
    }
    // No result, or the button has gone and there is nothing to hang a menu on: end without a
    // message.
    if (!ports || !guard) {
        co_return;
    }
    QStringList names;
    for (const PortListing& port : *ports) {
        names << port.name;
    }
    const QStringList unconnected = model.unconnectedPorts(names);
    std::vector<PortListing> entries;
    // The model answers with names only, so the listings are filtered here, which keeps their
    // descriptions and the order boardsFirst() gave.
    for (const PortListing& port : boardsFirst(*ports)) {
        if (unconnected.contains(port.name)) {
            entries.push_back(port);
        }
    }
    // Also reached when the scan found no ports at all.
    if (entries.empty()) {
        model.showSnackBar(QStringLiteral("No unconnected devices found."));
        co_return;
    }
    auto* menu = new QMenu(guard);
    menu->setObjectName(QStringLiteral("connectMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setMinimumWidth(guard->width());
    // QMenu hides its actions' tool tips by default; here they carry the uncut name and
    // description.
    menu->setToolTipsVisible(true);
    // The menu's handlers run after this coroutine has ended, so they copy this pointer and the
    // port name and use nothing from its frame.
    DeviceModel* target = &model;
    for (const PortListing& entry : entries) {
        // A port's name is the system's or a link's, and a device's texts are its own, of any
        // length and with any characters; an "&" in them is not a shortcut.
        const QString description = portDescription(entry);
        QString shown = connectMenuText(entry);
        // Doubled after the text was cut, so a cut cannot split a pair: "A&B" becomes "A&&B" and
        // is drawn as "A&B".
        shown.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu->addAction(shown);
        action->setToolTip(description.isEmpty() ? entry.name
                                                 : entry.name + QLatin1Char('\n') + description);
        action->setData(entry.name);
        QObject::connect(action, &QAction::triggered, guard, [target, port = entry.name] {
            qCDebug(lcUi).noquote() << port + QStringLiteral(" selected");
            target->initPort(port);  // connecting runs on by itself
        });
    }
    // Opens at the button's lower left corner. popup() returns at once, and the menu lives on as
    // the button's child.
    menu->popup(guard->mapToGlobal(QPoint(0, guard->height())));
}

RenameDialog::RenameDialog(const QString& currentName, QWidget* parent)
    : QDialog(parent), _field(new QLineEdit(currentName, this)) {
    setObjectName(QStringLiteral("renameDialog"));
    setWindowTitle(QStringLiteral("Rename Device"));
    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Rename Device"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleDialogTitle);
    title->setFont(font);
    column->addWidget(title);
    auto* label = new QLabel(QStringLiteral("Enter new name"), this);
    label->setBuddy(_field);
    column->addWidget(label);
    // With the old name selected, typing replaces it.
    _field->selectAll();
    column->addWidget(_field);
    auto* buttons = new QDialogButtonBox(this);
    // Named before they join the box: the box lays them out, and so styles them, at once.
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), buttons);
    auto* rename = new QPushButton(QStringLiteral("Rename"), buttons);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    rename->setObjectName(QStringLiteral("renameButton"));
    buttons->addButton(cancel, QDialogButtonBox::RejectRole);
    buttons->addButton(rename, QDialogButtonBox::AcceptRole);
    // Enter in the field renames.
    rename->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    column->addWidget(buttons);
    setMinimumWidth(360);
}

// The text as it stands in the field, not trimmed or checked.
QString RenameDialog::enteredName() const {
    return _field->text();
}

}  // namespace pravik::ui
