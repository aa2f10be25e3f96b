#pragma once

#include <QObject>

#include "pages/settings/settings_rows.h"

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QSpinBox;
class QWidget;

namespace pravik {
class Preferences;
}

namespace pravik::ui {

class ToggleSwitch;

// The rows of the "Recording" card: the recorder's switch (on by default) and how long and how
// much of the recordings is kept.
class RecordingCard : public QObject {
    Q_OBJECT
  public:
    RecordingCard(Preferences& preferences, QFrame* card, const AddSettingsRow& addRow);

    // Shows the stored values, except in a field the user is editing.
    void refresh();

    [[nodiscard]] ToggleSwitch* enableSwitch() const { return _enable; }
    [[nodiscard]] QSpinBox* daysField() const { return _days; }
    [[nodiscard]] QDoubleSpinBox* gigabytesField() const { return _gigabytes; }

  private:
    Preferences& _preferences;
    ToggleSwitch* _enable = nullptr;
    QSpinBox* _days = nullptr;
    QDoubleSpinBox* _gigabytes = nullptr;
};

}  // namespace pravik::ui
