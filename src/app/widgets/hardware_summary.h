#pragma once

#include <QColor>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "inventory/components_overview.h"
#include "theme.h"

// The texts a device card shows about a board's hardware. Kept apart from the widgets so the
// exact wording (users compare it with the boards' manuals) is checked without a window. In a
// namespace of their own because pages have labels of the same names for their own purposes.
namespace pravik::ui::hardware {

[[nodiscard]] QString sensorLabel(SensorType type);

struct DeviceTypeBadge {
    QString text;
    QColor colour;
    bool current = false;  // the board is of the current generation
    bool operator==(const DeviceTypeBadge&) const = default;
};

// Grey for every generation but the current one, so the newest boards stand out in a list.
inline const QColor kBadgeGrey = QColor::fromRgba(tokens::kInkOlderBoard);

[[nodiscard]] QString deviceTypeBadgeText(const QString& deviceType, const QString& firmware);
[[nodiscard]] bool isCurrentGeneration(const QString& deviceType);
[[nodiscard]] QColor deviceTypeBadgeColour(const QString& deviceType);
[[nodiscard]] inline DeviceTypeBadge deviceTypeBadge(const QString& deviceType,
                                                     const QString& firmware) {
    return {deviceTypeBadgeText(deviceType, firmware), deviceTypeBadgeColour(deviceType),
            isCurrentGeneration(deviceType)};
}

[[nodiscard]] QString hardwareSummaryLine(const std::optional<ComponentsOverview>& overview,
                                          const std::optional<QStringList>& components);

// One line of the expanded hardware details and how it is set.
struct HardwareDetailLine {
    enum class Style { plain, bold, faint };
    QString text;
    Style style = Style::plain;
    bool indented = false;
    bool operator==(const HardwareDetailLine&) const = default;
};
using HardwareDetail = std::vector<HardwareDetailLine>;

// What a generation-2 driver code stands for: "zx-Maxdriver4, pump channels 1–4" for "4".
[[nodiscard]] QString gen2DriverMeaning(const QString& code);
// One line per code: "4 — zx-Maxdriver4, pump channels 1–4".
[[nodiscard]] QString gen2ComponentsExplained(const QStringList& components);
// "Present: 4, H, D" and a line for each code saying what it is.
[[nodiscard]] HardwareDetail v2HardwareDetail(const QStringList& components);
[[nodiscard]] HardwareDetail gen3HardwareDetail(const ComponentsOverview& overview);
// The base board's line: drivers, then its sensors when it has any.
[[nodiscard]] QString hardwareRow(const QString& drivers, const QString& sensors);

}  // namespace pravik::ui::hardware
