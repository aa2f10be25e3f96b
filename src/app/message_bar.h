#pragma once

#include <QWidget>

class QVBoxLayout;

namespace pravik::ui {

// Shows messages as bars stacked at the bottom of the window. An ordinary message leaves by itself
// after a few seconds, and mouse clicks pass through it and the empty part of the host. A notice
// (a failure the user must read) stays, below the messages, until its "Dismiss" is clicked; later
// messages never push it out.
class MessageBarHost : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kShowMs = 4000;
    static constexpr int kMaxBars = 5;
    static constexpr int kMaxNotices = 3;

    explicit MessageBarHost(QWidget* window);

    void showMessage(const QString& text);
    // The same text again moves the earlier notice to the bottom instead of adding a second.
    void showNotice(const QString& text);
    [[nodiscard]] QStringList visibleMessages() const;
    [[nodiscard]] QStringList visibleNotices() const;
    // The notices' column: a widget of the window beside this host, as the host lets every click
    // through and a notice must take its own.
    [[nodiscard]] QWidget* noticeArea() const { return _notices; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void place();
    QVBoxLayout* _layout;
    QWidget* _notices;
    QVBoxLayout* _noticeLayout;
};

}  // namespace pravik::ui
