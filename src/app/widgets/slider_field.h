#pragma once

#include <QSlider>
#include <QString>
#include <QWidget>

#include <functional>

#include "platform/clock.h"

class QLabel;
class QLineEdit;

namespace pravik::ui {

inline constexpr Millis kSliderThrottle{100};

// The slider itself: a press beside the handle jumps there and goes on as a drag, the wheel is
// left to the page's scrolling, and releasing an arrow, page or Home/End key ends a keyboard move
// the way releasing the mouse ends a drag.
class Slider : public QSlider {
    Q_OBJECT
  public:
    explicit Slider(QWidget* parent = nullptr);

  signals:
    void keyboardMoveFinished();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A labelled slider with a number field, the one way both generations' pages set a number by
// slider: every movement goes to the live callback at once; the commit callback, which sends, is
// throttled to one per 100 ms on the program clock while dragging (with the value that started
// the throttle), plus one with the final value when the drag or keyboard move ends, and one per
// submitted field entry (clamped to the range; text that is no number restores the field). The
// pages differ only in their rules and in what they put after the field.
class SliderField : public QWidget {
    Q_OBJECT
  public:
    struct Range {
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 1.0;
    };
    struct Rules {
        // A stored value outside the range is shown clamped; otherwise the field tells the real
        // value while the slider sits at the nearest end (a driver swapped since it was stored).
        bool clampInitialValue = true;
    };

    using Commit = std::function<void(double value)>;
    using Live = std::function<void(double value)>;

    // unit is shown after the field ("V", "Hz"); trailing, when given, sits right of them in the
    // slider's row.
    SliderField(const QString& label, const QString& unit, Range range, double initialValue,
                Rules rules, Commit commit, Live live, QWidget* trailing = nullptr,
                QWidget* parent = nullptr);
    ~SliderField() override;

    [[nodiscard]] QString label() const;
    // A small text after the label: the place as protocols name it ("channel 1"); "" hides it.
    void setCaption(const QString& caption);
    [[nodiscard]] QLabel* captionLabel() const;
    [[nodiscard]] double currentValue() const { return _currentValue; }
    [[nodiscard]] QString fieldText() const;
    [[nodiscard]] int divisions() const { return _divisions; }
    [[nodiscard]] const Range& range() const { return _range; }
    [[nodiscard]] Slider* slider() const { return _slider; }
    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] bool isThrottling() const { return _throttle.isActive(); }
    // The value of slider position i (0 to divisions()).
    [[nodiscard]] double valueAt(int position) const;
    // Ends a running throttle without sending, for a caller that sends the value itself.
    void stopThrottle() { _throttle.stop(); }
    // Shows a value set elsewhere (a protocol, a remote client), sending nothing; left alone
    // while the user drags the slider, moves it by keyboard or edits the field.
    void showStoredValue(double value);

    // What the slider and the field do; public so other views and tests can drive them.
    void onSliderChange(double value);
    void onSliderRelease(double value);
    void onTextFieldSubmitted(const QString& text);

  private:
    void sendValue(double value);
    void showValue(double value);
    [[nodiscard]] int positionOf(double value) const;

    Range _range;
    int _divisions = 1;
    double _currentValue = 0.0;
    double _throttledValue = 0.0;
    Commit _commit;
    Live _live;
    ClockTimer _throttle;
    QLabel* _label = nullptr;
    QLabel* _caption = nullptr;
    Slider* _slider = nullptr;
    QLineEdit* _field = nullptr;
    bool _settingPosition = false;
    bool _keyboardMoved = false;
};

}  // namespace pravik::ui
