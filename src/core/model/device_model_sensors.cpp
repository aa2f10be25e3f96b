/*
 * Takes in sensor values for a port and answers what was measured, selected and charted. A raw
 * text value is parsed, processed and stamped with the time, then stored in the list of its
 * sensor; gen2 lists are keyed by sensor, gen3 lists by location and sensor. The selection and
 * switching calls go to the gen2 or gen3 board on the port and do nothing when there is none.
 * Views read the lists through pointers into the board's own state.
 */
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "util/text.h"

namespace pravik {

namespace {

void debugLine(const QString& text) {
    qCDebug(lcModel).noquote() << text;
}

}  // namespace

double DeviceModel::processSensorValue(const QString& sensor, double value) {
    return processedSensorValue(sensor, value);
}

void DeviceModel::handleSensorData(const QString& port, const QString& sensor,
                                   std::string_view text) {
    // Text that does not parse counts as 0.0 and is still processed and stored, so each call on a
    // connected port yields one reading. The time is that of handling, not one sent by the board.
    addReading(port, sensor,
               TimeSeriesReading(Clock::instance().now(),
                                 processedSensorValue(sensor, parseDecimal(text).value_or(0.0))));
}

void DeviceModel::addReading(const QString& port, const QString& sensor,
                             TimeSeriesReading reading) {
    if (Board* board = find(port)) {
        // Gen2 readings have no location, so an empty one is passed; storeReading gets the target
        // list along with the names and thus serves both generations.
        board->storeReading(QString(), sensor, board->gen2State().readings[sensor], reading);
    }
}

void DeviceModel::addGen3Reading(const QString& port, const QString& location,
                                 const QString& sensor, TimeSeriesReading reading) {
    if (Board* board = find(port)) {
        board->storeReading(location, sensor, board->gen3State().readings[location][sensor],
                            reading);
    }
}

QString DeviceModel::getSensorValue(const QString& port, const QString& sensor) const {
    // A sensor without a list and one with an empty list both give "N/A"; only the log line tells
    // them apart. The emptiness test must come before back(), which is undefined on an empty list.
    const ReadingList* list = readings(port, sensor);
    if (list == nullptr) {
        debugLine(QStringLiteral("No data for %1 on port: %2").arg(sensor, port));
        return QStringLiteral("N/A");
    }
    if (list->empty()) {
        debugLine(QStringLiteral("No values found for %1 on port: %2").arg(sensor, port));
        return QStringLiteral("N/A");
    }
    // The stored value is already processed and is only formatted here, with two fixed decimals:
    // 12.3456 becomes "12.35" and 3 becomes "3.00".
    const QString text = QString::number(list->back().value(), 'f', 2);
    debugLine(
        QStringLiteral("Latest processed value for %1 on port: %2 is %3").arg(sensor, port, text));
    return text;
}

QStringList DeviceModel::getActiveSensors(const QString& port) const {
    const Board* board = find(port);
    // A port without a board is treated like one where no sensor was ever ticked: both give an
    // empty list.
    if (board == nullptr || board->gen2State().sensorSelected.empty()) {
        debugLine(QStringLiteral("No checkbox states found for port: %1").arg(port));
        return {};
    }
    QStringList active;
    for (const auto& [sensor, on] : board->gen2State().sensorSelected) {
        if (on) {
            active << sensor;
        }
    }
    debugLine(
        QStringLiteral("Active sensors for %1: [%2]").arg(port, active.join(QStringLiteral(", "))));
    return active;
}

void DeviceModel::clearSensorData(const QString& port, const QString& sensor) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        // Gen2 data is cleared one sensor at a time, while clearGen3SensorData below covers the
        // whole board.
        gen2->clearSensor(sensor);
    }
}

void DeviceModel::clearGen3SensorData(const QString& port) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->clearSensors();
    }
}

void DeviceModel::setGen3SensorSelected(const QString& port, const QString& location,
                                        const QString& sensor, bool value) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->storeSensorSelected(location, sensor, value);
    }
}

void DeviceModel::setGen3SensorCharted(const QString& port, const QString& location,
                                       const QString& sensor, bool value) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->setSensorCharted(location, sensor, value);
    }
}

bool DeviceModel::getGen3SensorSelected(const QString& port, const QString& location,
                                        const QString& sensor) const {
    const Gen3Board* gen3 = anyGen3(port);
    // Selected and charted are separate flags: a sensor can be selected without being charted, and
    // the session file stores both.
    return gen3 != nullptr && gen3->sensorSelected(location, sensor);
}

bool DeviceModel::getGen3SensorCharted(const QString& port, const QString& location,
                                       const QString& sensor) const {
    const Gen3Board* gen3 = anyGen3(port);
    return gen3 != nullptr && gen3->sensorCharted(location, sensor);
}

void DeviceModel::switchGen3Sensor(const QString& port, const QString& prefix,
                                   const QString& sensor, bool on) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->switchSensor(prefix, sensor, on);
    }
}

void DeviceModel::resumeGen3Sensor(const QString& port, const QString& prefix,
                                   const QString& sensor) {
    if (Gen3Board* gen3 = anyGen3(port)) {
        gen3->resumeSensor(prefix, sensor);
    }
}

void DeviceModel::switchSensor(const QString& port, const QString& sensor, bool on) {
    if (Gen2Board* gen2 = anyGen2(port)) {
        gen2->switchSensor(sensor, on);
    }
}

const ReadingList* DeviceModel::readings(const QString& port, const QString& sensor) const {
    const Board* board = find(port);
    // Null means no board or no list for this sensor. The list belongs to the board and goes with
    // it when the port closes, so callers should fetch it again rather than keep it.
    return board != nullptr ? board->gen2State().readings.get(sensor) : nullptr;
}

const ReadingList* DeviceModel::gen3Readings(const QString& port, const QString& location,
                                             const QString& sensor) const {
    const Board* board = find(port);
    // The location is looked up first and the sensor within it; a miss at either level gives null,
    // and the lookup goes through get() rather than indexing.
    const auto* sensors = board != nullptr ? board->gen3State().readings.get(location) : nullptr;
    return sensors != nullptr ? sensors->get(sensor) : nullptr;
}

}  // namespace pravik
