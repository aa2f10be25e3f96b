#pragma once

#include <QString>

#include <string>

#include "inventory/series_info.h"
#include "platform/clock.h"
#include "remote/request_reader.h"

// The forms the interface gives values in, shared by every method that answers with one and by
// the reading notifications.
namespace pravik::remote {

[[nodiscard]] inline std::string utf8(const QString& text) {
    return text.toStdString();
}

[[nodiscard]] inline double seconds(Millis duration) {
    return static_cast<double>(duration.count()) / 1000.0;
}

// Seconds since 1970, as every time this interface gives.
[[nodiscard]] inline double epochSeconds(TimePoint t) {
    return static_cast<double>(t.time_since_epoch().count()) / 1e6;
}

// {location, sensor}: what names a series, and what every method that takes one takes back.
[[nodiscard]] Json seriesJson(const SeriesKey& series);
// The same with what it means: its unit ("" when it has none) and the legend's name without the
// board's ("SC12 · Pressure", "Base · Flow").
[[nodiscard]] Json seriesWithMeaningJson(const SeriesKey& series);

}  // namespace pravik::remote
