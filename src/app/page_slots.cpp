/*
 * Decides which page fills the page area and gives that choice an identity. choosePage() settles
 * the three board-independent slots and the separator first, then needs a selected port, and last
 * lets the board's type pick between the two generations. key() joins kind, port and message, so a
 * change in one of them normally means a fresh page.
 */
#include "page_slots.h"

#include "model/device_model.h"

namespace pravik::ui {

QString PageChoice::key() const {
    // The flow control page is the one board page that is not keyed by its port.
    const QString keyedPort = kind == PageKind::flowControl ? QString() : port;
    // v3Pumps on port COM3 gives "2|COM3|", while flowControl gives "8||" on whichever board is
    // selected, so that page survives a change of board.
    return QString::number(static_cast<int>(kind)) + QLatin1Char('|') + keyedPort +
           QLatin1Char('|') + message;
}

PageChoice choosePage(PageSlot slot, const DeviceModel& model) {
    switch (slot) {
        case PageSlot::home:
            return {PageKind::home, {}, {}};
        case PageSlot::sensors:
            return {PageKind::sensors, {}, {}};
        case PageSlot::settings:
            return {PageKind::settings, {}, {}};
        case PageSlot::separator:
            return {PageKind::home, {}, {}};
        case PageSlot::pumps:
        case PageSlot::valves:
        case PageSlot::regulane:
            break;
    }

    const auto selected = model.selectedPort();
    if (!selected || (slot == PageSlot::pumps && *selected == QLatin1String("NONE"))) {
        return {PageKind::message, QLatin1String(kNoDeviceSelected), {}};
    }
    const QString& port = *selected;
    const DeviceInfo* info = model.deviceInfoFor(port);
    // A port without device info gets an empty type.
    const QString type = info != nullptr ? info->deviceType : QString();
    const auto message = [&](const char* text) {
        return PageChoice{PageKind::message, QString::fromUtf8(text), port};
    };

    if (type == QLatin1String(kTessaro3)) {
        // The message is part of the key, so once the overview arrives the key changes and the
        // real page replaces this text.
        if (!info->componentsOverview) {
            return message(kReadingConfiguration);
        }
        switch (slot) {
            case PageSlot::pumps:
                return {PageKind::v3Pumps, {}, port};
            case PageSlot::valves:
                return {PageKind::v3Valves, {}, port};
            default:
                return {PageKind::v3Regulane, {}, port};
        }
    }
    if (type == QLatin1String(kTessaro2)) {
        switch (slot) {
            case PageSlot::pumps:
                return {PageKind::digitalTwin, {}, port};
            case PageSlot::valves:
                return {PageKind::v2Valves, {}, port};
            default:
                return {PageKind::flowControl, {}, port};
        }
    }
    // Boards of another or still unknown type end up here.
    switch (slot) {
        case PageSlot::pumps:
            return message(kReadingConfiguration);
        case PageSlot::valves:
            return message(kValvesNotWired);
        default:
            return {PageKind::flowControl, {}, port};
    }
}

}  // namespace pravik::ui
