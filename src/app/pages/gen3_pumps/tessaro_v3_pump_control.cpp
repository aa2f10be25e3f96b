/*
 * Builds a scrolling page of collapsible sections from a board's inventory and keeps it in step
 * with that inventory. A boardsChanged signal reaches refresh() through the scheduler; refresh()
 * compares the overview with the copy in _shown and calls rebuild() when they differ. rebuild()
 * deletes the old sections and adds new ones through addSection(), giving each shell a function
 * that fills its body. Which sections are open is kept by identifier in _expanded, outside the
 * shells, so it survives a rebuild.
 */
#include "pages/gen3_pumps/tessaro_v3_pump_control.h"

#include <QLabel>
#include <QScrollArea>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include "inventory/board_terminology.h"
#include "inventory/locations.h"
#include "model/device_model.h"
#include "theme.h"
#include "widgets/flow_layout.h"
#include "widgets/page_entrance.h"
#include "widgets/refresh_scheduler.h"
#include "widgets/section_shell.h"
#include "widgets/veil.h"

namespace pravik::ui {

namespace {

QWidget* emptyRow(const QString& text) {
    auto* row = new QLabel(text);
    row->setObjectName(QStringLiteral("emptyRow"));
    row->setAlignment(Qt::AlignCenter);
    row->setFixedSize(kDriverCardWidth, kDriverCardHeight);
    return row;
}

QString driverCountSubtitle(std::size_t n) {
    return n == 1 ? QStringLiteral("1 driver present")
                  : QStringLiteral("%1 drivers present").arg(n);
}

}  // namespace

TessaroV3PumpControl::TessaroV3PumpControl(DeviceModel& model, QString port, QWidget* parent)
    : QWidget(parent), _model(model), _port(std::move(port)) {
    setObjectName(QStringLiteral("v3PumpPage"));
    playPageEntranceOnFirstShow(this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("v3PumpScroll"));
    // The content follows the viewport's width. With the horizontal scroll bar off, anything wider
    // could not be reached.
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(_scroll);
    content->setObjectName(QStringLiteral("v3PumpContent"));
    _sectionLayout = new QVBoxLayout(content);
    _sectionLayout->setContentsMargins(20, 20, 20, 20);
    _sectionLayout->setSpacing(14);
    // Takes the spare height, so the sections stay at the top. It must remain the last item,
    // because addSection() inserts just before it.
    _sectionLayout->addStretch(1);
    _scroll->setWidget(content);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll);

    _refresh = new RefreshScheduler(this, [this] { refresh(); });
    // Only the inventory shapes this page; cards keep their own state between rebuilds.
    connect(&_model, &DeviceModel::boardsChanged, _refresh, &RefreshScheduler::schedule);
    refresh();
}

TessaroV3PumpControl::~TessaroV3PumpControl() = default;

SectionShell* TessaroV3PumpControl::section(const QString& identifier) const {
    for (SectionShell* shell : _sections) {
        if (shell->identifier() == identifier) {
            return shell;
        }
    }
    return nullptr;
}

ChannelControls* TessaroV3PumpControl::card(const QString& prefix) const {
    for (ChannelControls* card : findChildren<ChannelControls*>()) {
        if (card->prefix() == prefix) {
            return card;
        }
    }
    return nullptr;
}

void TessaroV3PumpControl::toggleSection(const QString& identifier) {
    // remove() returns true when the identifier was in the set, so one call both tests and closes.
    // An identifier without a section is still recorded and applies once a section with that name
    // is added.
    if (!_expanded.remove(identifier)) {
        _expanded.insert(identifier);
    }
    if (SectionShell* shell = section(identifier)) {
        shell->setExpanded(_expanded.contains(identifier));
    }
}

void TessaroV3PumpControl::refresh() {
    const DeviceInfo* info = _model.deviceInfoFor(_port);
    if (info == nullptr || !info->componentsOverview) {
        // The board is going away; the window replaces the page, the cards stay meanwhile.
        return;
    }
    if (_shown && *_shown == *info->componentsOverview) {
        return;
    }
    _shown = *info->componentsOverview;
    rebuild(*_shown);
}

void TessaroV3PumpControl::addSection(const QString& identifier, const QString& title,
                                      const QString& subtitle,
                                      std::function<void(FlowLayout&)> buildBody) {
    auto* shell = new SectionShell(identifier, title, subtitle, std::move(buildBody));
    connect(shell, &SectionShell::headerActivated, this, &TessaroV3PumpControl::toggleSection);
    // The stretch is last, so count() - 1 is its index: with two sections the count is 3, the new
    // shell goes in at 2 and the stretch moves to 3. The layout also gives the shell its parent.
    _sectionLayout->insertWidget(_sectionLayout->count() - 1, shell);
    _sections.append(shell);
    shell->setExpanded(_expanded.contains(identifier));
}

void TessaroV3PumpControl::rebuild(const ComponentsOverview& overview) {
    // Deleted at once, not later: the layout drops a deleted widget immediately, so the index in
    // addSection() is right for the first new section and card() can't find an old card.
    for (SectionShell* shell : _sections) {
        delete shell;
    }
    _sections.clear();

    auto makeCard = [this](const QString& label, const QString& prefix, DriverType driver) {
        auto* card = new ChannelControls(_model, _port, label, prefix, driver);
        return buildControlPanelWithOverlay(card, false);
    };

    // A copy for the body function to hold, since that function may run after this call, when the
    // overview has been replaced.
    const std::vector<DriverType> baseDrivers = overview.mainboard.drivers.items();
    addSection(
        QString::fromLatin1(kMainboardSection), QStringLiteral("Cirrex Base"),
        driverCountSubtitle(baseDrivers.size()), [baseDrivers, makeCard](FlowLayout& flow) {
            if (baseDrivers.empty()) {
                flow.addWidget(emptyRow(QStringLiteral("No driver present on mainboard")));
                return;
            }
            for (DriverType driver : baseDrivers) {
                flow.addWidget(makeCard(driverLabel(driver), location::basePump(driver), driver));
            }
        });

    for (const auto& [key, board] : overview.scaleBoards) {
        const std::vector<ChannelComponents> channels = board.channels;
        // The subtitle sets channels with a driver against all channels: two fitted out of four
        // read "2/4 populated".
        const auto populated = std::count_if(channels.begin(), channels.end(), [](const auto& c) {
            return c.driver != DriverType::none;
        });
        const QString boardKey = key;
        addSection(
            boardKey, BoardTerminology::displayName(boardKey),
            QStringLiteral("%1/%2 populated").arg(populated).arg(channels.size()),
            [boardKey, channels, makeCard](FlowLayout& flow) {
                // Numbers start at 1 and advance past empty slots too. With channel 1 empty and
                // channel 2 fitted, the card is titled "Ch2" and gets scalePump(boardKey, 2).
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
