#pragma once

#include <QString>

namespace pravik {
class DeviceModel;
struct ComponentsOverview;
struct DeviceInfo;
struct SeriesInfo;
}  // namespace pravik

// How the sensors page's parts name boards and series, one way for all of them: the board list,
// the chips, the legend and the chart's keys must agree on what they refer to.
namespace pravik::ui::sensors_page {

// The chart's name of a series, which its colour is remembered by.
[[nodiscard]] QString chartKey(const QString& port, const SeriesInfo& series);

// The page's name of a board in the legend: its card name, with the port when another board goes
// by the same name.
[[nodiscard]] QString legendBoardName(const DeviceModel& model, const QString& port);

// A generation-3 board's inventory, once it has read one; null for any other board.
[[nodiscard]] const ComponentsOverview* inventoryOf(const DeviceInfo* info);

}  // namespace pravik::ui::sensors_page
