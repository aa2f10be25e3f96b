#include "link/commands.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "util/text.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcModel).noquote() << text;
}

Scaling scalingOf(const QString& sensor) {
    if (const Gen2SensorKind* kind = gen2SensorKind(sensor)) {
        return kind->scaling;
    }
    if (const V3SensorKind* kind = v3SensorKindByName(sensor)) {
        return kind->scaling;
    }
    return Scaling::none;
}

template <typename Flags>
bool flagOf(const Flags& flags, const QString& location, const QString& sensor) {
    const auto* sensors = flags.get(location);
    const bool* value = sensors != nullptr ? sensors->get(sensor) : nullptr;
    return value != nullptr && *value;
}

}  // namespace

double DeviceModel::processSensorValue(const QString& sensor, double value) {
    return processedValue(scalingOf(sensor), value);
}

void DeviceModel::handleSensorData(const QString& port, const QString& sensor,
                                   std::string_view text) {
    BoardRecord& record = board(port);
    storeReading(port, record, QString(), sensor, record.gen2.readings[sensor],
                 processedValue(scalingOf(sensor), parseDecimal(text).value_or(0.0)));
}

void DeviceModel::appendAndTrim(const QString& port, BoardRecord& record, const QString& location,
                                const QString& sensor, ReadingList& list,
                                TimeSeriesReading reading) {
    list.push_back(reading);
    const TimePoint cutoff =
        Clock::instance().now() - std::chrono::seconds(_preferences->chartTimeWindowSeconds());
    while (!list.empty() && list.front().timestamp() < cutoff) {
        list.pop_front();
    }
    if (list.size() > maxReadingsPerSeries) {
        list.pop_front();
        const QString series = location + QLatin1Char('|') + sensor;
        if (!record.cappedSeries.contains(series)) {
            record.cappedSeries.insert(series);
            debugLine(QStringLiteral("[%1] %2 streams faster than any board can; keeping its "
                                     "newest %3 readings only.")
                          .arg(port, series)
                          .arg(maxReadingsPerSeries));
        }
    }
}

void DeviceModel::addReading(const QString& port, const QString& sensor,
                             TimeSeriesReading reading) {
    BoardRecord& record = board(port);
    appendAndTrim(port, record, QString(), sensor, record.gen2.readings[sensor], reading);
    emit readingAdded(port, QString(), sensor);
    notifyListeners();
}

void DeviceModel::addV3Reading(const QString& port, const QString& location, const QString& sensor,
                               TimeSeriesReading reading) {
    BoardRecord& record = board(port);
    appendAndTrim(port, record, location, sensor, record.gen3.readings[location][sensor], reading);
    emit readingAdded(port, location, sensor);
    notifyListeners();
}

void DeviceModel::storeReading(const QString& port, BoardRecord& record, const QString& location,
                               const QString& sensor, ReadingList& list, double value) {
    appendAndTrim(port, record, location, sensor, list,
                  TimeSeriesReading(Clock::instance().now(), value));
    emit readingAdded(port, location, sensor);
    notifyListeners();
}

QString DeviceModel::getSensorValue(const QString& port, const QString& sensor) const {
    const ReadingList* list = readings(port, sensor);
    if (list == nullptr) {
        debugLine(QStringLiteral("No data for %1 on port: %2").arg(sensor, port));
        return QStringLiteral("N/A");
    }
    if (list->empty()) {
        debugLine(QStringLiteral("No values found for %1 on port: %2").arg(sensor, port));
        return QStringLiteral("N/A");
    }
    const QString text = QString::number(list->back().value(), 'f', 2);
    debugLine(
        QStringLiteral("Latest processed value for %1 on port: %2 is %3").arg(sensor, port, text));
    return text;
}

QStringList DeviceModel::getActiveSensors(const QString& port) const {
    const BoardRecord* record = findBoard(port);
    if (record == nullptr || record->gen2.sensorSelected.empty()) {
        debugLine(QStringLiteral("No checkbox states found for port: %1").arg(port));
        return {};
    }
    QStringList active;
    for (const auto& [sensor, on] : record->gen2.sensorSelected) {
        if (on) {
            active << sensor;
        }
    }
    debugLine(
        QStringLiteral("Active sensors for %1: [%2]").arg(port, active.join(QStringLiteral(", "))));
    return active;
}

