#pragma once

#include <QObject>

class QCoreApplication;
class QWidget;

namespace pravik::ui {

// Keeps the mouse wheel from changing a value control that the user has not chosen. A drop-down,
// spin box or slider passed by the pointer while the page scrolls would otherwise take the wheel,
// change its value and send it to the board (a control loop's type, a pump's shape). Watching the
// whole application, the guard covers every page and dialog, present and future: a control
// without keyboard focus never sees the wheel, which goes on to the page behind it so the page
// scrolls; a click gives the control focus, and then the wheel works on it as usual.
class WheelGuard : public QObject {
    Q_OBJECT
  public:
    // Watches app until the guard is destroyed.
    explicit WheelGuard(QCoreApplication* app);

    // Whether the wheel would change the widget's value: drop-downs, spin boxes and sliders, but
    // not scroll bars, whose whole purpose is the wheel.
    [[nodiscard]] static bool guards(const QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace pravik::ui
