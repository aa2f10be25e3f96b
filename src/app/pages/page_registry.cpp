/*
 * Decides which page a navigation slot shows and builds it, both from one table. choosePage()
 * turns a slot and the state of the model into a PageChoice without creating anything;
 * createPage() looks up the row for that choice and calls its factory. PageChoice::key() lies
 * between the two and tells whether a page that is already there can stay. A slot either has a
 * single row that needs no board or a row for each kind of board, and the lookups rely on that.
 */
#include "pages/page_registry.h"

#include <QLabel>

#include <algorithm>
#include <iterator>

#include "model/device_model.h"
#include "pages/gen2_flow/gen2_flow_page.h"
#include "pages/gen2_pumps/gen2_pump_page.h"
#include "pages/gen2_valves/gen2_valve_page.h"
#include "pages/gen3_control/gen3_control_page.h"
#include "pages/gen3_pumps/gen3_pump_page.h"
#include "pages/gen3_valves/gen3_valve_page.h"
#include "pages/home_page.h"
#include "pages/protocols/protocols_page.h"
#include "pages/sensors/sensors_page.h"
#include "pages/settings/settings_page.h"

namespace pravik::ui {

namespace {

QWidget* homePage(DeviceModel& model, const PageChoice&, const PageServices& services) {
    return new HomePage(model, services);
}

QWidget* sensorsPage(DeviceModel& model, const PageChoice&, const PageServices& services) {
    return new SensorsPage(model, services);
}

QWidget* gen3PumpPage(DeviceModel& model, const PageChoice& choice, const PageServices&) {
    return new Gen3PumpPage(model, choice.port);
}

QWidget* gen3ValvePage(DeviceModel& model, const PageChoice& choice, const PageServices&) {
    return new Gen3ValvePage(model, choice.port);
}

// The closed-loop entry: which board gets which page is decided by the rows
// of this table like for every slot, so the generation-3 row builds its page directly.
QWidget* closedLoopPage(DeviceModel& model, const PageChoice& choice, const PageServices&) {
    return new Gen3ControlPage(model, choice.port);
}

// Builds the generation-2 pump page; the name matches the page kind in its table row.
QWidget* digitalTwin(DeviceModel& model, const PageChoice& choice, const PageServices&) {
    return new Gen2PumpPage(model, choice.port);
}

QWidget* v2ValvePage(DeviceModel& model, const PageChoice& choice, const PageServices&) {
    return new Gen2ValvePage(model, choice.port);
}

// Takes no port from the choice, in keeping with the shared flag of its rows: the same page stays
// when another board is selected.
QWidget* flowControlPage(DeviceModel& model, const PageChoice&, const PageServices&) {
    return new Gen2FlowPage(model);
}

QWidget* settingsPage(DeviceModel& model, const PageChoice&, const PageServices& services) {
    return new SettingsPage(model, services);
}

QWidget* protocolsPage(DeviceModel&, const PageChoice&, const PageServices& services) {
    // The page works on a reference and cannot exist without the service. Null makes createPage()
    // fall back to the empty panel.
    if (services.protocols == nullptr) {
        return nullptr;
    }
    return new ProtocolsPage(*services.protocols);
}

// In navigation order; within a slot, one row per kind of board.
const PageEntry kPages[] = {
    {PageSlot::home, PageBoard::none, PageKind::home, homePage},
    {PageSlot::pumps, PageBoard::gen3, PageKind::gen3Pumps, gen3PumpPage},
    {PageSlot::pumps, PageBoard::gen2, PageKind::digitalTwin, digitalTwin},
    {PageSlot::pumps, PageBoard::other, PageKind::message, nullptr, kReadingConfiguration},
    {PageSlot::valves, PageBoard::gen3, PageKind::gen3Valves, gen3ValvePage},
    {PageSlot::valves, PageBoard::gen2, PageKind::v2Valves, v2ValvePage},
    {PageSlot::valves, PageBoard::other, PageKind::message, nullptr, kValvesNotWired},
    {PageSlot::sensors, PageBoard::none, PageKind::sensors, sensorsPage},
    {PageSlot::closedLoop, PageBoard::gen3, PageKind::gen3ClosedLoop, closedLoopPage},
    // The flow control page follows whichever board is selected instead of being rebuilt.
    {PageSlot::closedLoop, PageBoard::gen2, PageKind::flowControl, flowControlPage, nullptr, true},
    {PageSlot::closedLoop, PageBoard::other, PageKind::flowControl, flowControlPage, nullptr, true},
    // One page for every board: the protocol names its boards itself.
    {PageSlot::protocols, PageBoard::none, PageKind::protocols, protocolsPage, nullptr, true},
    {PageSlot::settings, PageBoard::none, PageKind::settings, settingsPage},
};

// A slot and board pair occurs once in the table, so the first match is the only one. Null means
// there is no such row, which choosePage() uses to tell slots that need no board from the others.
const PageEntry* find(PageSlot slot, PageBoard board) {
    const auto it = std::find_if(std::begin(kPages), std::end(kPages), [&](const PageEntry& e) {
        return e.slot == slot && e.board == board;
    });
    return it == std::end(kPages) ? nullptr : &*it;
}

// The first row of a kind wins. flowControl stands in two rows, but they agree in factory and
// shared flag, so either will do. The message rows do not agree, which is why callers deal with
// that kind before they come here.
const PageEntry* find(PageKind kind) {
    const auto it = std::find_if(std::begin(kPages), std::end(kPages),
                                 [&](const PageEntry& e) { return e.kind == kind; });
    return it == std::end(kPages) ? nullptr : &*it;
}

// The one place where a board's reported type decides which pages it gets.
PageBoard boardOf(const DeviceInfo* info) {
    // A port without a device record counts as other. The pumps and valves slots then show a
    // message, while the closed-loop slot still gets the flow control page.
    if (info == nullptr) {
        return PageBoard::other;
    }
    if (info->deviceType == QLatin1String(kTessaro3)) {
        return PageBoard::gen3;
    }
    if (info->deviceType == QLatin1String(kTessaro2)) {
        return PageBoard::gen2;
    }
    return PageBoard::other;
}

QWidget* messagePage(const QString& text) {
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("pageMessage"));
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

std::span<const PageEntry> pageRegistry() {
    return kPages;
}

// Joins kind, port and message with bars. A generation-3 pump page on COM3 gives "2|COM3|"; the
// flow control page gives "8||" for whichever board, because shared rows leave the port out. Two
// choices can thus have the same key and still differ under operator==, which compares the port
// too. The kind goes in as its number, so the key changes if the enum is reordered.
QString PageChoice::key() const {
    const PageEntry* entry = kind == PageKind::message ? nullptr : find(kind);
    const QString keyedPort = entry != nullptr && entry->sharedByBoards ? QString() : port;
    return QString::number(static_cast<int>(kind)) + QLatin1Char('|') + keyedPort +
           QLatin1Char('|') + message;
}

PageChoice choosePage(PageSlot slot, const DeviceModel& model) {
    // The separator cannot be chosen; should its index ever arrive, the first page shows.
    if (slot == PageSlot::separator) {
        slot = PageSlot::home;
    }
    // Slots that need no board are settled here, before the selection is looked at, so they work
    // with nothing plugged in.
    if (const PageEntry* entry = find(slot, PageBoard::none)) {
        return {entry->kind, {}, {}};
    }

    const auto selected = model.selectedPort();
    // For the pumps slot the port text "NONE" counts as no selection.
    if (!selected || (slot == PageSlot::pumps && *selected == QLatin1String("NONE"))) {
        return {PageKind::message, QLatin1String(kNoDeviceSelected), {}};
    }
    const QString& port = *selected;
    const DeviceInfo* info = model.deviceInfoFor(port);
    const PageBoard board = boardOf(info);
    // Every generation-3 page is laid out from the board's inventory.
    const PageEntry* entry =
        board == PageBoard::gen3 && !info->componentsOverview ? nullptr : find(slot, board);
    if (entry == nullptr) {
        // fromUtf8 is needed because the text ends in an ellipsis character, which Latin-1
        // decoding would garble.
        return {PageKind::message, QString::fromUtf8(kReadingConfiguration), port};
    }
    if (entry->kind == PageKind::message) {
        return {PageKind::message, QString::fromUtf8(entry->message), port};
    }
    return {entry->kind, {}, port};
}

// Gives a widget in every case: the label for a message, the factory's page, or an empty panel
// when there is no row, no factory or the factory returned null.
QWidget* createPage(DeviceModel& model, const PageChoice& choice, const PageServices& services) {
    if (choice.kind == PageKind::message) {
        return messagePage(choice.message);
    }
    if (const PageEntry* entry = find(choice.kind); entry != nullptr && entry->create != nullptr) {
        if (QWidget* page = entry->create(model, choice, services)) {
            return page;
        }
    }
    auto* empty = new QWidget;
    empty->setObjectName(QStringLiteral("emptyPage"));
    return empty;
}

}  // namespace pravik::ui
