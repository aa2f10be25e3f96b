#pragma once

#include <QWidget>

class QPushButton;
class QTimer;

namespace pravik::ui {

// Dims the whole window at 50 % black with a spinner and swallows all input while a long
// operation (a session load) runs. A cancellable operation gets a Cancel button below the
// spinner (Escape does the same); it asks once, then waits for the operation to stop.
class BusyOverlay : public QWidget {
    Q_OBJECT
  public:
    explicit BusyOverlay(QWidget* parent);

    void setBusy(bool busy, bool cancellable = false);
    [[nodiscard]] bool isBusy() const { return isVisible(); }
    [[nodiscard]] QPushButton* cancelButton() const { return _cancel; }

  signals:
    void cancelRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void requestCancel();

    QTimer* _spin;
    QPushButton* _cancel;
    int _angle = 0;
};

}  // namespace pravik::ui
