#pragma once

#include <QString>

#include "widgets/board_sections_page.h"

class QVBoxLayout;

namespace pravik::ui {

class ClosedLoopCard;

inline constexpr char kNoPumpDriver[] = "No pump driver found";

// The closed-loop page of a generation-3 board: a control card for the base board and for every
// scale extension channel with a driver, in collapsible sections as on the pump page. Sections
// are rebuilt when the inventory changes; a change of the stored control states only updates the
// cards' running state and dosing result.
class Gen3ControlPage : public BoardSectionsPage {
    Q_OBJECT
  public:
    Gen3ControlPage(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~Gen3ControlPage() override;

    // The card of the channel with this control prefix ("" for the base board), while its
    // section is open.
    [[nodiscard]] ClosedLoopCard* card(const QString& prefix) const;

  private:
    void rebuild(const ComponentsOverview& overview) override;
    void syncCards() override;

    QVBoxLayout* _list = nullptr;
};

}  // namespace pravik::ui
