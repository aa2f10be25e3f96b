#pragma once

#include <QObject>
#include <QString>

#include "pages/settings/settings_rows.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace pravik {
class DeviceModel;
namespace telemetry {
class TelemetryService;
}
}  // namespace pravik

namespace pravik::ui {

class ToggleSwitch;

// The rows of the "Lab telemetry" card: the switch with the link's state and the problem that
// stops it, the broker's host and port, TLS with a CA file, the user name and the password (never
// shown: the field says whether one is kept), the topic prefix, and what goes out how often.
// Fields apply on Enter, as the remote control card's do.
class TelemetryCard : public QObject {
    Q_OBJECT
  public:
    TelemetryCard(DeviceModel& model, telemetry::TelemetryService& service, QFrame* card,
                  const AddSettingsRow& addRow);

    void refresh();

    [[nodiscard]] ToggleSwitch* enableSwitch() const { return _enable; }
    [[nodiscard]] QLabel* status() const { return _status; }
    [[nodiscard]] QLineEdit* hostField() const { return _host; }
    [[nodiscard]] QLineEdit* portField() const { return _port; }
    [[nodiscard]] QLineEdit* userField() const { return _user; }
    [[nodiscard]] QLineEdit* passwordField() const { return _password; }
    [[nodiscard]] QLineEdit* prefixField() const { return _prefix; }
    [[nodiscard]] QLineEdit* caFileField() const { return _caFile; }
    [[nodiscard]] QLineEdit* intervalField() const { return _interval; }

  private:
    void submitBroker();
    void submitPassword();

    DeviceModel& _model;
    telemetry::TelemetryService& _service;
    ToggleSwitch* _enable = nullptr;
    QLabel* _status = nullptr;
    QLineEdit* _host = nullptr;
    QLineEdit* _port = nullptr;
    ToggleSwitch* _tls = nullptr;
    QLineEdit* _caFile = nullptr;
    QLineEdit* _user = nullptr;
    QLineEdit* _password = nullptr;
    QLineEdit* _prefix = nullptr;
    QCheckBox* _readings = nullptr;
    QCheckBox* _boards = nullptr;
    QCheckBox* _events = nullptr;
    QLineEdit* _interval = nullptr;
};

}  // namespace pravik::ui
