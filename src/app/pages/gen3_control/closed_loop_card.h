#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

#include "board/limits.h"
#include "inventory/components_overview.h"
#include "inventory/locations.h"
#include "inventory/vocabulary.h"
#include "widgets/board_handle.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace pravik::ui {

class LiveChart;

// The name the card lists a control type by: "NONE" to "GASFLOW".
[[nodiscard]] QString controlTypeName(ControlType type);
// What the type does and the name protocols and the remote interface give it, as one sentence
// ("Flow set through pressure. In protocols and scripts: pressureDrivenFlow").
[[nodiscard]] QString controlTypeExplanation(ControlType type);
// Which types a channel can run: isControlTypeAvailable and availableControlTypes in
// board/limits.h, which a protocol's check reads too.

inline constexpr int kControlCardWidth = 300;

// The closed-loop settings of one channel: control type, target, gains, the hysteresis of static
// pressure control, and the button that starts and stops the board's controller. Type and field
// texts are the card's own once it exists (taken from the stored state when it is created); the
// running flag and a finished dose are read from the stored state by sync(). Every setting goes
// out only by its own action, so "Enable" never re-sends the others.
class ClosedLoopCard : public QFrame {
    Q_OBJECT
  public:
    ClosedLoopCard(BoardHandle board, const QString& label, Location prefix,
                   OrderedSet<DriverType> drivers, OrderedSet<SensorType> sensors,
                   QWidget* parent = nullptr);

    // Stays the same as long as the channel and its label do.
    [[nodiscard]] QString key() const { return _prefix.text() + QLatin1Char('-') + _labelText; }
    [[nodiscard]] const QString& label() const { return _labelText; }
    // The closed loop's location: the base board, or "SC12" for channel 2 of "sc1".
    [[nodiscard]] const Location& prefix() const { return _prefix; }
    [[nodiscard]] ControlType type() const { return _type; }
    [[nodiscard]] bool isRunning() const { return _enabled; }
    [[nodiscard]] const std::vector<ControlType>& availableTypes() const { return _available; }

    [[nodiscard]] QComboBox* typeChoice() const { return _typeChoice; }
    // The chosen type's description and its protocol name, under the choice.
    [[nodiscard]] QString typeMeaning() const;
    [[nodiscard]] QLineEdit* targetField() const { return _target; }
    [[nodiscard]] QLineEdit* kpField() const { return _kp; }
    [[nodiscard]] QLineEdit* kiField() const { return _ki; }
    [[nodiscard]] QLineEdit* kdField() const { return _kd; }
    [[nodiscard]] QLineEdit* hysteresisField() const { return _hysteresis; }
    // Whether the hysteresis field is part of the card (only for static pressure control).
    [[nodiscard]] bool showsHysteresis() const;
    // The check-mark action at the right end of a field, which sends it like Enter does.
    [[nodiscard]] static QAction* sendAction(const QLineEdit* field);
    [[nodiscard]] QLabel* statusBadge() const { return _status; }
    // The loop's location as protocols and the remote interface take it ("SC12", `location ""`).
    [[nodiscard]] QLabel* placeCaptionLabel() const { return _placeCaption; }
    [[nodiscard]] QPushButton* toggleButton() const { return _toggle; }

    // Takes the running flag and a finished dose from the stored state.
    void sync();
    // Brings the chart to the board's readings of the sensor the loop regulates on, with the
    // target drawn as a line while the loop runs.
    void refreshChart();
    [[nodiscard]] LiveChart* chart() const { return _chart; }
    // The sensor the loop regulates on under its type, if the channel has it.
    [[nodiscard]] std::optional<SensorType> regulatedSensor() const;

    // The height of a card without the hysteresis field, in the application's look: what a
    // placeholder beside the cards takes.
    [[nodiscard]] static int plainHeight(DeviceModel& model);

    void sendType(ControlType type);
    void sendTarget();
    // term 'P', 'I' or 'D'.
    void sendGain(GainTerm term);
    void sendHysteresis();
    void toggleEnabled();

  private:
    // A captioned field with a check-mark button and its unit; the button and Enter run send.
    QLineEdit* numberField(const QString& label, const QString& unit, const QString& text,
                           std::function<void()> send, QWidget*& container);
    void showState();

    BoardHandle _board;
    QString _labelText;
    Location _prefix;
    std::vector<ControlType> _available;
    ControlType _type = ControlType::none;
    bool _enabled = false;
    std::optional<int> _doseDone;

    QLabel* _status = nullptr;
    QLabel* _placeCaption = nullptr;
    QComboBox* _typeChoice = nullptr;
    QLabel* _typeMeaning = nullptr;
    QLabel* _typeName = nullptr;
    QLineEdit* _target = nullptr;
    QLabel* _targetUnit = nullptr;
    QLineEdit* _kp = nullptr;
    QLineEdit* _ki = nullptr;
    QLineEdit* _kd = nullptr;
    QLineEdit* _hysteresis = nullptr;
    QWidget* _hysteresisBox = nullptr;
    QPushButton* _toggle = nullptr;
    OrderedSet<SensorType> _sensors;
    LiveChart* _chart = nullptr;
};

}  // namespace pravik::ui
