/*
 * Builds the text shown for a board's hardware: badge, one-line summary and expanded detail lines.
 * Two kinds of input are served: a list of driver codes, explained through gen2DriverMeaning(),
 * and a ComponentsOverview, walked board by board. The functions keep no state and build their
 * results from their arguments and the fixed separators, so they can be called in whatever order
 * suits. The private helpers at the top handle joining, counting and reading the generation from a
 * type name.
 */
#include "widgets/hardware_summary.h"

#include "inventory/board_terminology.h"
#include "inventory/sensor_kinds.h"

namespace pravik::ui::hardware {

namespace {

// Both separators carry their own spaces, so callers put pieces together without adding more.
const QString kDash = QStringLiteral(" \u2014 ");
const QString kDot = QStringLiteral(" \u00B7 ");

// A template so that one loop serves whichever container of SensorType the caller holds. An empty
// one gives an empty string, which hardwareRow() takes to mean no sensors.
template <typename Set>
QString sensorLabels(const Set& sensors) {
    QStringList labels;
    for (SensorType sensor : sensors) {
        labels << sensorLabel(sensor);
    }
    return labels.join(QStringLiteral(", "));
}

// Only a count of one leaves the noun bare: 1 gives "1 Scale", 2 gives "2 Scales".
QString countText(std::size_t count, const QString& noun) {
    return QStringLiteral("%1 %2%3").arg(count).arg(noun,
                                                    count == 1 ? QString() : QStringLiteral("s"));
}

// The digits a type name ends in ("Tessaro3" -> "3"); empty when it ends otherwise.
QString trailingDigits(const QString& type) {
    qsizetype start = type.size();
    // Walks back over the whole run of digits, so "Tessaro12" gives "12" and not "2". The test on
    // start comes first and keeps at() in range for an empty or all-digit name.
    while (start > 0 && type.at(start - 1).isDigit()) {
        --start;
    }
    return type.mid(start);
}

}  // namespace

QString sensorLabel(SensorType type) {
    return QString::fromUtf8(gen3SensorKind(type).label);
}

// "Tessaro3" with firmware "1.2" becomes "v3 · 1.2". A name without trailing digits is shown
// whole, and an empty firmware leaves out the dot as well.
QString deviceTypeBadgeText(const QString& deviceType, const QString& firmware) {
    const QString digits = trailingDigits(deviceType);
    QString text = digits.isEmpty() ? deviceType : QStringLiteral("v") + digits;
    if (!firmware.isEmpty()) {
        text += kDot + firmware;
    }
    return text;
}

// Compares the full run of trailing digits, so a name ending in "13" does not count as current.
bool isCurrentGeneration(const QString& deviceType) {
    return trailingDigits(deviceType) == QLatin1String("3");
}

// Decides by isCurrentGeneration(), as the badge's current flag does, so colour and flag cannot
// disagree.
QColor deviceTypeBadgeColour(const QString& deviceType) {
    return isCurrentGeneration(deviceType) ? QColor::fromRgba(kAccent) : kBadgeGrey;
}

// An overview takes precedence; the component list is read only without one. A missing list and an
// empty list both end in "No hardware info yet".
QString hardwareSummaryLine(const std::optional<ComponentsOverview>& overview,
                            const std::optional<QStringList>& components) {
    if (!overview) {
        if (components && !components->isEmpty()) {
            return QStringLiteral("Components: ") + components->join(QStringLiteral(", "));
        }
        return QStringLiteral("No hardware info yet");
    }
    QStringList codes;
    for (DriverType driver : overview->mainboard.drivers) {
        codes << driverCode(driver);
    }
    QStringList extensions;
    // A kind of board with no members adds no entry, so "no extension boards" appears only when
    // all three groups are empty.
    if (const auto n = overview->scaleBoards.size(); n > 0) {
        extensions << countText(n, QStringLiteral("Scale"));
    }
    if (const auto n = overview->switchBoards.size(); n > 0) {
        extensions << countText(n, QStringLiteral("Switch"));
    }
    if (const auto n = overview->senseBoards.size(); n > 0) {
        extensions << countText(n, QStringLiteral("Sense"));
    }
    return QStringLiteral("Cirrex Base: ") +
           (codes.isEmpty() ? QStringLiteral("none") : codes.join(QLatin1Char(','))) + kDot +
           (extensions.isEmpty() ? QStringLiteral("no extension boards") : extensions.join(kDot));
}

// The match is exact and case-sensitive: "H" is known, "h" falls through to the last text.
QString gen2DriverMeaning(const QString& code) {
    if (code == QLatin1String("4")) {
        return QStringLiteral("zx-Maxdriver4, pump channels 1–4");
    }
    if (code == QLatin1String("H")) {
        return QStringLiteral("zx-Maxdriver, pump channel 5");
    }
    if (code == QLatin1String("L")) {
        return QStringLiteral("zx-Minidriver, pump channel 5");
    }
    if (code == QLatin1String("D")) {
        return QStringLiteral("zx-Driver, pump channel 6");
    }
    return QStringLiteral("a driver module this program does not know");
}

// Keeps the order given and repeats a code listed twice; an empty list gives an empty string.
QString gen2ComponentsExplained(const QStringList& components) {
    QStringList lines;
    for (const QString& code : components) {
        lines << code + kDash + gen2DriverMeaning(code);
    }
    return lines.join(QLatin1Char('\n'));
}

// The result has at least one line: an empty list yields a faint note instead of no detail.
HardwareDetail v2HardwareDetail(const QStringList& components) {
    if (components.isEmpty()) {
        return {{QStringLiteral("No components reported."), HardwareDetailLine::Style::faint}};
    }
    // The board reports its driver modules by letter; each letter says what it is beneath.
    HardwareDetail detail{{QStringLiteral("Present: ") + components.join(QStringLiteral(", "))}};
    for (const QString& code : components) {
        detail.push_back(
            {code + kDash + gen2DriverMeaning(code), HardwareDetailLine::Style::plain, true});
    }
    return detail;
}

QString hardwareRow(const QString& drivers, const QString& sensors) {
    QString row = QStringLiteral("Base") + kDash + drivers;
    if (!sensors.isEmpty()) {
        row += kDot + sensors;
    }
    return row;
}

// Lists the base board first, then scale, switch and sense boards. Each board gives a bold heading
// followed by its indented channels or sockets.
HardwareDetail gen3HardwareDetail(const ComponentsOverview& overview) {
    using Style = HardwareDetailLine::Style;
    HardwareDetail lines;

    QStringList drivers;
    for (DriverType driver : overview.mainboard.drivers) {
        drivers << driverLabel(driver);
    }
    lines.push_back({hardwareRow(drivers.isEmpty() ? QStringLiteral("no drivers")
                                                   : drivers.join(QStringLiteral(", ")),
                                 sensorLabels(overview.mainboard.sensors)),
                     Style::bold});

    for (const auto& [key, board] : overview.scaleBoards) {
        lines.push_back({BoardTerminology::displayName(key), Style::bold});
        int c = 1;
        for (const auto& channel : board.channels) {
            // The number advances here, before the empty case is skipped, so it follows the
            // channel's position: with the second channel empty, the next is still Ch3.
            const QString prefix = QStringLiteral("Ch%1").arg(c++) + kDash;
            if (channel.driver == DriverType::none) {
                lines.push_back({prefix + QStringLiteral("empty"), Style::faint, true});
                continue;
            }
            QString text = prefix + driverLabel(channel.driver);
            if (!channel.sensors.empty()) {
                text += kDot + sensorLabels(channel.sensors);
            }
            lines.push_back({text, Style::plain, true});
        }
    }
    for (const auto& [key, board] : overview.switchBoards) {
        lines.push_back({BoardTerminology::displayName(key), Style::bold});
        int s = 1;
        // Empty sockets keep their line and number too, in faint style.
        for (bool present : board.sockets) {
            const QString prefix = QStringLiteral("Socket %1").arg(s++) + kDash;
            lines.push_back(
                present ? HardwareDetailLine{prefix + QStringLiteral("driver detected"),
                                             Style::plain, true}
                        : HardwareDetailLine{prefix + QStringLiteral("empty"), Style::faint, true});
        }
    }
    for (const auto& [key, board] : overview.senseBoards) {
        lines.push_back({BoardTerminology::displayName(key), Style::bold});
        int c = 1;
        for (const auto& channel : board.channels) {
            lines.push_back({QStringLiteral("Ch%1").arg(c++) + kDash + QStringLiteral("Sensors: ") +
                                 sensorLabels(channel.sensors),
                             Style::plain, true});
        }
    }
    return lines;
}

}  // namespace pravik::ui::hardware
