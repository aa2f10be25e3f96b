#pragma once

#include <QByteArray>
#include <QObject>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace pravik::prefs {

inline constexpr char kDecimalSeparator[] = "settings_decimalSeparator";
inline constexpr char kCsvDelimiter[] = "settings_csvDelimiter";
inline constexpr char kChartTimeWindowSeconds[] = "settings_chartTimeWindowSeconds";
inline constexpr char kDevModeEnabled[] = "settings_devModeEnabled";
inline constexpr char kShowSerialTimestamps[] = "settings_showSerialTimestamps";
inline constexpr char kNavCollapsedByDefault[] = "settings_navCollapsedByDefault";
inline constexpr char kRememberWindowSize[] = "settings_rememberWindowSize";
inline constexpr char kDebugOutput[] = "settings_debugOutput";
inline constexpr char kLastLogPath[] = "settings_lastLogPath";
inline constexpr char kWindowWidth[] = "settings_windowWidth";
inline constexpr char kWindowHeight[] = "settings_windowHeight";
inline constexpr char kChartClockTime[] = "settings_chartClockTime";
inline constexpr char kSensorsSplitterState[] = "settings_sensorsSplitterState";
inline constexpr char kRemoteControl[] = "settings_remoteControl";
inline constexpr char kRemotePort[] = "settings_remotePort";
inline constexpr char kRemoteAddress[] = "settings_remoteAddress";
inline constexpr char kRemoteOrigins[] = "settings_remoteOrigins";
inline constexpr char kReconnectReturningBoards[] = "settings_reconnectReturningBoards";
inline constexpr char kRecording[] = "settings_recording";
inline constexpr char kRecordingKeepDays[] = "settings_recordingKeepDays";
inline constexpr char kRecordingKeepGigabytes[] = "settings_recordingKeepGigabytes";
// Lab telemetry: one group of keys (the password is not among them: it has a file of its own).
inline constexpr char kTelemetry[] = "telemetry/";

inline constexpr int kMinChartTimeWindowSeconds = 10;
inline constexpr int kMaxChartTimeWindowSeconds = 600;
inline constexpr int kDefaultChartTimeWindowSeconds = 66;
inline constexpr int kDefaultRemotePort = 8765;
inline constexpr char kDefaultRemoteAddress[] = "127.0.0.1";
inline constexpr int kDefaultRecordingKeepDays = 30;
inline constexpr int kMaxRecordingKeepDays = 3650;
inline constexpr double kDefaultRecordingKeepGigabytes = 5;
inline constexpr double kMinRecordingKeepGigabytes = 0.1;
inline constexpr double kMaxRecordingKeepGigabytes = 10000;
inline constexpr int kDefaultTelemetryPort = 1883;
inline constexpr int kDefaultTelemetryIntervalMs = 500;
inline constexpr int kMinTelemetryIntervalMs = 250;
inline constexpr int kMaxTelemetryIntervalMs = 60000;

// The chart window as stored: a positive whole number of seconds is taken as it stands (only the
// setter clamps), anything else (0, negative, text, a fraction) gives the default, so a damaged
// store never leaves an empty or inverted chart.
[[nodiscard]] int chartTimeWindowFromStored(const QVariant& stored);

// The program's preferences store, under the product's organisation and application names.
[[nodiscard]] std::unique_ptr<QSettings> open();

}  // namespace pravik::prefs

namespace pravik {

// The local programming interface: whether it starts with the program, and where it listens.
struct RemotePreferences {
    bool enabled = false;
    int port = prefs::kDefaultRemotePort;
    // Never empty: an empty one is taken for the loopback address.
    QString address = QLatin1String(prefs::kDefaultRemoteAddress);
    // Web origins ("http://localhost:8888") whose pages may connect; none by default.
    QStringList origins;
    friend bool operator==(const RemotePreferences&, const RemotePreferences&) = default;
};

// The run recorder: on or off, and how long and how much of the recordings is kept.
struct RecordingPreferences {
    bool enabled = true;
    int keepDays = prefs::kDefaultRecordingKeepDays;
    double keepGigabytes = prefs::kDefaultRecordingKeepGigabytes;
    friend bool operator==(const RecordingPreferences&, const RecordingPreferences&) = default;
};

// Where lab telemetry goes and what it carries. The password lives in its own owner-only file.
struct TelemetryPreferences {
    bool enabled = false;
    QString host;
    int port = prefs::kDefaultTelemetryPort;
    bool tls = false;
    QString caFile;
    QString user;
    // Empty: "pravik/<host name>".
    QString prefix;
    bool readings = true;
    bool boards = true;
    bool events = true;
    int intervalMs = prefs::kDefaultTelemetryIntervalMs;
    friend bool operator==(const TelemetryPreferences&, const TelemetryPreferences&) = default;
};

// What the user chose in Settings, as typed values. Each setter stores at once, so a crash never
// loses a choice; every change is told once through changed(), except the splitter position the
// sensors page keeps here. A group of values (the remote interface's, the recorder's, telemetry's)
// is set as a whole: a call that leaves the group as it was tells nothing. Until load() the values
// are the defaults.
class Preferences : public QObject {
    Q_OBJECT
  public:
    explicit Preferences(QObject* parent = nullptr) : QObject(parent) {}

