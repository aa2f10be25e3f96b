#pragma once

#include <QFrame>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <vector>

class QLabel;

namespace pravik::ui {
class ElidedLabel;
}
class QPushButton;
class QVBoxLayout;

namespace pravik::alarm {
class AlarmService;
struct Alarm;
}  // namespace pravik::alarm

namespace pravik::ui {

// The active alarms above the page, in one line of fixed height: the newest alarm (time, board,
// series, value, bound, what was done), a count that opens the list of all of them, each with its
// "Acknowledge", and "Acknowledge all". It is there while an alarm waits and whatever page shows,
// and goes only when the last one is acknowledged; the window keeps its line's room, so the page
// below never moves. Without a service it never shows.
class AlarmPanel : public QFrame {
    Q_OBJECT
  public:
    explicit AlarmPanel(alarm::AlarmService* alarms, QWidget* parent = nullptr);

    // Brings the lines to the service's active alarms: lines of acknowledged alarms go, new ones
    // come on top, the rest keep their place and only change their text. The window calls it at
    // most once a frame.
    void refresh();

    // The lines as shown, newest first.
    [[nodiscard]] QStringList lineTexts() const;
    // The "Acknowledge" of the nth line (newest first), or null.
    [[nodiscard]] QPushButton* acknowledgeButton(int line) const;
    [[nodiscard]] QPushButton* acknowledgeAllButton() const { return _all; }
    // The count; a click opens the list of every active alarm under the line.
    [[nodiscard]] QPushButton* countButton() const { return _count; }
    [[nodiscard]] QWidget* list() const { return _list; }
    // The one line's height, which the window keeps free for it.
    [[nodiscard]] static int lineHeight();

  private:
    struct Line {
        std::uint64_t id;
        QWidget* row;
        ElidedLabel* text;
        QPushButton* acknowledge;
    };

    [[nodiscard]] Line makeLine(const alarm::Alarm& alarm);

    QPointer<alarm::AlarmService> _alarms;
    QLabel* _heading;
    ElidedLabel* _newest;
    QPushButton* _count;
    QFrame* _list;
    QPushButton* _all;
    QVBoxLayout* _lines;
    std::vector<Line> _rows;
    std::function<void(int)> _scrollMinimum;
};

}  // namespace pravik::ui
