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
class Gen3Slider : public QSlider {
    Q_OBJECT
  public:
    explicit Gen3Slider(QWidget* parent = nullptr);

  signals:
    void keyboardMoveFinished();

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
};

// A labelled slider with a number field that sets one quantity (amplitude or frequency) of a
// generation-3 pump channel. Every movement goes to the live callback at once (stored, not sent);
// the commit callback, which sends, is throttled to one per 100 ms on the program clock while
// dragging, plus one with the final value when the drag (or keyboard move) ends, and one per
// submitted field entry.
class Gen3SliderControl : public QWidget {
    Q_OBJECT
  public:
    enum class Quantity { voltage, frequency };

    struct Range {
        double minimum = 0.0;
        double maximum = 0.0;
        double step = 1.0;
    };

    using Commit = std::function<void(double value)>;
    using Live = std::function<void(double value)>;

    Gen3SliderControl(const QString& label, Quantity quantity, Range range, double initialValue,
                      Commit commit, Live live, QWidget* parent = nullptr);
    ~Gen3SliderControl() override;

    [[nodiscard]] QString label() const;
    [[nodiscard]] double currentValue() const { return _currentValue; }
    [[nodiscard]] QString fieldText() const;
    [[nodiscard]] int divisions() const { return _divisions; }
    [[nodiscard]] const Range& range() const { return _range; }
    [[nodiscard]] Gen3Slider* slider() const { return _slider; }
    [[nodiscard]] QLineEdit* field() const { return _field; }
    [[nodiscard]] bool isThrottling() const { return _throttle.isActive(); }
    // The value of slider position i (0 to divisions()).
    [[nodiscard]] double valueAt(int position) const;

    // What the slider and the field do; public so other views and tests can drive them.
    void onSliderChange(double value);
    void onSliderRelease(double value);
    void onTextFieldSubmitted(const QString& text);

  private:
    void sendValue(double value);
    void showValue(double value);
    [[nodiscard]] int positionOf(double value) const;

    Quantity _quantity;
    Range _range;
    int _divisions = 1;
    double _currentValue = 0.0;
    double _throttledValue = 0.0;
    Commit _commit;
    Live _live;
    ClockTimer _throttle;
    QLabel* _label = nullptr;
    Gen3Slider* _slider = nullptr;
    QLineEdit* _field = nullptr;
    bool _settingPosition = false;
    bool _keyboardMoved = false;
};

}  // namespace pravik::ui