    // Reads the store; stored values are taken as they stand, only the setters clamp.
    void load();

    [[nodiscard]] const QString& decimalSeparator() const { return _decimalSeparator; }
    [[nodiscard]] const QString& csvDelimiter() const { return _csvDelimiter; }
    [[nodiscard]] int chartTimeWindowSeconds() const { return _chartTimeWindowSeconds; }
    [[nodiscard]] bool devModeEnabled() const { return _devModeEnabled; }
    [[nodiscard]] bool showSerialTimestamps() const { return _showSerialTimestamps; }
    [[nodiscard]] bool navCollapsedByDefault() const { return _navCollapsedByDefault; }
    [[nodiscard]] bool rememberWindowSize() const { return _rememberWindowSize; }
    // The program's debug lines go to standard error.
    [[nodiscard]] bool debugOutput() const { return _debugOutput; }
    // The file the last log run wrote to; empty before the first run.
    [[nodiscard]] const QString& lastLogPath() const { return _lastLogPath; }
    // The charts' time axis shows the time of day instead of the time since the first reading.
    [[nodiscard]] bool chartClockTime() const { return _chartClockTime; }
    // How the sensors page divides its height between the chart and the board list, as its
    // splitter saved it; empty until the user first moves it.
    [[nodiscard]] const QByteArray& sensorsSplitterState() const { return _sensorsSplitterState; }
    [[nodiscard]] const RemotePreferences& remote() const { return _remote; }
    // A board that went away without being closed (a reset) and comes back on a new port is
    // connected again by itself.
    [[nodiscard]] bool reconnectReturningBoards() const { return _reconnectReturningBoards; }
    [[nodiscard]] const RecordingPreferences& recording() const { return _recording; }
    [[nodiscard]] const TelemetryPreferences& telemetry() const { return _telemetry; }

    void setDecimalSeparator(const QString& value);
    void setCsvDelimiter(const QString& value);
    // Clamped to 10..600 s.
    void setChartTimeWindowSeconds(int value);
    void setDevModeEnabled(bool value);
    void setShowSerialTimestamps(bool value);
    void setNavCollapsedByDefault(bool value);
    void setRememberWindowSize(bool value);
    void setDebugOutput(bool value);
    void setLastLogPath(const QString& value);
    void setChartClockTime(bool value);
    void setSensorsSplitterState(const QByteArray& value);
    // The port is clamped to 1..65535; the address is trimmed, and empty means the loopback one.
    void setRemote(const RemotePreferences& value);
    void setReconnectReturningBoards(bool value);
    // Clamped to 1..3650 days and 0.1..10000 GB.
    void setRecording(const RecordingPreferences& value);
    // The port is clamped to 1..65535 and the interval to 250 ms..60 s; texts are trimmed.
    void setTelemetry(const TelemetryPreferences& value);

  signals:
    void changed();

  private:
    template <typename T>
    void store(T& field, const T& value, const char* key);

    QString _decimalSeparator = QStringLiteral(",");
    QString _csvDelimiter = QStringLiteral(";");
    int _chartTimeWindowSeconds = prefs::kDefaultChartTimeWindowSeconds;
    bool _devModeEnabled = false;
    bool _showSerialTimestamps = true;
    bool _navCollapsedByDefault = false;
    bool _rememberWindowSize = true;
    bool _debugOutput = false;
    QString _lastLogPath;
    bool _chartClockTime = false;
    QByteArray _sensorsSplitterState;
    RemotePreferences _remote;
    bool _reconnectReturningBoards = true;
    RecordingPreferences _recording;
    TelemetryPreferences _telemetry;
};

}  // namespace pravik
