#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>
#include <variant>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"

namespace pravik {

// What a series of readings is of, on one board: a sensor at a location (the base board for
// generation 2 and for the generation-3 base board's own sensors).
struct SeriesKey {
    Location location;
    SensorKey sensor;

    // The sensor first: it is the cheaper comparison and tells most series apart.
    friend bool operator==(const SeriesKey& a, const SeriesKey& b) {
        return a.sensor == b.sensor && a.location == b.location;
    }
};

inline size_t qHash(const SeriesKey& key, size_t seed = 0) {
    const auto sensor = static_cast<size_t>(
        std::visit([](auto kind) { return static_cast<int>(kind); }, key.sensor));
    return qHashMulti(seed, key.location, key.sensor.index(), sensor);
}

// Everything shown, written or sent about a series, from its key alone. Whoever names a series
// or writes its values (pages, legend, logger, alarms, remote interface, recorder) reads it
// here, so none of them needs to know which generation the series came from.
struct SeriesInfo {
    QString label;         // the sensor as shown: "Liquid Flow Rate", "Flow"
    QString place;         // where on the board, as shown: "" (generation 2), "Base", "SC12"
    QString name;          // place and label: "SC12 · Flow", "Base · Flow", "Liquid Flow Rate"
    QString csvLabel;      // the series in a CSV column header: "LiquidFlowRate", "SC1 Ch2 Flow"
    QString unit;          // "µl/min"; "" when the value has none
    int decimals = 2;      // of a value shown or logged
    QString locationCode;  // the place as scripts, protocols and the remote interface name it
    QString sensorName;    // the sensor kind as they name it: "LiquidFlowRate", "Pressure"

    // The series as the window shows and charts it on a board called boardName (the legend, the
    // sensor's row, a limit's editor, an alarm): "Chip station · SC12 · Pressure"; name alone
    // without a board name. Scripts get name as the series' label.
    [[nodiscard]] QString shownName(const QString& boardName) const;
    // The newest value as the sensors page shows it, with its unit; "N/A" without one.
    [[nodiscard]] QString shownValue(std::optional<double> latest) const;
    // The newest value as a CSV cell: the number alone, "N/A" without one.
    [[nodiscard]] QString cellValue(std::optional<double> latest) const;
    // A CSV column's header for this series on a board called boardName. qualifier, the port
    // in parentheses, tells apart boards that share a name; empty for the others.
    [[nodiscard]] QString csvHeader(const QString& boardName, const QString& qualifier) const;

    // The generation-2 board's texts keep the unit after "N/A" and the blank before an empty
    // unit; its headers read "Name - Sensor". Files and tests rely on both forms.
    bool gen2Forms = false;
};

[[nodiscard]] SeriesInfo seriesInfo(const SeriesKey& series);

}  // namespace pravik
