#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

#include "platform/clock.h"

class QLabel;
class QPushButton;

namespace pravik {
class DeviceModel;
namespace firmware {
class FirmwareProgress;
}
}  // namespace pravik

namespace pravik::ui {

class ProgressRing;

inline constexpr char kAwaitingBootloaderMessage[] =
    "Attempting to connecting to device. Please press the bootload button on your device...";
inline constexpr char kUpdateCompletedMessage[] = "Firmware update completed!";
inline constexpr char kUpdateCancelledMessage[] = "Firmware update cancelled.";
// How long the dialog stays on its last state before it closes.
inline constexpr Millis kFirmwareDialogLinger{2000};

// Follows a flashing run from its progress stream alone: waiting for the device, uploading with a
// ring that fills, then restarting (or the failure) until it closes itself and leaves the outcome
// in the message bar, a failure as a notice that stays until dismissed. The user cannot dismiss it,
// only ask the run to stop with "Cancel" while the tool runs; the run then ends it like any other
// way.
class FirmwareUpdateDialog : public QDialog {
    Q_OBJECT
  public:
    FirmwareUpdateDialog(firmware::FirmwareProgress& progress, DeviceModel& model,
                         QWidget* parent = nullptr);

    [[nodiscard]] QString message() const { return _message; }
    [[nodiscard]] double progress() const { return _progress; }
    [[nodiscard]] bool isConnecting() const { return _connecting; }
    [[nodiscard]] bool isRestarting() const { return _restarting; }
    [[nodiscard]] bool hasFailed() const { return !_failure.isEmpty(); }
    [[nodiscard]] ProgressRing* ring() const { return _ring; }
    [[nodiscard]] QLabel* messageLabel() const { return _messageLabel; }
    [[nodiscard]] QLabel* patienceLabel() const { return _patience; }
    [[nodiscard]] QPushButton* cancelButton() const { return _cancel; }

    // Escape must not hide a running update; only the dialog itself closes it.
    void reject() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void startUpdateProcess(firmware::FirmwareProgress& progress);
    void onProgress(int percent);
    void onEnded(const QString& failure);
    void finish();
    void redraw();

    QPointer<DeviceModel> _model;
    QPointer<firmware::FirmwareProgress> _stream;
    QString _message = QString::fromLatin1(kAwaitingBootloaderMessage);
    double _progress = 0.0;
    int _percent = 0;
    bool _connecting = true;
    bool _restarting = false;
    QString _failure;
    bool _closing = false;
    ClockTimer _linger;
    ProgressRing* _ring;
    QLabel* _messageLabel;
    QLabel* _patience;
    QPushButton* _cancel;
};

// Opens the progress dialog over context's window; it deletes itself when it closes.
FirmwareUpdateDialog* showFirmwareUpdateDialog(QWidget* context,
                                               firmware::FirmwareProgress& progress,
                                               DeviceModel& model);

}  // namespace pravik::ui
