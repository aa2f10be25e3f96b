#pragma once

#include <QWidget>

class QTimer;

namespace pravik::ui {

// Dims the whole window at 50 % black with a spinner and swallows all input while a long
// operation (a session load) runs.
class BusyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit BusyOverlay(QWidget* parent);

    void setBusy(bool busy);
    [[nodiscard]] bool isBusy() const { return isVisible(); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    QTimer* _spin;
    int _angle = 0;
};

}  // namespace pravik::ui
