#pragma once

#include <QFrame>
#include <QScrollArea>

#include <vector>

class QLabel;
class QToolButton;
class QHBoxLayout;

namespace pravik {
class DeviceModel;
namespace alarm {
class AlarmService;
}
}  // namespace pravik

namespace pravik::ui {

class ElidedLabel;

inline constexpr int kDeviceCardWidth = 250;

// One board in the header strip: name, firmware and port, a "more" menu, an accent border when
// selected. Tapping it selects the board.
class DeviceInfoContainer : public QFrame {
    Q_OBJECT
  public:
    DeviceInfoContainer(const QString& port, QWidget* parent = nullptr);

    [[nodiscard]] const QString& port() const { return _port; }
    // portName: the port as the user knows it (Board::portDisplayName).
    void setInfo(const QString& name, const QString& firmware, const QString& portName,
                 bool selected);
    [[nodiscard]] bool isSelected() const { return _selected; }
    // A red border and an "Alarm" badge while an alarm of this board waits to be acknowledged.
    void setAlarm(bool active);
    [[nodiscard]] bool hasAlarm() const { return _alarm; }
    [[nodiscard]] QLabel* alarmBadge() const { return _alarmBadge; }
    [[nodiscard]] QString nameText() const;
    [[nodiscard]] QString firmwareText() const;
    [[nodiscard]] ElidedLabel* portLabel() const { return _portLabel; }
    [[nodiscard]] QToolButton* moreButton() const { return _more; }

  signals:
    void selectRequested(const QString& port);
    void disconnectRequested(const QString& port);
    void updateRequested(const QString& port);
    void renameRequested(const QString& port);
    void serialMonitorRequested(const QString& port);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    static QString firmwareLine(const QString& firmware);

    QString _port;
    bool _selected = false;
    bool _alarm = false;
    ElidedLabel* _name;
    ElidedLabel* _firmware;
    ElidedLabel* _portLabel;
    QToolButton* _more;
    QLabel* _alarmBadge;
};

// The horizontal strip of connected boards, laid out from the right: the first board stands next
// to "Connect" and later ones extend to the left. It scrolls sideways and drags with the mouse.
class DeviceStrip : public QScrollArea {
    Q_OBJECT
  public:
    // alarms: marks a card whose board has an alarm waiting; none without the shell.
    explicit DeviceStrip(DeviceModel& model, const alarm::AlarmService* alarms = nullptr,
                         QWidget* parent = nullptr);

    // Brings the cards in line with the model; cards are only created or removed when the set of
    // boards changes.
    void refresh();
    [[nodiscard]] std::vector<DeviceInfoContainer*> cards() const;  // left to right

  signals:
    void renameRequested(const QString& port);
    void updateRequested(const QString& port);
    void serialMonitorRequested(const QString& port);

  private:
    DeviceModel& _model;
    const alarm::AlarmService* _alarms;
    QWidget* _content;
    QHBoxLayout* _row;
    std::vector<DeviceInfoContainer*> _cards;  // connection order
};

}  // namespace pravik::ui
