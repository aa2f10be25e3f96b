#include <array>
#include <charconv>
#include <cmath>

#include "link/commands.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "util/text.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcModel).noquote() << text;
}

// Rounds to three decimals by writing the value with three decimals and reading it back, so the
// stored value is exactly what a three-decimal display or CSV cell shows.
double roundToThreeDecimals(double value) {
    if (!std::isfinite(value)) {
        return value;
    }
    std::array<char, 400> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                       std::chars_format::fixed, 3);
    double result = value;
    std::from_chars(buffer.data(), written.ptr, result);
    return result;
}

template <typename Map>
void eraseKeysOfPort(Map& map, const QString& port) {
    const QString prefix = port + QLatin1Char('|');
    map.removeIf([&](const QString& key) { return key.startsWith(prefix); });
}

}  // namespace

double DeviceModel::processSensorValue(const QString& sensor, double value) {
    double result = value;
    if (sensor == QLatin1String("LiquidFlowRate") || sensor == QLatin1String("Pressure")) {
        result = value * 1000;
    } else if (sensor == QLatin1String("Analog 1") || sensor == QLatin1String("Analog 2") ||
               sensor == QLatin1String("Analog 3")) {
        // A 12-bit count on a 5 V scale.
        result = value * 5 / 4095;
    }
    return roundToThreeDecimals(result);
}

void DeviceModel::handleSensorData(const QString& port, const QString& sensor,
                                   std::string_view text) {
    const double value = processSensorValue(sensor, parseDecimal(text).value_or(0.0));
    addReading(port, sensor, TimeSeriesReading(Clock::instance().now(), value));
}

ReadingList& DeviceModel::appendAndTrim(ReadingList& list, TimeSeriesReading reading) {
    list.push_back(reading);
    const TimePoint cutoff = Clock::instance().now() - std::chrono::seconds(chartTimeWindowSeconds);
    while (!list.empty() && list.front().timestamp() < cutoff) {
        list.pop_front();
    }
    return list;
}

void DeviceModel::addReading(const QString& port, const QString& sensor,
                             TimeSeriesReading reading) {
    appendAndTrim(_sensorData[port][sensor], reading);
    notifyListeners();
}

void DeviceModel::addV3Reading(const QString& port, const QString& location, const QString& sensor,
                               TimeSeriesReading reading) {
    appendAndTrim(_v3SensorData[v3Key(port, location)][sensor], reading);
    notifyListeners();
}

QString DeviceModel::getSensorValue(const QString& port, const QString& sensor) const {
    const auto* sensors = _sensorData.get(port);
    const ReadingList* list = sensors != nullptr ? sensors->get(sensor) : nullptr;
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
    const auto* states = _checkboxStates.get(port);
    if (states == nullptr) {
        debugLine(QStringLiteral("No checkbox states found for port: %1").arg(port));
        return {};
    }
    QStringList active;
    for (const auto& [sensor, on] : *states) {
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
    auto* sensors = _sensorData.get(port);
    if (sensors == nullptr) {
        return;
    }
    if (ReadingList* list = sensors->get(sensor)) {
        list->clear();
    }
    if (auto* states = _checkboxStates.get(port)) {
        states->remove(sensor);
        if (states->empty()) {
            _checkboxStates.remove(port);
        }
    }
    // The emptied list stays, as the sensor's entry; the port's map goes only when it has no
    // entries at all.
    if (sensors->empty()) {
        _sensorData.remove(port);
    }
    notifyListeners();
}

void DeviceModel::clearV3SensorData(const QString& port) {
    eraseKeysOfPort(_v3SensorData, port);
    eraseKeysOfPort(_v3SensorSelected, port);
    eraseKeysOfPort(_v3SensorCharted, port);
}

void DeviceModel::setV3SensorSelected(const QString& port, const QString& location,
                                      const QString& sensor, bool value) {
    _v3SensorSelected[v3Key(port, location)].insertOrAssign(sensor, value);
    notifyListeners();
}

void DeviceModel::setV3SensorCharted(const QString& port, const QString& location,
                                     const QString& sensor, bool value) {
    _v3SensorCharted[v3Key(port, location)].insertOrAssign(sensor, value);
    notifyListeners();
}

bool DeviceModel::getV3SensorSelected(const QString& port, const QString& location,
                                      const QString& sensor) const {
    const auto* flags = _v3SensorSelected.get(v3Key(port, location));
    const bool* value = flags != nullptr ? flags->get(sensor) : nullptr;
    return value != nullptr && *value;
}

bool DeviceModel::getV3SensorCharted(const QString& port, const QString& location,
                                     const QString& sensor) const {
    const auto* flags = _v3SensorCharted.get(v3Key(port, location));
    const bool* value = flags != nullptr ? flags->get(sensor) : nullptr;
    return value != nullptr && *value;
}

const ReadingList* DeviceModel::readings(const QString& port, const QString& sensor) const {
    const auto* sensors = _sensorData.get(port);
    return sensors != nullptr ? sensors->get(sensor) : nullptr;
}

const ReadingList* DeviceModel::v3Readings(const QString& port, const QString& location,
                                           const QString& sensor) const {
    const auto* sensors = _v3SensorData.get(v3Key(port, location));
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
