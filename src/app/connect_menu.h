#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "link/serial_backend.h"

class QLineEdit;
class QPushButton;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

inline constexpr char kScanningMessage[] =
    "Scanning for devices...\n\nThis can take up to 30 seconds the first time a device is "
    "plugged in.";

// A dialog with a spinner and a text that the user cannot dismiss; its caller closes it. With
// onCancel it has a "Cancel" button that calls it; closing the dialog does not.
QDialog* showConnectingDialog(QWidget* parent, const QString& deviceLabel = {},
                              const QString& message = {}, std::function<void()> onCancel = {});

// Lists the ports on a worker thread behind the waiting dialog, then offers the unconnected ones
// in a menu under the button; picking one connects it.
QCoro::Task<> scanAndShowConnectMenu(QPushButton* button, DeviceModel& model);

// A port's entry in the connect menu: its name and what the device is ("/dev/ttyACM0  —  Tessaro
// 3, serial 0042AB", "…/ttySIM0  —  simulated board"), each cut in the middle when long.
[[nodiscard]] QString connectMenuText(const PortListing& port);

// Asks for a board's new name; the result is empty when the user cancelled.
class RenameDialog : public QDialog {
    Q_OBJECT
  public:
    RenameDialog(const QString& currentName, QWidget* parent = nullptr);
    [[nodiscard]] QString enteredName() const;
    [[nodiscard]] QLineEdit* field() const { return _field; }

  private:
    QLineEdit* _field;
};

}  // namespace pravik::ui
