#pragma once

#include <QObject>

#include <functional>

class QDoubleSpinBox;
class QFrame;
class QLabel;
class QSpinBox;
class QString;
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
    using AddRow = std::function<QWidget*(QWidget*, const QString&, const QString&)>;
    RecordingCard(Preferences& preferences, QFrame* card, const AddRow& addRow);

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
