/*
 * Builds a scrolling page of collapsible sections for one board, found by its port: one section
 * for the base board, then one per scale board. Model signals go to a scheduler that calls
 * refresh(), which compares the model's component overview with the copy in _shown. A different
 * overview leads to rebuild(), which replaces the sections; an equal one only makes the existing
 * cards sync. The section bodies come from functions handed to the shells, so those functions
 * carry their own copies of the data they need. _expanded is kept apart from the shells, so the
 * open sections stay open across a rebuild.
 */
#include "pages/gen3_regulane/tessaro_v3_regulane.h"

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "model/device_model.h"
#include "pages/gen3_pumps/tessaro_v3_pump_control.h"
#include "pages/gen3_regulane/regulane_plus_card.h"
#include "widgets/flow_layout.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

// Where a channel has no pump driver: a grey box of a card's size under a veil with a
// "not available" sign (a padlock glyph is missing from the fonts a plain desktop has).
QWidget* unavailablePlaceholder() {
    // The box has no parent yet. The caller receives the widget that the overlay builder returns,
    // not the box, and that widget is what goes into the flow.
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("controlPlaceholder"));
    box->setAttribute(Qt::WA_StyledBackground);
    box->setFixedSize(kControlCardWidth, kControlCardHeight);
    return buildControlPanelWithOverlay(box, true, QString::fromLatin1(kNoPumpDriver),
                                        QStringLiteral("⊘"));
}

// The three forms follow the count: 0 gives "no driver present", 1 gives "1 driver present" and 3
// gives "3 drivers present".
QString driverCountSubtitle(std::size_t n) {
    if (n == 0) {
        return QStringLiteral("no driver present");
    }
    return n == 1 ? QStringLiteral("1 driver present")
                  : QStringLiteral("%1 drivers present").arg(n);
}

}  // namespace

