#pragma once

#include <QFrame>
#include <QString>

#include <optional>

#include "widgets/board_handle.h"
#include "widgets/slider_field.h"

class QLineEdit;

class QLabel;

namespace pravik::ui {

class SignalShapeChoice;
class ToggleSwitch;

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
// stored value when created and again on sync() (the page calls it when the board's settings
// change, whoever changed them), and keeps its own value, switch and shape in between.
//
// Unlike the generation-3 control it keeps a stored value outside its range as it is (channel 5's
// range follows the installed driver), stores only what it sends, and an amplitude of a channel
// that is off is stored without being sent: switching the channel on brings it. The slider and
// field behave as every SliderField does.
class SliderControl : public QFrame {
    Q_OBJECT
  public:
    SliderControl(BoardHandle board, SliderSpec spec, QWidget* parent = nullptr);

    [[nodiscard]] const SliderSpec& spec() const { return _spec; }
    [[nodiscard]] QString label() const { return _spec.label; }
    [[nodiscard]] double currentValue() const { return _entry->currentValue(); }
    [[nodiscard]] bool isChannelActive() const { return _isChannelActive; }
    [[nodiscard]] SignalShape signalShape() const { return _currentSignalShape; }
    [[nodiscard]] QString fieldText() const { return _entry->fieldText(); }
    [[nodiscard]] int divisions() const { return _entry->divisions(); }
    [[nodiscard]] bool isThrottling() const { return _entry->isThrottling(); }
    [[nodiscard]] double valueAt(int position) const { return _entry->valueAt(position); }

    [[nodiscard]] Slider* slider() const { return _entry->slider(); }
    [[nodiscard]] QLineEdit* field() const { return _entry->field(); }
    // Null unless the control has that part.
    [[nodiscard]] ToggleSwitch* switchButton() const { return _switch; }
    // "RUNNING" or "STOPPED" beside a channel's switch; null for a frequency.
    [[nodiscard]] QLabel* statusLabel() const { return _status; }
    [[nodiscard]] SignalShapeChoice* shapeChoice() const { return _shape; }
    // The place as protocols and the remote interface take it: "channel 1", "group 1 · shape
    // sine".
    [[nodiscard]] QLabel* captionLabel() const { return _entry->captionLabel(); }

    // What the slider, field, switch and drop-down do; public so tests can drive them.
    void onSliderChange(double value) { _entry->onSliderChange(value); }
    void onSliderRelease(double value) { _entry->onSliderRelease(value); }
    void onTextFieldSubmitted(const QString& text) { _entry->onTextFieldSubmitted(text); }
    void onToggle(bool on);
    void onSignalShapeChanged(SignalShape shape);
    // Shows what the board was last told, by whoever told it.
    void sync();

  private:
    // Stores the value for the board and sends it when the send rule allows.
    void storeAndSend(double value);
    void showActive();
    void showCaption();

    BoardHandle _board;
    SliderSpec _spec;
    bool _isChannelActive = false;
    SignalShape _currentSignalShape = SignalShape::sine;
    SliderField* _entry = nullptr;
    ToggleSwitch* _switch = nullptr;
    QLabel* _status = nullptr;  // "RUNNING" or "STOPPED" beside the switch
    SignalShapeChoice* _shape = nullptr;
};

}  // namespace pravik::ui
