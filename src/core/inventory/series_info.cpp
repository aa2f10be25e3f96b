#include "inventory/series_info.h"

#include <QStringList>

#include <cmath>

namespace pravik {

namespace {

const QString kMiddleDot = QStringLiteral(" · ");

// The CSV's name of a generation-3 place: "Cirrex Base", "SC1 Ch2" for "SC12".
QString csvPlace(const Location& location) {
    const QString& prefix = location.text();
    if (prefix.isEmpty()) {
        return QStringLiteral("Cirrex Base");
    }
    // Sensor prefixes are four characters (board letters, board digit, channel digit); anything
    // shorter has no channel to name.
    if (prefix.size() < 4) {
        return prefix;
    }
    return prefix.left(3) + QStringLiteral(" Ch") + prefix.at(3);
}

SeriesInfo gen2Info(const Location& location, Gen2Sensor sensor) {
    const Gen2SensorKind& kind = gen2SensorKind(sensor);
    SeriesInfo info;
    info.label = QString::fromUtf8(kind.label);
    info.name = info.label;
    info.csvLabel = sensorName(sensor);
    info.unit = QString::fromUtf8(kind.unit);
    info.locationCode = location.text();
    info.sensorName = sensorName(sensor);
    info.gen2Forms = true;
    return info;
}

SeriesInfo gen3Info(const Location& location, SensorType sensor) {
    const Gen3SensorKind& kind = gen3SensorKind(sensor);
    SeriesInfo info;
    info.label = QString::fromUtf8(kind.label);
    // The base board has no prefix of its own, and a legend or an alarm still says where.
    info.place = location.isBase() ? QStringLiteral("Base") : location.text();
    info.name = info.place + kMiddleDot + info.label;
    info.csvLabel = csvPlace(location) + QLatin1Char(' ') + QString::fromUtf8(kind.logLabel);
    info.unit = QString::fromUtf8(kind.unit);
    info.locationCode = location.text();
    info.sensorName = sensorName(sensor);
    return info;
}

}  // namespace

SeriesInfo seriesInfo(const SeriesKey& series) {
    if (const auto* sensor = std::get_if<Gen2Sensor>(&series.sensor)) {
        return gen2Info(series.location, *sensor);
    }
    return gen3Info(series.location, std::get<SensorType>(series.sensor));
}

QString SeriesInfo::shownName(const QString& boardName) const {
    return boardName.isEmpty() ? name : boardName + kMiddleDot + name;
}

QString SeriesInfo::shownValue(std::optional<double> latest) const {
    const QString number = latest ? QString::number(*latest, 'f', decimals) : QStringLiteral("N/A");
    if (gen2Forms) {
        return number + QLatin1Char(' ') + unit;
    }
    return latest && !unit.isEmpty() ? number + QLatin1Char(' ') + unit : number;
}

QString SeriesInfo::cellValue(std::optional<double> latest) const {
    if (!latest) {
        return QStringLiteral("N/A");
    }
    return std::isnan(*latest) ? QStringLiteral("NaN") : QString::number(*latest, 'f', decimals);
}

QString SeriesInfo::csvHeader(const QString& boardName, const QString& qualifier) const {
    QStringList words{boardName};
    if (!qualifier.isEmpty()) {
        words << qualifier;
    }
    if (gen2Forms) {
        return words.join(QLatin1Char(' ')) + QStringLiteral(" - ") + csvLabel;
    }
    // A board that goes by its default name is called what its base label starts with, so the
    // name is not written twice ("Cirrex Base Flow").
    QString label = csvLabel;
    if (label.startsWith(boardName + QLatin1Char(' '))) {
        label = label.mid(boardName.size() + 1);
    }
    words << label;
    return words.join(QLatin1Char(' '));
}

}  // namespace pravik
