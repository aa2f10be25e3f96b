/*
 * Turns a board's component overview into collapsible sections of closed-loop cards, with grey
 * placeholders where a pump driver is absent. The constructor prepares the section list and then
 * calls refresh(); rebuild() replaces all sections from the overview it is handed. Stored state
 * reaches existing cards through syncCards(), and new readings reach their charts through a
 * scheduler. Both find the cards among the page's child widgets, so no separate card list has to
 * follow a rebuild.
 */
#include "pages/gen3_control/gen3_control_page.h"

#include <QFrame>
#include <QVBoxLayout>

#include <algorithm>

#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "model/device_model.h"
#include "pages/gen3_control/closed_loop_card.h"
#include "pages/gen3_pumps/gen3_pump_page.h"
#include "widgets/flow_layout.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

// Where a channel has no pump driver: a grey box of a card's size under a veil with a
// "not available" sign (a padlock glyph is missing from the fonts a plain desktop has).
QWidget* unavailablePlaceholder(int height) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("controlPlaceholder"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedSize(kControlCardWidth, height);
    return buildControlPanelWithOverlay(box, true, QString::fromLatin1(kNoPumpDriver),
                                        QStringLiteral("⊘"));
}

}  // namespace

Gen3ControlPage::Gen3ControlPage(DeviceModel& model, QString port, QWidget* parent)
    : BoardSectionsPage(model, std::move(port), Follows::inventoryAndSettings, parent) {
    setObjectName(QStringLiteral("gen3ClosedLoopPage"));
    // This and the next line come before refresh(): the base section's key must be in the set for
    // the section to start open, and rebuild() dereferences _list.
    _expanded.insert(QString::fromLatin1(kMainboardSection));
    _list = fillWithSectionList();
    // The cards' charts follow this board's readings, at most once a frame.
    auto* charts = new RefreshScheduler(this, [this] {
        for (ClosedLoopCard* card : findChildren<ClosedLoopCard*>()) {
            card->refreshChart();
        }
    });
    // The model reports readings with their port, so those of other boards are dropped here. The
    // parameter hides the port() method, hence this->port(). With charts as the context object, Qt
    // ends the connection when the scheduler is destroyed.
    connect(&model, &DeviceModel::readingsAdded, charts, [this, charts](const QString& port) {
        if (port == this->port()) {
            charts->schedule();
        }
    });
    refresh();
}

Gen3ControlPage::~Gen3ControlPage() = default;

// Cards are matched by the text of their location: "" finds the base card, which is built with a
// default Location, and "SC12" finds channel 2 of "sc1".
ClosedLoopCard* Gen3ControlPage::card(const QString& prefix) const {
    return findCard<ClosedLoopCard>(prefix,
                                    [](const ClosedLoopCard& c) { return c.prefix().text(); });
}

void Gen3ControlPage::syncCards() {
    for (ClosedLoopCard* card : findChildren<ClosedLoopCard*>()) {
        // sync() goes first because the target line depends on the running flag, which sync()
        // takes from the stored state.
        card->sync();
        card->refreshChart();  // a new target moves its line
    }
}

void Gen3ControlPage::rebuild(const ComponentsOverview& overview) {
    // The widgets are deleted before they are forgotten; the other way round, sections() would no
    // longer lead to them. A pointer obtained from card() must not be kept across a rebuild.
    qDeleteAll(sections());
    forgetSections();
    const int height = ClosedLoopCard::plainHeight(_model);

    auto makeCard = [this](const QString& label, const Location& prefix,
                           const OrderedSet<DriverType>& drivers,
                           const OrderedSet<SensorType>& sensors) -> QWidget* {
        return new ClosedLoopCard(_board, label, prefix, drivers, sensors);
    };

    // The section's builder captures copies of the components, the card maker and the height, so
    // it does not rely on the overview reference when it runs.
    const MainboardComponents base = overview.mainboard;
    addSection(*_list, QString::fromLatin1(kMainboardSection), QStringLiteral("Cirrex Base"),
               driverCountSubtitle(base.drivers.size(), QStringLiteral("no driver present")),
               [base, makeCard, height](FlowLayout& flow) {
                   flow.addWidget(base.drivers.empty()
                                      ? unavailablePlaceholder(height)
                                      : makeCard(QStringLiteral("Cirrex Base"), Location(),
                                                 base.drivers, base.sensors));
               });

    for (const auto& [key, board] : overview.scaleBoards) {
        const std::vector<ChannelComponents> channels = board.channels;
        // Feeds the subtitle: four channels of which one has no driver read "3/4 populated".
        const auto populated = std::count_if(channels.begin(), channels.end(), [](const auto& c) {
            return c.driver != DriverType::none;
        });
        const QString boardKey = key;
        addSection(
            *_list, boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(channels.size()),
            [boardKey, channels, makeCard, height](FlowLayout& flow) {
                // Channels are numbered from 1 and empty ones count too, so a card's label and
                // location follow the channel's position. With channel 1 empty, the first card is
                // still "Ch2" at scaleChannel(boardKey, 2).
                int i = 1;
                for (const ChannelComponents& channel : channels) {
                    if (channel.driver == DriverType::none) {
                        flow.addWidget(unavailablePlaceholder(height));
                    } else {
                        // A card takes a set because the base board can have several drivers; a
                        // scale channel has one, so its set holds a single entry.
                        OrderedSet<DriverType> drivers;
                        drivers.insert(channel.driver);
                        flow.addWidget(makeCard(
                            QStringLiteral("Ch%1 · %2").arg(i).arg(driverLabel(channel.driver)),
                            location::scaleChannel(boardKey, i), drivers, channel.sensors));
                    }
                    ++i;
                }
            });
    }
}

}  // namespace pravik::ui
