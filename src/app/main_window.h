#pragma once

#include <QMainWindow>
#include <QSize>

#include "platform/clock.h"

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

inline constexpr QSize kDefaultWindowSize{1294, 740};
inline constexpr QSize kMinimumWindowSize{1060, 650};
inline constexpr char kWindowTitle[] = "Corvane Pravik - Corvane Ostrel GmbH";
inline constexpr Millis kWindowSizeSaveDelay{500};

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit MainWindow(DeviceModel& model, QWidget* parent = nullptr);

    [[nodiscard]] DeviceModel& model() const { return _model; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void saveWindowSize();

    DeviceModel& _model;
    ClockTimer _windowSizeSave;
};

}  // namespace pravik::ui