TessaroV3Regulane::TessaroV3Regulane(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _port(std::move(port)) {
    setObjectName(QStringLiteral("v3RegulanePage"));
    // Entered before the first refresh() below, because addSection() reads this set to decide
    // whether a new section starts open.
    _expanded.insert(QString::fromLatin1(kMainboardSection));
    playPageEntranceOnFirstShow(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("v3RegulaneScroll"));
    // The content takes the width of the viewport, so wide rows have to wrap rather than scroll
    // sideways; the horizontal bar is switched off below.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("v3RegulaneContent"));
    _sectionLayout = new QVBoxLayout(content);
    _sectionLayout->setContentsMargins(20, 20, 20, 20);
    _sectionLayout->setSpacing(14);
    // The stretch stays the last item of the layout and pushes the sections to the top.
    // addSection() relies on it being there and inserts in front of it.
    _sectionLayout->addStretch(1);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // Must exist before the connections below, which use it as their receiver or call it from
    // their lambda.
    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // This signal is not filtered by port. A change on another board costs only a comparison and a
    // sync of the cards, since refresh() rebuilds only for a different overview.
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    // A finished dose, or a restored session, changes what the cards show.
    connect(&_model, &DeviceModel::boardSettingsChanged, this, [this](const QString& port) {
        if (port == _port) {
            _refresh->schedule();
        }
    });
    // Fills the page at once if the model already has an overview for the port; otherwise the page
    // stays empty until a signal brings one.
    refresh();
}

// The shells need no deletion here: the layout has made them children of the content widget, which
// goes with the page.
TessaroV3Regulane::~TessaroV3Regulane() = default;

// Null when no section has this identifier, for instance after a rebuild without that board.
SectionShell* TessaroV3Regulane::section(const QString& identifier) const {
    for (SectionShell* shell : _sections) {
        if (shell->identifier() == identifier) {
            return shell;
        }
    }
    return nullptr;
}

// Searches the widget tree instead of a list of its own, so it finds just the cards that exist at
// this moment and there are no card pointers to keep up to date.
RegulanePlusCard* TessaroV3Regulane::card(const QString& prefix) const {
    for (RegulanePlusCard* card : findChildren<RegulanePlusCard*>()) {
        if (card->prefix() == prefix) {
            return card;
        }
    }
    return nullptr;
}

void TessaroV3Regulane::toggleSection(const QString& identifier) {
    // remove() returns whether the identifier was in the set, so one call both tests for an open
    // section and closes it. An identifier without a section is still recorded and takes effect
    // once such a section is added.
    if (!_expanded.remove(identifier)) {
        _expanded.insert(identifier);
    }
    if (SectionShell* shell = section(identifier)) {
        shell->setExpanded(_expanded.contains(identifier));
    }
}

void TessaroV3Regulane::refresh() {
    const DeviceInfo* info = _model.deviceInfoFor(_port);
    // Without an overview the page keeps what it showed last, and _shown stays as it was for the
    // next comparison.
    if (info == nullptr || !info->componentsOverview) {
        return;
    }
    if (!_shown || *_shown != *info->componentsOverview) {
        // Stored before the rebuild, so the next refresh() with an equal overview takes the cheap
        // path below and leaves the cards in place.
        _shown = *info->componentsOverview;
        rebuild(*_shown);
        return;
    }
    for (RegulanePlusCard* card : findChildren<RegulanePlusCard*>()) {
        card->sync();
    }
}

void TessaroV3Regulane::addSection(const QString& identifier, const QString& title,
                                   const QString& subtitle,
                                   std::function<void(FlowLayout&)> buildBody) {
    auto* shell = new SectionShell(identifier, title, subtitle, std::move(buildBody));
    connect(shell, &SectionShell::headerActivated, this, &TessaroV3Regulane::toggleSection);
    // The index is the one of the trailing stretch, so the shell lands just before it: with two
    // sections the count is 3 and the new one goes to index 2. Inserting also gives the shell its
    // parent.
    _sectionLayout->insertWidget(_sectionLayout->count() - 1, shell);
    _sections.append(shell);
    // Comes after the shell is in the layout and in _sections, so its body opens inside the page's
    // widget tree, where card() looks.
    shell->setExpanded(_expanded.contains(identifier));
}

void TessaroV3Regulane::rebuild(const ComponentsOverview& overview) {
    // Deleting a shell also takes it out of the layout, so only the stretch remains. The list
    // still holds the old pointers until it is cleared, and nothing may look up a section in
    // between.
    for (SectionShell* shell : _sections) {
        delete shell;
    }
    _sections.clear();

    auto makeCard = [this](const QString& label, const QString& prefix,
                           const OrderedSet<DriverType>& drivers,
                           const OrderedSet<SensorType>& sensors) -> QWidget* {
        return new RegulanePlusCard(_model, _port, label, prefix, drivers, sensors);
    };

    // Copied because the shell keeps the function that uses it, and _shown may be assigned anew
    // later. The function also holds its own copy of makeCard, which reaches the model and port
    // through the page.
    const MainboardComponents base = overview.mainboard;
    addSection(QString::fromLatin1(kMainboardSection), QStringLiteral("Cirrex Base"),
               driverCountSubtitle(base.drivers.size()), [base, makeCard](FlowLayout& flow) {
                   // The base board gets a single card for all its drivers, with an empty prefix
                   // as its key for card().
                   flow.addWidget(base.drivers.empty()
                                      ? unavailablePlaceholder()
                                      : makeCard(QStringLiteral("Cirrex Base"), QString(),
                                                 base.drivers, base.sensors));
               });

    for (const auto& [key, board] : overview.scaleBoards) {
        const std::vector<ChannelComponents> channels = board.channels;
        // Counts the channels with a driver for the subtitle; two of four give "2/4 populated".
        const auto populated = std::count_if(channels.begin(), channels.end(), [](const auto& c) {
            return c.driver != DriverType::none;
        });
        const QString boardKey = key;
        addSection(
            boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(channels.size()),
            [boardKey, channels, makeCard](FlowLayout& flow) {
                // Channel numbers start at 1 and count the empty channels too, so label and
                // address follow the position on the board: if only the second channel has a
                // driver, its card is "Ch2".
                int i = 1;
                for (const ChannelComponents& channel : channels) {
                    if (channel.driver == DriverType::none) {
                        flow.addWidget(unavailablePlaceholder());
                    } else {
                        // The card takes a set, as the base board can have several drivers; a
                        // channel contributes exactly one.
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
