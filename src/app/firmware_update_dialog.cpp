/*
 * Shows a flashing run from the signals of a FirmwareProgress and never drives the run itself.
 * Each signal updates a few state fields, and redraw() then derives the ring, the texts and the
 * Cancel button from them, so a handler sets its fields first and redraws last. The end of the run
 * starts the _linger timer, whose timeout calls finish(), the one place that sets _closing and so
 * lets the window close. After that the outcome goes to the model's message bar, if the model
 * still exists.
 */
#include "firmware_update_dialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "firmware/firmware_progress.h"
#include "model/device_model.h"
#include "theme.h"
#include "widgets/progress_ring.h"

namespace pravik::ui {

// The window flags give a title bar without a close button.
FirmwareUpdateDialog::FirmwareUpdateDialog(firmware::FirmwareProgress& progress, DeviceModel& model,
                                           QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      _model(&model),
      _ring(new ProgressRing(this)),
      _messageLabel(new QLabel(this)),
      _patience(new QLabel(QStringLiteral("This may take a while"), this)),
      _cancel(new QPushButton(QStringLiteral("Cancel"), this)) {
    setObjectName(QStringLiteral("firmwareUpdateDialog"));
    setWindowTitle(QStringLiteral("Firmware Update"));
    setModal(true);
    setMinimumWidth(420);

    auto* column = new QVBoxLayout(this);
    auto* title = new QLabel(QStringLiteral("Firmware Update"), this);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() * tokens::kScaleDialogTitle);
    title->setFont(font);
    column->addWidget(title);
    column->addWidget(_ring, 0, Qt::AlignHCenter);
    _messageLabel->setObjectName(QStringLiteral("firmwareMessage"));
    _messageLabel->setAlignment(Qt::AlignCenter);
    // A failure may quote what the tool said.
    _messageLabel->setTextFormat(Qt::PlainText);
    _messageLabel->setWordWrap(true);
    column->addWidget(_messageLabel);
    _patience->setObjectName(QStringLiteral("firmwarePatience"));
    _patience->setAlignment(Qt::AlignCenter);
    QPalette grey = _patience->palette();
    grey.setColor(QPalette::WindowText, QColor::fromRgba(tokens::kInkMuted));
    _patience->setPalette(grey);
    column->addWidget(_patience);
    _cancel->setObjectName(QStringLiteral("firmwareCancelButton"));
    // A push button in a QDialog is auto-default otherwise, and Enter would then press Cancel and
    // stop the flashing.
    _cancel->setAutoDefault(false);
    column->addWidget(_cancel, 0, Qt::AlignRight);
    connect(_cancel, &QPushButton::clicked, this, [this] {
        // Once asked, the run decides; a second click would ask nothing new.
        _cancel->setEnabled(false);
        // The request comes back as an ordinary end: the run stops the tool and ends the stream
        // with kUpdateCancelledMessage, which onEnded() receives as a failure.
        if (_stream) {
            _stream->requestCancel();
        }
    });

    connect(&_linger, &ClockTimer::timeout, this, &FirmwareUpdateDialog::finish);
    startUpdateProcess(progress);
    redraw();
}

// The stream belongs to the flashing run and can be gone while the dialog still lingers on its
// last state, hence the QPointer in _stream.
void FirmwareUpdateDialog::startUpdateProcess(firmware::FirmwareProgress& progress) {
    _stream = &progress;
    connect(&progress, &firmware::FirmwareProgress::progressed, this,
            &FirmwareUpdateDialog::onProgress);
    connect(&progress, &firmware::FirmwareProgress::ended, this, &FirmwareUpdateDialog::onEnded);
}

// The first value is dropped, whatever it is, and only changes the message. After it, 37 gives
// _percent 37, _progress 0.37 and "Uploading firmware: 37%". Values that arrive after the end
// change nothing.
void FirmwareUpdateDialog::onProgress(int percent) {
    if (_connecting) {
        // The first value only says the tool has reached the chip.
        _connecting = false;
        _message = QStringLiteral("Connecting to device...");
    } else if (!_restarting && _failure.isEmpty()) {
        _percent = percent;
        _progress = percent / 100.0;
        _message = QStringLiteral("Uploading firmware: %1%").arg(percent);
    }
    redraw();
}

void FirmwareUpdateDialog::onEnded(const QString& failure) {
    if (failure.isEmpty()) {
        _restarting = true;
        _progress = 0.0;
        _message = QStringLiteral("Restarting device...");
    } else {
        // The ring stays where the upload stopped.
        _connecting = false;
        _failure = failure;
        _message = failure;
    }
    redraw();
    _linger.start(kFirmwareDialogLinger);
}

void FirmwareUpdateDialog::finish() {
    // Must come before close(), because closeEvent() and reject() both refuse while it is false.
    // With WA_DeleteOnClose the deletion waits for the event loop, so the members can still be
    // read below.
    _closing = true;
    close();
    if (!_model) {
        return;
    }
    if (_failure.isEmpty()) {
        _model->showSnackBar(QString::fromLatin1(kUpdateCompletedMessage));
    } else if (_failure == QLatin1String(kUpdateCancelledMessage)) {
        // The user's own doing: nothing to read later.
        _model->showSnackBar(_failure);
    } else {
        // The board returns a few seconds later with messages of its own; the failure must not
        // leave with them.
        _model->showNotice(_failure);
    }
}

void FirmwareUpdateDialog::reject() {
    if (_closing) {
        QDialog::reject();
    }
}

void FirmwareUpdateDialog::closeEvent(QCloseEvent* event) {
    if (!_closing) {
        event->ignore();
        return;
    }
    // For a visible dialog the base class calls reject() from here, which passes because _closing
    // is already set.
    QDialog::closeEvent(event);
}

// Cancel shows while connecting and uploading, the patience line only while uploading, and neither
// after the end.
void FirmwareUpdateDialog::redraw() {
    const bool busy = _connecting || _restarting;
    if (busy) {
        _ring->setIndeterminate();
    } else if (!_failure.isEmpty()) {
        _ring->setFailed(_progress);
    } else {
        _ring->setProgress(_progress, _percent);
    }
    _messageLabel->setText(_message);
    _patience->setVisible(!busy && _failure.isEmpty());
    // Only while the tool runs: after its end there is nothing left to stop.
    _cancel->setVisible(!_restarting && _failure.isEmpty());
}

// Needs a non-null context. The returned pointer is valid only until the dialog closes itself.
FirmwareUpdateDialog* showFirmwareUpdateDialog(QWidget* context,
                                               firmware::FirmwareProgress& progress,
                                               DeviceModel& model) {
    auto* dialog = new FirmwareUpdateDialog(progress, model, context->window());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    return dialog;
}

}  // namespace pravik::ui
