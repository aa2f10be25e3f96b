/*
 * Holds the program's settings as typed fields and keeps a QSettings store in step with them.
 * load() fills every field in one pass and puts a default in place of a number it cannot use.
 * After that the setters change the field first, then tell listeners through changed() where they
 * signal at all, and write the key last. The grouped setters first bring their values into range
 * and return early when the result equals what is held.
 */
#include "platform/preferences.h"

#include <algorithm>
#include <utility>

#include "platform/storage.h"

namespace pravik::prefs {

// Each call builds a new QSettings that the caller owns. Destroying it flushes what was set, so
// callers keep it for one load or one setter and never call sync() themselves.
std::unique_ptr<QSettings> open() {
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                       QLatin1String(kOrganizationName),
                                       QLatin1String(kApplicationName));
}

// An invalid variant means the key is absent. Examples: "30" gives 30, "900" stays 900 although
// the setter would stop at 600, while "0" and "12.5" both give 66.
int chartTimeWindowFromStored(const QVariant& stored) {
    if (!stored.isValid()) {
        return kDefaultChartTimeWindowSeconds;
    }
    // Through the text: an INI store hands back "12.5" and "abc" alike as texts, and a number
    // read from text is refused when it is not whole.
    bool ok = false;
    const int seconds = stored.toString().trimmed().toInt(&ok);
    return ok && seconds > 0 ? seconds : kDefaultChartTimeWindowSeconds;
}

}  // namespace pravik::prefs

