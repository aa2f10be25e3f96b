#pragma once

#include <QString>

#include "alarm/alarm.h"
#include "alarm/limit.h"

namespace pravik {
class DeviceModel;
}

namespace pravik::alarm {
class AlarmService;
}

namespace pravik::ui {

// What the editor's drop-down and the alarm panel call an action ("Stop this board").
[[nodiscard]] QString actionLabel(alarm::Action action);

// A number of a limit or an alarm with its unit ("1000 mbar"), in the shortest exact form.
[[nodiscard]] QString valueWithUnit(double value, const QString& unit);

// A limit in one line for a tooltip: "Limit: below 10 or above 1000 mbar, stop this board".
[[nodiscard]] QString limitSummary(const alarm::Limit& limit, const QString& unit);

}  // namespace pravik::ui
