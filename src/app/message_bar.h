#pragma once

#include <QWidget>

class QVBoxLayout;

namespace pravik::ui {

// Shows short messages as bars stacked at the bottom of the window; each leaves by itself after a
// few seconds. Mouse clicks pass through the empty part of the host.
class MessageBarHost : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShowMs = 4000;
    static constexpr int kMaxBars = 5;

    explicit MessageBarHost(QWidget* window);

    void showMessage(const QString& text);
    [[nodiscard]] QStringList visibleMessages() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    QVBoxLayout* _layout;
};

}  // namespace pravik::ui