namespace pravik {

namespace {

// The prefix ends in a slash, so QSettings files these keys as one group: "port" becomes
// "telemetry/port".
QString telemetryKey(const char* name) {
    return QLatin1String(prefs::kTelemetry) + QLatin1String(name);
}

// Stored numbers are read through their text and refused when not whole or out of range.
int storedInt(const QSettings& settings, const char* name, int fallback, int low, int high) {
    bool ok = false;
    // An absent key takes the same path, as the fallback is turned into text and parsed back. A
    // stored port of 70000 gives the fallback 1883, not the nearest limit 65535.
    const int value = settings.value(telemetryKey(name), fallback).toString().toInt(&ok);
    return ok && value >= low && value <= high ? value : fallback;
}

// Shared by readTelemetry() and setTelemetry(), so the group held in memory is always in this form
// and the comparison in the setter is between like values. After a read the numbers are already in
// range and only the trimming can change something.
TelemetryPreferences tidied(TelemetryPreferences value) {
    value.host = value.host.trimmed();
    value.caFile = value.caFile.trimmed();
    value.user = value.user.trimmed();
    value.prefix = value.prefix.trimmed();
    value.port = std::clamp(value.port, 1, 65535);
    value.intervalMs = std::clamp(value.intervalMs, prefs::kMinTelemetryIntervalMs,
                                  prefs::kMaxTelemetryIntervalMs);
    return value;
}

RemotePreferences tidied(RemotePreferences value) {
    value.port = std::clamp(value.port, 1, 65535);
    value.address = value.address.trimmed();
    // Tested after trimming, so an address of blanks alone also becomes 127.0.0.1.
    if (value.address.isEmpty()) {
        value.address = QString::fromLatin1(prefs::kDefaultRemoteAddress);
    }
    return value;
}

// Used by the setter only: 0 days becomes 1 and 0.05 GB becomes 0.1. load() answers the same
// numbers with the defaults instead.
RecordingPreferences tidied(RecordingPreferences value) {
    value.keepDays = std::clamp(value.keepDays, 1, prefs::kMaxRecordingKeepDays);
    value.keepGigabytes = std::clamp(value.keepGigabytes, prefs::kMinRecordingKeepGigabytes,
                                     prefs::kMaxRecordingKeepGigabytes);
    return value;
}

// Only the keys whose value moved are written, as a setter of one value would have done.
template <typename T>
void storeIfMoved(QSettings& settings, const char* key, const T& was, const T& now) {
    // A value that never moved may have no key at all; the next load() then takes its fallback.
    if (was != now) {
        settings.setValue(QLatin1String(key), now);
    }
}

// The fallbacks repeat the member defaults of TelemetryPreferences and must change together with
// them, or a first start would differ before and after load().
TelemetryPreferences readTelemetry(const QSettings& settings) {
    TelemetryPreferences value;
    const auto flag = [&](const char* name, bool fallback) {
        // An INI store returns text here; toBool() takes an empty text, "0" and "false" as false
        // and other text as true.
        return settings.value(telemetryKey(name), fallback).toBool();
    };
    const auto text = [&](const char* name) {
        return settings.value(telemetryKey(name), QString()).toString();
    };
    value.enabled = flag("enabled", false);
    value.host = text("host");
    value.port = storedInt(settings, "port", prefs::kDefaultTelemetryPort, 1, 65535);
    value.tls = flag("tls", false);
    value.caFile = text("caFile");
    value.user = text("user");
    value.prefix = text("prefix");
    value.readings = flag("readings", true);
    value.boards = flag("boards", true);
    value.events = flag("events", true);
    value.intervalMs = storedInt(settings, "intervalMs", prefs::kDefaultTelemetryIntervalMs,
                                 prefs::kMinTelemetryIntervalMs, prefs::kMaxTelemetryIntervalMs);
    return tidied(value);
}

}  // namespace

// The fallbacks given here match the initialisers in the class, so an empty store leaves the
// values a new object has. Keep both in step.
void Preferences::load() {
    const auto settings = prefs::open();
    auto read = [&](const char* key, const QVariant& fallback) {
        return settings->value(QLatin1String(key), fallback);
    };
    _decimalSeparator = read(prefs::kDecimalSeparator, QStringLiteral(",")).toString();
    _csvDelimiter = read(prefs::kCsvDelimiter, QStringLiteral(";")).toString();
    // The empty fallback gives an invalid variant when the key is absent, which the function turns
    // into the default.
    _chartTimeWindowSeconds =
        prefs::chartTimeWindowFromStored(read(prefs::kChartTimeWindowSeconds, {}));
    _devModeEnabled = read(prefs::kDevModeEnabled, false).toBool();
    _showSerialTimestamps = read(prefs::kShowSerialTimestamps, true).toBool();
    _navCollapsedByDefault = read(prefs::kNavCollapsedByDefault, false).toBool();
    _rememberWindowSize = read(prefs::kRememberWindowSize, true).toBool();
    _debugOutput = read(prefs::kDebugOutput, false).toBool();
    _lastLogPath = read(prefs::kLastLogPath, QString()).toString();
    _chartClockTime = read(prefs::kChartClockTime, false).toBool();
    _sensorsSplitterState = read(prefs::kSensorsSplitterState, QByteArray()).toByteArray();
    _remote.enabled = read(prefs::kRemoteControl, false).toBool();
    bool portOk = false;
    const int port = read(prefs::kRemotePort, prefs::kDefaultRemotePort).toString().toInt(&portOk);
    // Out of range counts as damaged: 0 and 70000 both give 8765, where setRemote() would clamp
    // them to 1 and 65535.
    _remote.port = portOk && port > 0 && port <= 65535 ? port : prefs::kDefaultRemotePort;
    _remote.address = read(prefs::kRemoteAddress, QLatin1String(prefs::kDefaultRemoteAddress))
                          .toString()
                          .trimmed();
    // This group does not pass through tidied() on loading, so the rule that the address is never
    // empty is kept here as well.
    if (_remote.address.isEmpty()) {
        _remote.address = QLatin1String(prefs::kDefaultRemoteAddress);
    }
    _remote.origins = read(prefs::kRemoteOrigins, QStringList()).toStringList();
    _reconnectReturningBoards = read(prefs::kReconnectReturningBoards, true).toBool();
    _recording.enabled = read(prefs::kRecording, true).toBool();
    // A damaged value gives the default rather than keeping nothing or everything.
    bool daysOk = false;
    const int days =
        read(prefs::kRecordingKeepDays, prefs::kDefaultRecordingKeepDays).toString().toInt(&daysOk);
    _recording.keepDays = daysOk && days >= 1 && days <= prefs::kMaxRecordingKeepDays
                              ? days
                              : prefs::kDefaultRecordingKeepDays;
    bool gigabytesOk = false;
    const double gigabytes =
        read(prefs::kRecordingKeepGigabytes, prefs::kDefaultRecordingKeepGigabytes)
            .toString()
            .toDouble(&gigabytesOk);
    // The range test also turns away a text such as "nan", which parses as a number but fails both
    // comparisons. 20000 gives 5, not the upper limit.
    _recording.keepGigabytes = gigabytesOk && gigabytes >= prefs::kMinRecordingKeepGigabytes &&
                                       gigabytes <= prefs::kMaxRecordingKeepGigabytes
                                   ? gigabytes
                                   : prefs::kDefaultRecordingKeepGigabytes;
    _telemetry = readTelemetry(*settings);
    // Sent once, after the last field is set, so no listener sees a mix of old and loaded values.
    emit changed();
}

// Signals and writes even when the value is the one already held; a setter that wants silence in
// that case has to compare first.
template <typename T>
void Preferences::store(T& field, const T& value, const char* key) {
    field = value;
    // Listeners find the new value in the getter, but the store still has the old one until the
    // next line has run.
    emit changed();
    prefs::open()->setValue(QLatin1String(key), value);
}

void Preferences::setDecimalSeparator(const QString& value) {
    store(_decimalSeparator, value, prefs::kDecimalSeparator);
}

void Preferences::setCsvDelimiter(const QString& value) {
    store(_csvDelimiter, value, prefs::kCsvDelimiter);
}

void Preferences::setChartTimeWindowSeconds(int value) {
    // Clamped before the call, so the field and the key get the same number: 5 gives 10 and 900
    // gives 600.
    store(_chartTimeWindowSeconds,
          std::clamp(value, prefs::kMinChartTimeWindowSeconds, prefs::kMaxChartTimeWindowSeconds),
          prefs::kChartTimeWindowSeconds);
}

void Preferences::setDevModeEnabled(bool value) {
    store(_devModeEnabled, value, prefs::kDevModeEnabled);
}

void Preferences::setShowSerialTimestamps(bool value) {
    store(_showSerialTimestamps, value, prefs::kShowSerialTimestamps);
}

void Preferences::setNavCollapsedByDefault(bool value) {
    store(_navCollapsedByDefault, value, prefs::kNavCollapsedByDefault);
}

void Preferences::setRememberWindowSize(bool value) {
    store(_rememberWindowSize, value, prefs::kRememberWindowSize);
}

void Preferences::setDebugOutput(bool value) {
    store(_debugOutput, value, prefs::kDebugOutput);
}

void Preferences::setLastLogPath(const QString& value) {
    // Naming the same file again neither signals nor writes.
    if (value != _lastLogPath) {
        store(_lastLogPath, value, prefs::kLastLogPath);
    }
}

void Preferences::setChartClockTime(bool value) {
    store(_chartClockTime, value, prefs::kChartClockTime);
}

void Preferences::setSensorsSplitterState(const QByteArray& value) {
    // Not through store(): every drag of the splitter would tell every page that settings
    // changed, and nothing but the sensors page reads it.
    if (value != _sensorsSplitterState) {
        _sensorsSplitterState = value;
        prefs::open()->setValue(QLatin1String(prefs::kSensorsSplitterState), value);
    }
}

void Preferences::setReconnectReturningBoards(bool value) {
    store(_reconnectReturningBoards, value, prefs::kReconnectReturningBoards);
}

void Preferences::setRemote(const RemotePreferences& value) {
    const RemotePreferences tidy = tidied(value);
    // Compared after tidying, so an address that differs only by blanks around it changes nothing.
    if (tidy == _remote) {
        return;
    }
    // The old group is kept to find which keys moved, while _remote is already new when listeners
    // are told.
    const RemotePreferences was = std::exchange(_remote, tidy);
    emit changed();
    const auto settings = prefs::open();
    storeIfMoved(*settings, prefs::kRemoteControl, was.enabled, tidy.enabled);
    storeIfMoved(*settings, prefs::kRemotePort, was.port, tidy.port);
    storeIfMoved(*settings, prefs::kRemoteAddress, was.address, tidy.address);
    storeIfMoved(*settings, prefs::kRemoteOrigins, was.origins, tidy.origins);
}

void Preferences::setRecording(const RecordingPreferences& value) {
    const RecordingPreferences tidy = tidied(value);
    // With 3650 days held, a call that asks for 5000 and changes nothing else ends here, as both
    // come to 3650.
    if (tidy == _recording) {
        return;
    }
    const RecordingPreferences was = std::exchange(_recording, tidy);
    emit changed();
    const auto settings = prefs::open();
    storeIfMoved(*settings, prefs::kRecording, was.enabled, tidy.enabled);
    storeIfMoved(*settings, prefs::kRecordingKeepDays, was.keepDays, tidy.keepDays);
    storeIfMoved(*settings, prefs::kRecordingKeepGigabytes, was.keepGigabytes, tidy.keepGigabytes);
}

void Preferences::setTelemetry(const TelemetryPreferences& value) {
    const TelemetryPreferences tidy = tidied(value);
    if (tidy == _telemetry) {
        return;
    }
    _telemetry = tidy;
    emit changed();
    const auto settings = prefs::open();
    // Unlike the other two groups, a single change writes the whole group, so defaults are fixed
    // in the store from then on. The names must match those in readTelemetry(); one changed on one
    // side only would make the stored value go unread.
    settings->setValue(telemetryKey("enabled"), tidy.enabled);
    settings->setValue(telemetryKey("host"), tidy.host);
    settings->setValue(telemetryKey("port"), tidy.port);
    settings->setValue(telemetryKey("tls"), tidy.tls);
    settings->setValue(telemetryKey("caFile"), tidy.caFile);
    settings->setValue(telemetryKey("user"), tidy.user);
    settings->setValue(telemetryKey("prefix"), tidy.prefix);
    settings->setValue(telemetryKey("readings"), tidy.readings);
    settings->setValue(telemetryKey("boards"), tidy.boards);
    settings->setValue(telemetryKey("events"), tidy.events);
    settings->setValue(telemetryKey("intervalMs"), tidy.intervalMs);
}

}  // namespace pravik
