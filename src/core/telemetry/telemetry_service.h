#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <optional>

#include "platform/clock.h"
#include "platform/preferences.h"
#include "telemetry/publisher.h"
#include "telemetry/topics.h"

namespace pravik {
class DeviceModel;
namespace record {
class Recorder;
}
}  // namespace pravik

namespace pravik::telemetry {

// Lab telemetry as the program runs it: the publisher follows the "Lab telemetry" preferences
// and the password file, or --mqtt for one run; it publishes the recorder's current recording and
// the boards' retained topics. Made by the application shell with the recorder it holds (none:
// only the status and the boards go out), on the GUI thread.
class TelemetryService : public QObject {
    Q_OBJECT
  public:
    TelemetryService(DeviceModel& model, record::Recorder* recorder, PublisherLimits limits = {},
                     QObject* parent = nullptr);
    ~TelemetryService() override;

    // --mqtt: publish to this broker for this run, until the user changes the telemetry
    // preferences in Settings.
    void startForThisRun(const BrokerAddress& broker);
    [[nodiscard]] bool startedByCommandLine() const { return _commandLine.has_value(); }

    // The recording to publish when the shell holds only its path; the recorder's otherwise.
    void setRecordingPath(const QString& path);

    // The password, into its owner-only file (empty removes it); false with why.
    bool setPassword(const QString& password, QString* why);
    [[nodiscard]] bool hasPassword() const { return _hasPassword; }
    [[nodiscard]] QString passwordFile() const;

    [[nodiscard]] const PublisherStatus& status() const { return _publisher.status(); }
    // The broker and prefix in use (or that would be).
    [[nodiscard]] const PublisherSettings& settings() const { return _publisher.settings(); }
    // Why the password file could not be read; empty when it could.
    [[nodiscard]] const QString& passwordProblem() const { return _passwordProblem; }

    [[nodiscard]] Publisher& publisher() { return _publisher; }

  signals:
    // Connected, disconnected, a problem found or gone.
    void statusChanged();
    // Stays until read: a refused login or certificate, which no retry mends.
    void notice(const QString& text);

  private:
    void follow();
    void onStatus();
    void publishBoards();

    DeviceModel& _model;
    QPointer<record::Recorder> _recorder;
    Publisher _publisher;
    std::optional<BrokerAddress> _commandLine;
    TelemetryPreferences _followed;
    QString _recordingPath;
    std::optional<TimePoint> _since;
    QString _passwordProblem;
    bool _hasPassword = false;
    QString _lastNotice;
    QTimer _boardsTimer;
    QMap<QString, QByteArray> _sent;
};

}  // namespace pravik::telemetry
