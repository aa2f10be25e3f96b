/*
 * Keeps the preferences held as DeviceModel fields in step with the persistent store. loadSettings
 * fills the fields in one pass and notifies once at the end. Each setter handles a single field:
 * it assigns the field, calls notifyPreferences, then stores the value through writePreference
 * under the key that loadSettings reads.
 */
#include <algorithm>

#include "model/device_model.h"
#include "platform/preferences.h"

namespace pravik {

namespace {

// Opens the store anew for each write, so no handle is kept between calls. T has to be a type that
// converts to QVariant.
template <typename T>
void writePreference(const char* key, const T& value) {
    prefs::open()->setValue(QLatin1String(key), value);
}

}  // namespace

void DeviceModel::loadSettings() {
    const auto store = prefs::open();
    auto read = [&](const char* key, const QVariant& fallback) {
        return store->value(QLatin1String(key), fallback);
    };
    // Stored values are taken as they stand; only the setters clamp.
    decimalSeparator = read(prefs::kDecimalSeparator, QStringLiteral(",")).toString();
    csvDelimiter = read(prefs::kCsvDelimiter, QStringLiteral(";")).toString();
    // The fallback is an empty QVariant, so for an absent key chartTimeWindowFromStored receives
    // an invalid value and decides the result.
    chartTimeWindowSeconds =
        prefs::chartTimeWindowFromStored(read(prefs::kChartTimeWindowSeconds, {}));
    devModeEnabled = read(prefs::kDevModeEnabled, false).toBool();
    showSerialTimestamps = read(prefs::kShowSerialTimestamps, true).toBool();
    navCollapsedByDefault = read(prefs::kNavCollapsedByDefault, false).toBool();
    rememberWindowSize = read(prefs::kRememberWindowSize, true).toBool();
    notifyPreferences();
}

void DeviceModel::setDecimalSeparator(const QString& value) {
    decimalSeparator = value;
    notifyPreferences();
    writePreference(prefs::kDecimalSeparator, value);
}

void DeviceModel::setCsvDelimiter(const QString& value) {
    csvDelimiter = value;
    notifyPreferences();
    writePreference(prefs::kCsvDelimiter, value);
}

void DeviceModel::setChartTimeWindowSeconds(int value) {
    chartTimeWindowSeconds =
        std::clamp(value, prefs::kMinChartTimeWindowSeconds, prefs::kMaxChartTimeWindowSeconds);
    notifyPreferences();
    // Writes the clamped field, not the argument: an out-of-range request is stored as the nearest
    // limit, matching what the field holds.
    writePreference(prefs::kChartTimeWindowSeconds, chartTimeWindowSeconds);
}

void DeviceModel::setDevModeEnabled(bool value) {
    devModeEnabled = value;
    notifyPreferences();
    writePreference(prefs::kDevModeEnabled, value);
}

void DeviceModel::setShowSerialTimestamps(bool value) {
    showSerialTimestamps = value;
    notifyPreferences();
    writePreference(prefs::kShowSerialTimestamps, value);
}

void DeviceModel::setNavCollapsedByDefault(bool value) {
    navCollapsedByDefault = value;
    notifyPreferences();
    writePreference(prefs::kNavCollapsedByDefault, value);
}

void DeviceModel::setRememberWindowSize(bool value) {
    rememberWindowSize = value;
    notifyPreferences();
    writePreference(prefs::kRememberWindowSize, value);
}

}  // namespace pravik
