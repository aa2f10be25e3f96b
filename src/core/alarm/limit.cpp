/*
 * Turns actions into their stored names and back through one table, so the two directions cannot
 * drift apart. An action missing from the table reads as "notify", while an unknown name gives
 * none; case matters.
 */
#include "alarm/limit.h"

#include <array>
#include <utility>

namespace pravik::alarm {

namespace {

constexpr std::array<std::pair<Action, const char*>, 4> kActionNames{{
    {Action::notify, "notify"},
    {Action::stopBoard, "stopBoard"},
    {Action::stopAll, "stopAll"},
    {Action::pauseProtocol, "pauseProtocol"},
}};

}  // namespace

const char* actionName(Action action) {
    for (const auto& [value, name] : kActionNames) {
        if (value == action) {
            return name;
        }
    }
    return "notify";
}

std::optional<Action> actionFromName(QStringView name) {
    for (const auto& [value, text] : kActionNames) {
        if (name == QLatin1String(text)) {
            return value;
        }
    }
    return std::nullopt;
}

}  // namespace pravik::alarm
