/*
 * Translates actions to and from their stored names through one table, and proposes a hysteresis
 * from the noise in a series' recent readings.
 */
#include "alarm/limit.h"

#include <array>
#include <cmath>
#include <utility>

namespace pravik::alarm {

namespace {

// Both directions read this table. Files hold these texts, so changing one makes actionFromName
// refuse the old name.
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

std::optional<double> suggestedHysteresis(const ReadingList& readings) {
    if (readings.empty()) {
        return std::nullopt;
    }
    const TimePoint since = readings.back().timestamp() - kNoiseWindow;
    double sumOfSquares = 0;
    std::size_t steps = 0;
    std::optional<double> later;
    // Walks back from the newest reading. n readings give n - 1 steps, so steps + 1 counts
    // readings and the loop stops at 299 steps.
    for (auto it = readings.rbegin(); it != readings.rend() && steps + 1 < kNoiseReadings; ++it) {
        const TimeSeriesReading reading = *it;
        if (reading.timestamp() < since) {
            break;
        }
        if (later) {
            const double step = *later - reading.value();
            sumOfSquares += step * step;
            ++steps;
        }
        later = reading.value();
    }
    if (steps + 1 < kMinNoiseReadings) {
        return std::nullopt;
    }
    // The difference of two independent noisy readings has twice the noise's variance.
    const double sigma = std::sqrt(sumOfSquares / static_cast<double>(steps) / 2);
    const double proposal = 3 * sigma;
    // Written as a negation so that NaN is refused along with zero.
    if (!(proposal > 0) || !std::isfinite(proposal)) {
        return std::nullopt;
    }
    // For a proposal of 0.1234 the scale is 0.01; 12.34 rounds up to 13, which gives 0.13.
    const double scale = std::pow(10.0, std::floor(std::log10(proposal)) - 1);
    return std::ceil(proposal / scale) * scale;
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
