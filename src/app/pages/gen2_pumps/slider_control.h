#pragma once

#include <QFrame>
#include <QString>

#include <optional>

#include "platform/clock.h"

class QLabel;
class QLineEdit;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class SignalShapeChoice;
class ToggleSwitch;
class Gen3Slider;

// What one slider of a generation-2 board drives.
struct SliderSpec {
    QString label;  // "Amplitude CH5"
    double minimum = 0.0;
    double maximum = 0.0;
    double step = 1.0;
    bool showSwitch = false;
    // Only honoured for a frequency slider without a switch.
    bool showSignalShape = false;
    // A pump channel 0-5 for an amplitude, a frequency group 0-2 for a frequency.
    int channel = 0;
    bool isFrequency = false;
};

// A slider with number field and, right of it, an on/off switch, a signal-shape choice or an
// empty space, driving one amplitude or one frequency of a generation-2 board. It reads the
// stored value once, when created, and keeps its own value, switch and shape from then on.
//
// Unlike the generation-3 control it keeps a stored value outside its range as it is (channel 5's
// range follows the installed driver), stores only what it sends, and an amplitude of a channel
// that is off is stored without being sent: switching the channel on brings it.
class SliderControl : public QFrame {
    Q_OBJECT
  public:
    SliderControl(DeviceModel& model, QString port, SliderSpec spec, QWidget* parent = nullptr);
    ~SliderControl() override;

    [[nodiscard]] const SliderSpec& spec() const { return _spec; }
    [[nodiscard]] QString label() const { return _spec.label; }
    [[nodiscard]] double currentValue() const { return _currentValue; }
    [[nodiscard]] bool isChannelActive() const { return _isChannelActive; }
    [[nodiscard]] const QString& signalShape() const { return _currentSignalShape; }
    [[nodiscard]] QString fieldText() const;
    [[nodiscard]] int divisions() const { return _divisions; }
    [[nodiscard]] bool isThrottling() const { return _throttle.isActive(); }
    [[nodiscard]] double valueAt(int position) const;

    [[nodiscard]] Gen3Slider* slider() const { return _slider; }
    [[nodiscard]] QLineEdit* field() const { return _field; }
    // Null unless the control has that part.
    [[nodiscard]] ToggleSwitch* switchButton() const { return _switch; }
    [[nodiscard]] SignalShapeChoice* shapeChoice() const { return _shape; }

    // What the slider, field, switch and drop-down do; public so tests can drive them.
    void onSliderChange(double value);
    void onSliderRelease(double value);
    void onTextFieldSubmitted(const QString& text);
    void onToggle(bool on);
    void onSignalShapeChanged(const std::optional<QString>& shape);

  private:
    // Stores the value for the board and sends it when the send rule allows.
    void storeAndSend(double value);
    void showValue(double value);
    void showActive();
    [[nodiscard]] int positionOf(double value) const;
    [[nodiscard]] bool hasSelectedPort() const;

    DeviceModel& _model;
    QString _port;
    SliderSpec _spec;
    int _divisions = 1;
    double _currentValue = 0.0;
    bool _isChannelActive = false;
    QString _currentSignalShape;
    double _throttledValue = 0.0;
    ClockTimer _throttle;
    bool _settingPosition = false;
    bool _keyboardMoved = false;
    QLabel* _labelWidget = nullptr;
    Gen3Slider* _slider = nullptr;
    QLineEdit* _field = nullptr;
    ToggleSwitch* _switch = nullptr;
    SignalShapeChoice* _shape = nullptr;
};

}  // namespace pravik::ui
