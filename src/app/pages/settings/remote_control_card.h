#pragma once

#include <QObject>
#include <QString>

#include "pages/settings/settings_rows.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class RemoteControl;
class ToggleSwitch;

// The rows of the "Remote control" card: the switch with where it listens and how many clients
// are in, the address and port (with a warning when other computers can reach it), the token
// (hidden until shown, copied, renewed) and a way to put every client out.
class RemoteControlCard : public QObject {
    Q_OBJECT
  public:
    RemoteControlCard(DeviceModel& model, RemoteControl& remote, QFrame* card,
                      const AddSettingsRow& addRow);

    void refresh();

    [[nodiscard]] ToggleSwitch* enableSwitch() const { return _enable; }
    [[nodiscard]] QLabel* status() const { return _status; }
    [[nodiscard]] QLineEdit* addressField() const { return _address; }
    [[nodiscard]] QLineEdit* portField() const { return _port; }
    [[nodiscard]] QLabel* exposureWarning() const { return _warning; }
    [[nodiscard]] QLineEdit* originsField() const { return _origins; }
    [[nodiscard]] QLineEdit* tokenField() const { return _token; }
    [[nodiscard]] QPushButton* renewButton() const { return _renew; }
    [[nodiscard]] QPushButton* disconnectButton() const { return _disconnect; }

  private:
    void submitAddress();
    void submitOrigins();

    DeviceModel& _model;
    RemoteControl& _remote;
    ToggleSwitch* _enable = nullptr;
    QLabel* _status = nullptr;
    QLineEdit* _address = nullptr;
    QLineEdit* _port = nullptr;
    QLabel* _warning = nullptr;
    QLineEdit* _origins = nullptr;
    QLineEdit* _token = nullptr;
    QPushButton* _show = nullptr;
    QPushButton* _renew = nullptr;
    QPushButton* _disconnect = nullptr;
};

}  // namespace pravik::ui
