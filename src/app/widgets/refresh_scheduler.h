#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace pravik::ui {

// Coalesces the model's change notifications into at most one refresh per interval, and runs it
// on the next turn of the event loop when the view has been idle. Boards can stream thousands of
// lines a second; a page must neither redraw for each nor lag behind by more than a frame.
class RefreshScheduler : public QObject {
    Q_OBJECT
  public:
    static constexpr int kIntervalMs = 30;

    RefreshScheduler(QObject* parent, std::function<void()> refresh);

    void schedule();
    [[nodiscard]] bool isPending() const { return _timer.isActive(); }
    // How often the view refreshed; tests tell by it which notifications reach a view.
    [[nodiscard]] int runs() const { return _runs; }

  private:
    void run();

    std::function<void()> _refresh;
    QTimer _timer;
    QElapsedTimer _sinceLast;
    int _runs = 0;
};

}  // namespace pravik::ui
