#pragma once

#include <QString>

#include "widgets/board_sections_page.h"

class QLabel;
class QVBoxLayout;

namespace pravik::ui {

class SocketCard;

inline constexpr char kNoValveBoard[] = "No Valve Extension board detected on this device.";
inline constexpr char kValveNote[] =
    "Presence is auto-detected per socket. The driver type can't be read from the hardware — "
    "confirm it once per socket and it's remembered from then on.";

// The valve page of a generation-3 board: one collapsible section per switch extension board,
// each socket a SocketCard. At least one section is always open (the first board when the user
// closes the last one). Sections are rebuilt when the inventory changes; a change of the stored
// socket states only updates the cards.
class Gen3ValvePage : public BoardSectionsPage {
    Q_OBJECT
  public:
    Gen3ValvePage(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~Gen3ValvePage() override;

    // The card of the socket with this address ("SW12"), while its section is open.
    [[nodiscard]] SocketCard* card(const QString& address) const;
    // The page's only text when the board has no switch extension; null otherwise.
    [[nodiscard]] QLabel* message() const { return _message; }
    [[nodiscard]] QLabel* note() const { return _note; }

  private:
    void rebuild(const ComponentsOverview& overview) override;
    void syncCards() override;
    void adjustExpanded() override { keepOneOpen(); }
    void keepOneOpen();

    QString _firstBoard;
    QVBoxLayout* _outer = nullptr;
    QWidget* _content = nullptr;
    QLabel* _message = nullptr;
    QLabel* _note = nullptr;
};

}  // namespace pravik::ui
