#pragma once

#include <QFrame>
#include <QString>

#include <functional>
#include <optional>

#include "board/limits.h"
#include "inventory/components_overview.h"
#include "inventory/locations.h"
#include "inventory/vocabulary.h"
#include "widgets/board_handle.h"

class QComboBox;
class QLabel;

namespace pravik::ui {

class SignalShapeChoice;
class ToggleSwitch;
class SliderField;

inline constexpr int kDriverCardWidth = 288;
inline constexpr int kDriverCardHeight = 186;

// The card of one pump channel: amplitude and frequency sliders, the on/off switch with its
// status and, for a zx-Maxdriver, the signal shape. It reads the stored channel state when
// created and again whenever the board's settings change (a protocol, an alarm, a remote client
// or a session may switch the pump), and writes every change of its own into it (without
// notifying, so a drag never redraws the page) and sends it to the board.
class ChannelControls : public QFrame {
    Q_OBJECT
  public:
    ChannelControls(BoardHandle board, const QString& label, Location prefix, DriverType driver,
                    QWidget* parent = nullptr);

    // Stays the same as long as the channel and its driver do.
    [[nodiscard]] QString key() const { return _prefix.text() + QLatin1Char('-') + label(); }
    [[nodiscard]] QString label() const;
    [[nodiscard]] const Location& prefix() const { return _prefix; }
    [[nodiscard]] DriverType driver() const { return _driver; }
    [[nodiscard]] bool isOn() const { return _on; }
    [[nodiscard]] SignalShape signalShape() const { return _signalShape; }

    [[nodiscard]] SliderField* voltageControl() const { return _voltage; }
    [[nodiscard]] SliderField* frequencyControl() const { return _frequency; }
    [[nodiscard]] ToggleSwitch* switchButton() const { return _switch; }
    [[nodiscard]] QLabel* statusLabel() const { return _status; }
    // The pump's location as protocols and the remote interface take it ("SC12P").
    [[nodiscard]] QLabel* placeCaptionLabel() const { return _placeCaption; }
    // The chosen shape as a protocol names it ("shape sine"); null unless a zx-Maxdriver.
    [[nodiscard]] QLabel* shapeCaptionLabel() const { return _shapeCaption; }
    // Null unless the driver is a zx-Maxdriver.
    [[nodiscard]] QComboBox* shapeChoice() const;

    void onToggle(bool on);
    void onSignalShapeChanged(SignalShape shape);
    // Shows the channel as the board was last told, by whoever told it.
    void sync();

  private:
    void showOnState();
    void showShape();

    BoardHandle _board;
    Location _prefix;
    DriverType _driver;
    bool _on = false;
    SignalShape _signalShape = SignalShape::sine;
    QLabel* _label = nullptr;
    QLabel* _placeCaption = nullptr;
    QLabel* _shapeCaption = nullptr;
    SliderField* _voltage = nullptr;
    SliderField* _frequency = nullptr;
    ToggleSwitch* _switch = nullptr;
    QLabel* _status = nullptr;
    SignalShapeChoice* _shape = nullptr;
};

}  // namespace pravik::ui
