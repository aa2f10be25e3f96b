/*
 * Turns a board's inventory into collapsible sections of pump cards, one for the base board and
 * one per scale extension board. rebuild() discards the old sections and adds new ones, each with
 * a function that fills its body from values copied out of the inventory. syncCards() leaves that
 * structure alone and only has the existing cards read the stored channel state again. A slot
 * without a driver gets a placeholder instead of a card.
 */
#include "pages/gen3_pumps/gen3_pump_page.h"

#include <QLabel>
#include <QVBoxLayout>

#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "model/device_model.h"
#include "theme.h"
#include "widgets/flow_layout.h"
#include "widgets/section_shell.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

// Takes the size of a driver card, so placeholders and cards line up in the flow.
QWidget* emptyRow(const QString& text) {
    auto* row = new QLabel(text);
    row->setObjectName(QStringLiteral("emptyRow"));
    row->setAlignment(Qt::AlignCenter);
    row->setFixedSize(kDriverCardWidth, kDriverCardHeight);
    return row;
}

}  // namespace

Gen3PumpPage::Gen3PumpPage(DeviceModel& model, QString port, QWidget* parent)
    // The inventory shapes this page; a stored change (whoever made it) updates the cards.
    : BoardSectionsPage(model, std::move(port), Follows::inventoryAndSettings, parent) {
    setObjectName(QStringLiteral("gen3PumpPage"));
    _expanded.insert(QString::fromLatin1(kMainboardSection));
    _list = fillWithSectionList();
    // Comes last: rebuild() adds its sections to _list, and a virtual call reaches this class's
    // override only once the base constructor has finished.
    refresh();
}

Gen3PumpPage::~Gen3PumpPage() = default;

ChannelControls* Gen3PumpPage::card(const QString& prefix) const {
    return findCard<ChannelControls>(prefix,
                                     [](const ChannelControls& c) { return c.prefix().text(); });
}

void Gen3PumpPage::syncCards() {
    // A closed section has no cards to find; they read the stored state when they are created.
    for (ChannelControls* card : findChildren<ChannelControls*>()) {
        card->sync();
    }
}

void Gen3PumpPage::rebuild(const ComponentsOverview& overview) {
    // qDeleteAll destroys the sections but leaves their pointers in the list, so forgetSections()
    // has to follow at once.
    qDeleteAll(sections());
    forgetSections();

    auto makeCard = [this](const QString& label, const Location& prefix, DriverType driver) {
        auto* card = new ChannelControls(_board, label, prefix, driver);
        return buildControlPanelWithOverlay(card, false);
    };

    const std::vector<DriverType> baseDrivers = overview.mainboard.drivers.items();
    addSection(
        *_list, QString::fromLatin1(kMainboardSection), QStringLiteral("Cirrex Base"),
        driverCountSubtitle(baseDrivers.size(), QStringLiteral("0 drivers present")),
        [baseDrivers, makeCard](FlowLayout& flow) {
            if (baseDrivers.empty()) {
                flow.addWidget(emptyRow(QStringLiteral("No driver present on mainboard")));
                return;
            }
            for (DriverType driver : baseDrivers) {
                flow.addWidget(makeCard(driverLabel(driver), location::basePump(driver), driver));
            }
        });

    for (const auto& [key, board] : overview.scaleBoards) {
        // Copied because the body function may run after this call, when the overview passed in
        // may be gone.
        const std::vector<ChannelComponents> channels = board.channels;
        const auto populated = std::count_if(channels.begin(), channels.end(), [](const auto& c) {
            return c.driver != DriverType::none;
        });
        const QString boardKey = key;
        addSection(
            *_list, boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(channels.size()),
            [boardKey, channels, makeCard](FlowLayout& flow) {
                // Empty slots count too: with drivers in slots 1 and 3 only, the cards read Ch1
                // and Ch3, and the second one's prefix is scalePump(boardKey, 3).
                int i = 1;
                for (const ChannelComponents& channel : channels) {
                    if (channel.driver == DriverType::none) {
                        flow.addWidget(emptyRow(QStringLiteral("Ch%1 — empty slot").arg(i)));
                    } else {
                        flow.addWidget(makeCard(
                            QStringLiteral("Ch%1 · %2").arg(i).arg(driverLabel(channel.driver)),
                            location::scalePump(boardKey, i), channel.driver));
                    }
                    ++i;
                }
            });
    }
}

}  // namespace pravik::ui