QString DeviceModel::getSensorActivationCommand(const QString& sensor) {
    return cmd::gen2SensorStream(sensor, true);
}

void DeviceModel::clearSensorData(const QString& port, const QString& sensor) {
    BoardRecord* record = findBoard(port);
    if (record == nullptr || record->gen2.readings.empty()) {
        return;
    }
    // The emptied list stays, as the sensor's entry.
    if (ReadingList* list = record->gen2.readings.get(sensor)) {
        list->clear();
    }
    record->gen2.sensorSelected.remove(sensor);
    notifySettings(port);
}

void DeviceModel::clearV3SensorData(const QString& port) {
    if (BoardRecord* record = findBoard(port)) {
        record->gen3.readings.clear();
        record->gen3.selected.clear();
        record->gen3.charted.clear();
    }
}

void DeviceModel::setV3SensorSelected(const QString& port, const QString& location,
                                      const QString& sensor, bool value) {
    board(port).gen3.selected[location].insertOrAssign(sensor, value);
    notifySettings(port);
}

void DeviceModel::setV3SensorCharted(const QString& port, const QString& location,
                                     const QString& sensor, bool value) {
    board(port).gen3.charted[location].insertOrAssign(sensor, value);
    notifySettings(port);
}

bool DeviceModel::getV3SensorSelected(const QString& port, const QString& location,
                                      const QString& sensor) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && flagOf(record->gen3.selected, location, sensor);
}

bool DeviceModel::getV3SensorCharted(const QString& port, const QString& location,
                                     const QString& sensor) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr && flagOf(record->gen3.charted, location, sensor);
}

void DeviceModel::switchV3Sensor(const QString& port, const QString& prefix, const QString& sensor,
                                 bool on) {
    setV3SensorSelected(port, prefix, sensor, on);
    sendCommand(port, cmd::v3SensorStream(prefix, sensor, on));
}

void DeviceModel::resumeV3Sensor(const QString& port, const QString& prefix,
                                 const QString& sensor) {
    setV3SensorSelected(port, prefix, sensor, true);
    const V3SensorKind* kind = v3SensorKindByName(sensor);
    const bool sharedSwitch =
        kind != nullptr && (kind->type == SensorType::co2 || kind->type == SensorType::voc);
    sendCommand(port, sharedSwitch ? cmd::v3SensorRestore(prefix)
                                   : cmd::v3SensorStream(prefix, sensor, true));
}

void DeviceModel::switchSensor(const QString& port, const QString& sensor, bool on) {
    sendCommand(port, cmd::gen2SensorStream(sensor, on));
    if (on) {
        setCheckboxState(port, sensor, true);
    } else {
        setCheckboxState(port, sensor, false);
        clearSensorData(port, sensor);
    }
}

const ReadingList* DeviceModel::readings(const QString& port, const QString& sensor) const {
    const BoardRecord* record = findBoard(port);
    return record != nullptr ? record->gen2.readings.get(sensor) : nullptr;
}

const ReadingList* DeviceModel::v3Readings(const QString& port, const QString& location,
                                           const QString& sensor) const {
    const BoardRecord* record = findBoard(port);
    const auto* sensors = record != nullptr ? record->gen3.readings.get(location) : nullptr;
    return sensors != nullptr ? sensors->get(sensor) : nullptr;
}

void DeviceModel::setFilePath(const QString& path) {
    debugLine(QStringLiteral("Setting file path to: %1").arg(path));
    filePath = path;
    notifyListeners();
}

void DeviceModel::setSampleRate(int rate) {
    sampleRate = rate;
    notifyListeners();
}

void DeviceModel::startLogging() {
    isLogging = true;
    notifyListeners();
}

void DeviceModel::stopLogging() {
    isLogging = false;
    notifyListeners();
}

}  // namespace pravik
