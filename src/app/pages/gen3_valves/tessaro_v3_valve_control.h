#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>

#include <optional>

#include "inventory/components_overview.h"

class QLabel;
class QVBoxLayout;

namespace pravik {
class DeviceModel;
}

namespace pravik::ui {

class RefreshScheduler;
class SectionShell;
class SocketCard;

inline constexpr char kNoValveBoard[] = "No Valve Extension board detected on this device.";
inline constexpr char kValveNote[] =
    "Presence is auto-detected per socket. The driver type can't be read from the hardware — "
    "confirm it once per socket and it's remembered from then on.";

// The valve page of a generation-3 board: one collapsible section per switch extension board,
// each socket a SocketCard. At least one section is always open (the first board when the user
// closes the last one). Sections are rebuilt when the inventory changes; a change of the stored
// socket states only updates the cards.
class TessaroV3ValveControl : public QWidget {
    Q_OBJECT
  public:
    TessaroV3ValveControl(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~TessaroV3ValveControl() override;

    [[nodiscard]] const QString& port() const { return _port; }
    [[nodiscard]] const QSet<QString>& expandedSections() const { return _expanded; }
    [[nodiscard]] const QList<SectionShell*>& sections() const { return _sections; }
    [[nodiscard]] SectionShell* section(const QString& boardKey) const;
    // The card of the socket with this address ("SW12"), while its section is open.
    [[nodiscard]] SocketCard* card(const QString& address) const;
    // The page's only text when the board has no switch extension; null otherwise.
    [[nodiscard]] QLabel* message() const { return _message; }
    [[nodiscard]] QLabel* note() const { return _note; }
    void toggleSection(const QString& boardKey);

  private:
    void refresh();
    void rebuild(const ComponentsOverview& overview);
    void keepOneOpen();

    DeviceModel& _model;
    QString _port;
    QSet<QString> _expanded;
    QString _firstBoard;
    std::optional<ComponentsOverview> _shown;
    QList<SectionShell*> _sections;
    RefreshScheduler* _refresh = nullptr;
    QVBoxLayout* _outer = nullptr;
    QWidget* _content = nullptr;
    QLabel* _message = nullptr;
    QLabel* _note = nullptr;
};

}  // namespace pravik::ui
