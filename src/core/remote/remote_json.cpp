/*
 * Builds the JSON objects that name a series; the longer form extends the shorter one, so location
 * and sensor are written in one place for both.
 */
#include "remote/remote_json.h"

namespace pravik::remote {

Json seriesJson(const SeriesKey& series) {
    const SeriesInfo info = seriesInfo(series);
    Json out = Json::object();
    out["location"] = utf8(info.locationCode);
    out["sensor"] = utf8(info.sensorName);
    return out;
}

Json seriesWithMeaningJson(const SeriesKey& series) {
    const SeriesInfo info = seriesInfo(series);
    Json out = seriesJson(series);
    out["unit"] = utf8(info.unit);
    out["label"] = utf8(info.name);
    return out;
}

}  // namespace pravik::remote
