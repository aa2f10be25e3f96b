#pragma once

#include <QByteArray>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/clock.h"

Q_DECLARE_LOGGING_CATEGORY(lcTelemetry)

namespace pravik::telemetry {

class PublisherWorker;

// Where and what to publish: a value handed to the publisher's thread whole.
struct PublisherSettings {
    bool enabled = false;
    QString host;
    int port = 1883;
    bool tls = false;
    QString caFile;  // PEM; empty: the system's certificates
    QString user;
    QString password;  // never logged
    QString prefix;    // made safe already (safePrefix)
    bool readings = true;
    bool boards = true;
    bool events = true;
    std::chrono::milliseconds interval{500};
    friend bool operator==(const PublisherSettings&, const PublisherSettings&) = default;
};

// Bounds that keep a broker from costing memory or time, whatever it does. Tests lower them.
struct PublisherLimits {
    // Messages sent and not yet acknowledged; nothing more is sent until some are.
    int maxInFlight = 128;
    // Readings in one message.
    int maxReadingsPerMessage = 1000;
    // Backlog readings sent a second over all series, beside the live ones.
    int backlogReadingsPerSecond = 20000;
    // Live messages take the readings of this last stretch; older unsent readings are backlog.
    std::chrono::milliseconds liveWindow{3000};
    // A connection that is not accepted within this is given up and tried again.
    std::chrono::milliseconds connectTimeout{10000};
    std::chrono::milliseconds retryFirst{500};
    std::chrono::milliseconds retryMost{5000};
    // Retained board topics kept for the next connection.
    int maxRetained = 512;
    // Acknowledged stretches kept apart per series; beyond, the smallest is forgotten and sent
    // again (a duplicate, never a loss).
    int maxStretches = 64;
};

// The state the window shows.
enum class LinkState { off, connecting, connected, failed };

struct PublisherStatus {
    LinkState state = LinkState::off;
    // Why the last attempt failed (refused login, certificate, unreachable); stays until a
    // connection is accepted or the settings change.
    QString problem;
    // The problem is one no retry mends (a refused login, a certificate): the user has to act.
    bool lasting = false;
    std::uint64_t messagesAcknowledged = 0;
    std::uint64_t readingsAcknowledged = 0;
    int inFlight = 0;
    friend bool operator==(const PublisherStatus&, const PublisherStatus&) = default;
};

// Publishes a recording's readings and events and the boards' retained topics to an MQTT
// broker, on a thread of its own: nothing here waits on the network. Readings are read back from
// the recording file, so what the broker missed while away is still there: per series the
// publisher keeps which stretches the broker acknowledged (QoS 1) and sends the rest, the live
// end at once and older gaps at a bounded rate beside it, so a subscriber with a persistent
// session gets every reading at least once.
//
// Used on one thread (the GUI's); status changes come back as a queued statusChanged.
class Publisher : public QObject {
    Q_OBJECT
  public:
    explicit Publisher(PublisherLimits limits = {}, QObject* parent = nullptr);
    // Says "offline" and disconnects, waiting at most about a second for the broker.
    ~Publisher() override;

    void configure(const PublisherSettings& settings);
    [[nodiscard]] const PublisherSettings& settings() const { return _settings; }

    // The recording to publish from; readings and events before from are not published. An
    // empty path: none (only the status and the boards' topics go out).
    void setRecording(const QString& path, TimePoint from);

    // A retained message under <prefix>/<suffix>, sent now and again after every reconnection;
    // an empty payload clears it on the broker.
    void setRetained(const QString& suffix, const QByteArray& payload);

    [[nodiscard]] const PublisherStatus& status() const { return _status; }

    // Tests only: the connection ends without a goodbye, as when the program is killed, so the
    // broker sends the last will.
    void abandonConnection();

  signals:
    void statusChanged();

  private:
    friend class PublisherWorker;
    void takeStatus(const PublisherStatus& status);

    PublisherSettings _settings;
    PublisherStatus _status;
    std::unique_ptr<PublisherWorker> _worker;
};

[[nodiscard]] QString linkStateText(LinkState state);

}  // namespace pravik::telemetry
