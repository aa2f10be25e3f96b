#pragma once

#include <QFrame>
#include <QString>

#include "board/records.h"
#include "widgets/hardware_summary.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace pravik::ui {

class ElidedLabel;

// One connected board on the home page: its name, generation badge and, on demand, the hardware
// it reported. A card lives as long as its board is connected, so setRecord() updates it in
// place and the expanded flag survives every refresh.
class DeviceCard : public QFrame {
    Q_OBJECT
  public:
    explicit DeviceCard(QString port, QWidget* parent = nullptr);

    [[nodiscard]] const QString& port() const { return _port; }

    // info: the board's record, or null while it has none.
    void setRecord(const DeviceInfo* info);
    // The port as the user knows it (Board::portDisplayName); the port itself until told.
    void setPortName(const QString& name);

    // An alarm of this board waits to be acknowledged: a red frame and an "Alarm" badge.
    void setAlarm(bool active);
    [[nodiscard]] bool showsAlarm() const;

    [[nodiscard]] bool isExpanded() const { return _expanded; }
    void setExpanded(bool expanded);

    [[nodiscard]] QString nameText() const;
    // The port beside the name; empty while the name is the port.
    [[nodiscard]] QString portText() const;
    [[nodiscard]] ElidedLabel* portLabel() const { return _portLabel; }
    // Empty while the board has not told its type.
    [[nodiscard]] QString badgeText() const;
    [[nodiscard]] QColor badgeColour() const { return _badgeColour; }
    [[nodiscard]] bool hasHardwareSection() const;
    [[nodiscard]] QString summaryText() const;
    // The lines of the details, as shown while expanded.
    [[nodiscard]] QStringList detailTexts() const;

  signals:
    void expandedChanged(bool expanded);

  private:
    void updateDetails();
    void rebuildDetailLabels();

    void updateTitle();

    QString _port;
    QString _portName;
    QString _customName;
    bool _expanded = false;
    ElidedLabel* _name = nullptr;
    ElidedLabel* _portLabel = nullptr;
    ElidedLabel* _badge = nullptr;
    QLabel* _alarmBadge = nullptr;
    QColor _badgeColour;
    QWidget* _hardware = nullptr;
    QToolButton* _summary = nullptr;
    QWidget* _details = nullptr;
    QVBoxLayout* _detailLayout = nullptr;
    hardware::HardwareDetail _detail;
    bool _detailBuilt = false;
};

}  // namespace pravik::ui
