#pragma once

#include <QString>

#include "pages/gen3_pumps/channel_controls.h"
#include "widgets/board_sections_page.h"

class QVBoxLayout;

namespace pravik::ui {

inline constexpr char kMainboardSection[] = "mainboard";

// The pump page of a generation-3 board: the base board's channels, then one collapsible
// section per scale extension board, each channel with a driver shown as a ChannelControls card.
// The page keeps only which sections are open; the sections are rebuilt when the board's
// inventory changes, never on other notifications.
class Gen3PumpPage : public BoardSectionsPage {
    Q_OBJECT
  public:
    Gen3PumpPage(DeviceModel& model, QString port, QWidget* parent = nullptr);
    ~Gen3PumpPage() override;

    // The card of the channel with this prefix, while its section is open.
    [[nodiscard]] ChannelControls* card(const QString& prefix) const;

  private:
    void rebuild(const ComponentsOverview& overview) override;
    void syncCards() override;

    QVBoxLayout* _list = nullptr;
};

}  // namespace pravik::ui
