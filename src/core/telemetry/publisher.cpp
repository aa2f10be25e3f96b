/*
 * Sends the readings and events of a recording, and the boards' retained payloads, to an MQTT
 * broker from a worker thread. The GUI thread leaves its wishes in a mailbox; the worker empties
 * it at the start of each turn, keeps the connection going and, at the set interval, reads from
 * the recording what is not yet acknowledged. An acknowledgement moves a message from the
 * in-flight table to the done records, so whatever was under way when a connection ended is found
 * and sent again. Status travels back by a call posted to the publisher's thread.
 */
#include "telemetry/publisher.h"

#include <mosquitto.h>
#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/post_to_thread.h"
#include "record/recording_reader.h"
#include "record/recording_types.h"
#include "telemetry/topics.h"

Q_LOGGING_CATEGORY(lcTelemetry, "pravik.telemetry", QtInfoMsg)

namespace pravik::telemetry {

namespace {

using Steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kKeepAliveSeconds = 30;
constexpr std::int64_t kMicrosPerSecond = 1'000'000;
// Readings older than this are surely committed (the recording is at most a second behind), so
// a gap that far back that reads empty is empty.
constexpr std::int64_t kCommittedHorizonMicros = 2 * kMicrosPerSecond;
// Later events are reached as _eventFloor moves up over the acknowledged ones.
constexpr std::size_t kEventsPerRead = 200;
constexpr std::size_t kMaxProblemLength = 300;

// The library has to be initialised before other calls to it, and once is enough however many
// workers the program makes.
void initialiseLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// The wall clock itself: the program clock belongs to the GUI thread (a test may swap it), and the
// recording's times are wall-clock times.
std::int64_t nowMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Both ends included.
struct Span {
    // Microseconds since the epoch, as nowMicros() and the recording's times.
    std::int64_t from = 0;
    std::int64_t to = 0;
};

void addSpan(std::vector<Span>& spans, Span span) {
    spans.push_back(span);
    std::sort(spans.begin(), spans.end(), [](Span a, Span b) { return a.from < b.from; });
    std::vector<Span> merged;
    for (const Span& s : spans) {
        if (!merged.empty() && s.from <= merged.back().to + 1) {
            // The larger end is kept, since a span may lie wholly inside the one before it: 1..9
            // with 3..4 stays 1..9.
            merged.back().to = std::max(merged.back().to, s.to);
        } else {
            merged.push_back(s);
        }
    }
    spans = std::move(merged);
}

// The codes are the refusals of an MQTT 3.1.1 CONNACK. Code 0 means accepted and does not get
// here, as lost() asks only about a refusal.
QString connackText(int code) {
    switch (code) {
        case 1:
            return QStringLiteral("the broker does not speak this MQTT version");
        case 2:
            return QStringLiteral("the broker refused the client name");
        case 3:
            return QStringLiteral("the broker is unavailable");
        case 4:
            return QStringLiteral("the broker refused the login: wrong user name or password");
        case 5:
            return QStringLiteral(
                "the broker refused the login: wrong user name or password, or not authorised");
        default:
            return QStringLiteral("the broker refused the connection (code %1)").arg(code);
    }
}

}  // namespace

QString linkStateText(LinkState state) {
    switch (state) {
        case LinkState::off:
            return QStringLiteral("Off");
        case LinkState::connecting:
            return QStringLiteral("Connecting");
        case LinkState::connected:
            return QStringLiteral("Connected");
        case LinkState::failed:
            return QStringLiteral("Not connected");
    }
    return {};
}

// Everything below runs on the worker's thread but the mailbox, which the GUI thread fills.
class PublisherWorker {
  public:
    // The thread starts in the body, when all members exist. Started from the initialiser list it
    // could use the mutex and the mailbox, declared after _thread, before they are made.
    PublisherWorker(Publisher& owner, PublisherLimits limits) : _owner(owner), _limits(limits) {
        initialiseLibrary();
        _thread = std::thread([this] { run(); });
    }

    // Stop is set under the lock, so a worker about to wait cannot miss it. The join lasts until
    // goodbye() is through, which may take about a second if the broker does not answer.
    ~PublisherWorker() {
        {
            const std::lock_guard lock(_mutex);
            _mail.stop = true;
        }
        _wake.notify_all();
        _thread.join();
    }

    void configure(const PublisherSettings& settings) {
        post([&](Mail& mail) { mail.settings = settings; });
    }
    // The time is turned into microseconds here, the unit of all times the worker compares.
    void setRecording(const QString& path, TimePoint from) {
        post([&](Mail& mail) { mail.recording = std::make_pair(path, record::toMicros(from)); });
    }
    // Payloads for the same suffix replace one another until the worker takes the mail, so a board
    // changing quickly costs one message and not a queue of them.
    void setRetained(const QString& suffix, const QByteArray& payload) {
        post([&](Mail& mail) { mail.retained[suffix] = payload; });
    }
    void abandon() {
        post([](Mail& mail) { mail.abandon = true; });
    }

  private:
    // What was asked for since the worker last looked. A newer wish overwrites an older one of the
    // same sort; an unset optional means no change.
    struct Mail {
        bool stop = false;
        bool abandon = false;
        std::optional<PublisherSettings> settings;
        std::optional<std::pair<QString, std::int64_t>> recording;
        std::map<QString, QByteArray> retained;
    };

    struct Series {
        SeriesFacts facts;
        QString topic;
        // Stretches the broker has acknowledged, or that were found to hold no reading, kept in
        // the order addSpan() gives.
        std::vector<Span> acked;
    };

    enum class Kind { reading, event, retained, status };
    // What an unacknowledged message carried. A reading message uses series, span and readings; an
    // event uses event and, as both ends of span, its time; the other kinds need nothing more.
    struct InFlight {
        Kind kind = Kind::reading;
        int series = 0;
        Span span;
        std::int64_t event = 0;
        std::size_t readings = 0;
    };

    // Fill runs before post() returns, so callers may capture their arguments by reference. The
    // lock is released before the wake-up, so the worker does not wake just to wait for it.
    template <typename Fill>
    void post(Fill fill) {
        {
            const std::lock_guard lock(_mutex);
            fill(_mail);
        }
        _wake.notify_all();
    }

    // Swapping in an empty Mail keeps the lock short: the worker applies what it took without
    // holding it, and the GUI thread does not wait for the network.
    Mail takeMail() {
        const std::lock_guard lock(_mutex);
        return std::exchange(_mail, Mail{});
    }

    // The condition is checked before sleeping too, so mail posted between takeMail() and this
    // call ends the wait at once.
    void waitForMail(milliseconds most) {
        std::unique_lock lock(_mutex);
        _wake.wait_for(lock, most, [this] {
            return _mail.stop || _mail.abandon || _mail.settings || _mail.recording ||
                   !_mail.retained.empty();
        });
    }

    // One turn takes the mail, then goes as far as the connection allows: switched off, waiting
    // for the next attempt, connecting, or connected and publishing. Each of the earlier stages
    // ends with continue, so the publishing part can count on an accepted connection.
    void run() {
        while (true) {
            Mail mail = takeMail();
            // Other mail that came with the stop is dropped; goodbye() follows the loop.
            if (mail.stop) {
                break;
            }
            apply(std::move(mail));
            // No connection is open here: apply() closed it when the settings changed.
            if (!_settings.enabled || _settings.host.isEmpty()) {
                setState(LinkState::off);
                waitForMail(milliseconds(250));
                continue;
            }
            if (_mosq == nullptr) {
                const auto now = Steady::now();
                if (now < _nextAttempt) {
                    waitForMail(
                        std::min(std::chrono::duration_cast<milliseconds>(_nextAttempt - now),
                                 milliseconds(100)));
                    continue;
                }
                startConnection();
                continue;
            }
            // Waits up to 20 ms for the socket and runs the callbacks on this thread, which is why
            // they touch the worker's members without a lock. Mail posted meanwhile is seen on the
            // next turn.
            const int rc = mosquitto_loop(_mosq, 20, 1);
            if (rc != MOSQ_ERR_SUCCESS) {
                lost(rc);
                continue;
            }
            if (!_connected) {
                // Covers a host that does not answer as well as one that takes the socket but
                // sends no CONNACK. The limit is in milliseconds: 5000 reads as 5 s.
                if (Steady::now() - _connectStarted > _limits.connectTimeout) {
                    fail(QStringLiteral("%1:%2 did not accept the connection within %3 s")
                             .arg(_settings.host)
                             .arg(_settings.port)
                             .arg(static_cast<double>(_limits.connectTimeout.count()) / 1000.0));
                }
                continue;
            }
            // Being retained, this replaces the offline status an earlier will or goodbye may have
            // left on the topic.
            if (std::exchange(_sayOnline, false)) {
                publish(Kind::status, statusTopic(_settings.prefix), QByteArray(kOnline), true, {});
            }
            publishRetained();
            if (Steady::now() >= _nextTick) {
                // Counted from now and not from the missed time, so a stall is not followed by a
                // burst of ticks.
                _nextTick = Steady::now() + _settings.interval;
                tick();
            }
            // Called each turn so that counters held back by the 200 ms limit go over later even
            // when nothing new happens.
            report();
        }
        goodbye();
    }

    // Works in a fixed order: settings, recording, retained payloads, abandon. When settings and a
    // recording come together, the recording has the last word on _start and _eventFloor.
    void apply(Mail mail) {
        if (mail.settings && *mail.settings != _settings) {
            // Offline under the prefix it was online under, before anything changes.
            closeConnection(true);
            const PublisherSettings old = std::exchange(_settings, *mail.settings);
            _problem.clear();
            _lasting = false;
            // New settings are tried at once and at the first pace, whatever wait the old ones had
            // grown to.
            _retry = _limits.retryFirst;
            _nextAttempt = Steady::now();
            // The topics contain the prefix, so they are built anew; the acknowledged stretches
            // stay.
            for (auto& [id, series] : _series) {
                series.topic = seriesTopic(_settings.prefix, series.facts);
            }
            // What was recorded while the user had them off is not sent afterwards.
            if (!old.readings && _settings.readings) {
                // With readings off from 10:00 and on again at 10:30, _start becomes 10:30. A
                // recording that starts later than now keeps its own start.
                _start = std::max(_from, nowMicros());
            }
            if (!old.events && _settings.events) {
                _eventFloor = nowMicros();
                _eventsDone.clear();
            }
        }
        if (mail.recording) {
            // Series and event ids belong to one recording, so all that is keyed by them goes with
            // the old one.
            _recordingPath = mail.recording->first;
            _from = mail.recording->second;
            _start = _from;
            _reader = record::RecordingReader{};
            _series.clear();
            _eventFloor = 0;
            _eventsDone.clear();
            _eventsInFlight.clear();
            // An acknowledgement still to come for the old recording must not mark a stretch of a
            // new series with the same id. With its entry gone, acknowledged() ignores it.
            // Retained and status messages do not depend on the recording and stay.
            std::erase_if(_inFlight, [](const auto& entry) {
                return entry.second.kind == Kind::reading || entry.second.kind == Kind::event;
            });
        }
        for (auto& [suffix, payload] : mail.retained) {
            // The limit holds back new suffixes alone; a topic already known can still be updated
            // when the table is full.
            if (_retained.size() >= static_cast<std::size_t>(_limits.maxRetained) &&
                !_retained.contains(suffix)) {
                qCWarning(lcTelemetry) << "Too many board topics: not published" << suffix;
                continue;
            }
            _retained[suffix] = payload;
            _dirty.insert(suffix);
        }
        if (mail.abandon && _mosq != nullptr) {
            // The socket goes without a DISCONNECT packet, so the broker sees a lost client.
            const int fd = mosquitto_socket(_mosq);
            // The descriptor is negative while there is no socket. After the shutdown the next
            // mosquitto_loop() fails and lost() starts the usual retry.
            if (fd >= 0) {
                ::shutdown(fd, SHUT_RDWR);
            }
        }
    }

    // ---- the connection

    void startConnection() {
        // With no client name and a clean session the library makes up a name. The last argument
        // comes back as self in the callbacks.
        _mosq = mosquitto_new(nullptr, true, this);
        if (_mosq == nullptr) {
            fail(QStringLiteral("the MQTT client could not be made"));
            return;
        }
        mosquitto_int_option(_mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
        // Zero lifts the library's own limit on unacknowledged messages; canSend() sets the bound
        // instead.
        mosquitto_max_inflight_messages_set(_mosq, 0);
        mosquitto_connect_callback_set(_mosq, &PublisherWorker::onConnect);
        mosquitto_publish_callback_set(_mosq, &PublisherWorker::onPublish);
        mosquitto_log_callback_set(_mosq, &PublisherWorker::onLog);
        _lastLibraryError.clear();
        // The will has to be set before connecting. The broker publishes it, retained, when the
        // client vanishes without a DISCONNECT.
        const QByteArray status = statusTopic(_settings.prefix).toUtf8();
        mosquitto_will_set(_mosq, status.constData(), static_cast<int>(std::strlen(kOffline)),
                           kOffline, 1, true);
        // A user name without a password is sent as such, with null in place of an empty text.
        if (!_settings.user.isEmpty()) {
            mosquitto_username_pw_set(
                _mosq, _settings.user.toUtf8().constData(),
                _settings.password.isEmpty() ? nullptr : _settings.password.toUtf8().constData());
        }
        if (_settings.tls) {
            // Without a CA file the system's certificates are used. Either choice must be made
            // before the connection starts.
            const QByteArray ca = _settings.caFile.toLocal8Bit();
            const int rc = ca.isEmpty() ? mosquitto_int_option(_mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
                                        : mosquitto_tls_set(_mosq, ca.constData(), nullptr, nullptr,
                                                            nullptr, nullptr);
            if (rc != MOSQ_ERR_SUCCESS) {
                // Marked as lasting, because trying again does not mend a certificate file. fail()
                // has destroyed the client, so nothing may follow but the return.
                fail(QStringLiteral("the certificate file %1 cannot be used: %2")
                         .arg(_settings.caFile, QString::fromUtf8(mosquitto_strerror(rc))),
                     true);
                return;
            }
        }
        setState(LinkState::connecting);
        _connectStarted = Steady::now();
        // Returns before the broker has answered, so a pending connection is no error here;
        // onConnect() brings the answer during a later mosquitto_loop().
        const int rc = mosquitto_connect_async(_mosq, _settings.host.toUtf8().constData(),
                                               _settings.port, kKeepAliveSeconds);
        if (rc != MOSQ_ERR_SUCCESS && rc != MOSQ_ERR_CONN_PENDING) {
            lost(rc);
        }
    }

    static void onConnect(mosquitto*, void* self, int rc) {
        static_cast<PublisherWorker*>(self)->connected(rc);
    }
    static void onPublish(mosquitto*, void* self, int mid) {
        static_cast<PublisherWorker*>(self)->acknowledged(mid);
    }
    static void onLog(mosquitto*, void* self, int level, const char* text) {
        // The level is a set of bits. The text is kept for lost(), as the return code of a TLS
        // failure says little about its cause.
        if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) {
            static_cast<PublisherWorker*>(self)->_lastLibraryError =
                QString::fromUtf8(text).left(static_cast<qsizetype>(kMaxProblemLength));
        }
    }

    void connected(int rc) {
        if (rc != 0) {
            // Kept because the error the loop returns next does not tell why the broker refused.
            _connackRefusal = rc;
            return;  // the loop returns an error next and the connection is ended there
        }
        _connected = true;
        _problem.clear();
        _lasting = false;
        // The retry pace goes back to the first step after an accepted login, not as soon as the
        // host answers.
        _retry = _limits.retryFirst;
        qCInfo(lcTelemetry).noquote()
            << QStringLiteral("Connected to %1:%2").arg(_settings.host).arg(_settings.port);
        setState(LinkState::connected);
        // Sent from the loop, not from inside the library's callback, which holds its own locks.
        _sayOnline = true;
        // The broker may have changed or lost its retained messages, so all known payloads are
        // sent again.
        for (const auto& entry : _retained) {
            _dirty.insert(entry.first);
        }
        _nextTick = Steady::now();
    }

    // Picks the most telling cause: a refusal by the broker first, then the library's own TLS
    // message, then errno, then the text of the return code. The result reads like "broker:1883:
    // Connection refused".
    void lost(int rc) {
        QString why;
        if (_connackRefusal != 0) {
            why = connackText(_connackRefusal);
        } else if (rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE) {
            why = QStringLiteral(
                      "the secure connection failed (check the CA file and the host "
                      "name): %1")
                      .arg(_lastLibraryError.isEmpty() ? QString::fromUtf8(mosquitto_strerror(rc))
                                                       : _lastLibraryError);
        } else if (rc == MOSQ_ERR_ERRNO) {
            why = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            why = QString::fromUtf8(mosquitto_strerror(rc));
        }
        fail(QStringLiteral("%1:%2: %3").arg(_settings.host).arg(_settings.port).arg(why),
             rc == MOSQ_ERR_TLS || rc == MOSQ_ERR_TLS_HANDSHAKE);
    }

    void fail(const QString& why, bool lasting = false) {
        // Has to be read before closeConnection(), which sets the refusal back to 0. Codes 4 and 5
        // are the login refusals.
        const bool refused = _connackRefusal == 4 || _connackRefusal == 5;
        _lasting = lasting || refused;
        // Logged when the problem changes, so a broker that stays away does not fill the log with
        // the same line at each retry.
        if (why != _problem) {
            qCWarning(lcTelemetry).noquote() << "Telemetry:" << why;
        }
        _problem = why;
        closeConnection(false);
        setState(LinkState::failed);
        // A refused login is not retried at the pace of a lost connection: the user has to act.
        const milliseconds most = refused ? _limits.retryMost * 6 : _limits.retryMost;
        // Waits first and doubles afterwards: from 500 ms the waits are 500, 1000, 2000 ms and so
        // on, up to the limit.
        _nextAttempt = Steady::now() + _retry;
        _retry = std::min(most, _retry * 2);
        report();
    }

    // Brings the worker back to the unconnected state, whether or not a client exists. The
    // farewell is for endings by choice; after a lost link there is nobody to hear it. Without it
    // the broker publishes the will.
    void closeConnection(bool sayGoodbye) {
        if (_mosq != nullptr) {
            if (sayGoodbye && _connected) {
                sayOffline();
            }
            mosquitto_destroy(_mosq);
            _mosq = nullptr;
        }
        _connected = false;
        _sayOnline = false;
        _connackRefusal = 0;
        // What was not acknowledged is sent again on the next connection.
        _inFlight.clear();
        // publishEvents() would otherwise pass over these events as still under way.
        _eventsInFlight.clear();
    }

    // A proper DISCONNECT makes the broker discard the will, so the offline status has to be
    // published here first. The loop waits up to a second for its acknowledgement, and counts
    // those of other messages that arrive meanwhile.
    void sayOffline() {
        int mid = 0;
        const QByteArray topic = statusTopic(_settings.prefix).toUtf8();
        if (mosquitto_publish(_mosq, &mid, topic.constData(),
                              static_cast<int>(std::strlen(kOffline)), kOffline, 1,
                              true) == MOSQ_ERR_SUCCESS) {
            _inFlight[mid] = InFlight{Kind::status, 0, {}, 0, 0};
            const auto deadline = Steady::now() + milliseconds(1000);
            while (_inFlight.contains(mid) && Steady::now() < deadline &&
                   mosquitto_loop(_mosq, 20, 1) == MOSQ_ERR_SUCCESS) {
            }
        }
        mosquitto_disconnect(_mosq);
        // One more turn lets the DISCONNECT packet out before the client is destroyed.
        mosquitto_loop(_mosq, 20, 1);
    }

    void goodbye() {
        closeConnection(true);
        setState(LinkState::off);
        report();
    }

    // ---- publishing

    bool canSend() const {
        // With a limit of 20 and 20 messages unacknowledged, nothing more goes until one is
        // answered. Callers ask this themselves; publish() does not, so the status message goes
        // out in any case.
        return _connected && static_cast<int>(_inFlight.size()) < _limits.maxInFlight;
    }

    // Sends with QoS 1 and notes the message under the id the library gave it. Noting it
    // afterwards is early enough, because acknowledgements arrive in mosquitto_loop() on this same
    // thread. On failure nothing is noted, so a reading or event still counts as unsent.
    bool publish(Kind kind, const QString& topic, const QByteArray& payload, bool retain,
                 InFlight flight) {
        int mid = 0;
        const QByteArray name = topic.toUtf8();
        const int rc =
            mosquitto_publish(_mosq, &mid, name.constData(), static_cast<int>(payload.size()),
                              payload.constData(), 1, retain);
        if (rc != MOSQ_ERR_SUCCESS) {
            qCDebug(lcTelemetry) << "Not published" << topic << mosquitto_strerror(rc);
            return false;
        }
        flight.kind = kind;
        _inFlight[mid] = flight;
        return true;
    }

    // An id that is not in the table belongs to a recording since replaced and is not counted.
    void acknowledged(int mid) {
        const auto found = _inFlight.find(mid);
        if (found == _inFlight.end()) {
            return;
        }
        // Copied, as erasing the entry ends the life of what found points to.
        const InFlight flight = found->second;
        _inFlight.erase(found);
        ++_messagesAcknowledged;
        if (flight.kind == Kind::reading) {
            _readingsAcknowledged += flight.readings;
            if (const auto series = _series.find(flight.series); series != _series.end()) {
                markDone(series->second, flight.span);
            }
        } else if (flight.kind == Kind::event) {
            _eventsInFlight.erase(flight.event);
            // The time is kept with the id so that publishEvents() can drop the entry once the
            // floor has passed it.
            _eventsDone[flight.event] = flight.span.from;
        }
    }

    // Bounds the list by forgetting the shortest stretch after the first, whose readings are then
    // sent again: the price is a repeat, not a loss. With room for two, 0..100, 200..210 and
    // 300..400 lose 200..210. The limit must be at least 1, so that there is a second stretch to
    // pick.
    void markDone(Series& series, Span span) {
        addSpan(series.acked, span);
        while (series.acked.size() > static_cast<std::size_t>(_limits.maxStretches)) {
            const auto smallest =
                std::min_element(series.acked.begin() + 1, series.acked.end(),
                                 [](Span a, Span b) { return a.to - a.from < b.to - b.from; });
            series.acked.erase(smallest);
        }
    }

    void publishRetained() {
        if (!_settings.boards) {
            // Nothing is lost by this: switching boards on again changes the settings, hence
            // reconnects, and connected() marks all payloads for sending.
            _dirty.clear();
            return;
        }
        // What does not fit under the in-flight limit stays marked for the next turn.
        while (!_dirty.empty() && canSend()) {
            const QString suffix = *_dirty.begin();
            _dirty.erase(_dirty.begin());
            publish(Kind::retained, _settings.prefix + u'/' + suffix, _retained[suffix], true, {});
        }
    }

    // One round of reading from the recording: opens it if need be, takes up new series, refills
    // the backlog budget, then sends readings before events.
    void tick() {
        if (_recordingPath.isEmpty()) {
            return;
        }
        if (!_reader.isOpen()) {
            if (!_reader.open(_recordingPath)) {
                return;  // not written yet; tried again next time
            }
            _seriesRead = Steady::time_point{};
        }
        const auto now = Steady::now();
        // New series are looked for about once a second at most. Those already known are left
        // alone, as they hold their acknowledged stretches.
        if (now - _seriesRead > milliseconds(1000)) {
            _seriesRead = now;
            for (const record::RecordedSeries& recorded : _reader.series()) {
                if (!_series.contains(recorded.id)) {
                    Series series;
                    series.facts = seriesFacts(recorded.description);
                    series.topic = seriesTopic(_settings.prefix, series.facts);
                    _series.emplace(recorded.id, std::move(series));
                }
            }
        }
        const double seconds = std::chrono::duration<double>(now - _lastTick).count();
        _lastTick = now;
        // Refills by elapsed time and holds at most one second's worth. At 5000 readings a second,
        // 0.2 s adds 1000, and a pause of 10 s still leaves no more than 5000.
        _backlogBudget =
            std::min<double>(_limits.backlogReadingsPerSecond,
                             _backlogBudget + seconds * _limits.backlogReadingsPerSecond);
        if (_settings.readings) {
            publishReadings();
        }
        if (_settings.events) {
            publishEvents();
        }
    }

    // Works on a copy: stretches in flight must not be sent twice, but do not count as
    // acknowledged in case the connection ends first.
    std::vector<Span> covered(int id, const Series& series) const {
        std::vector<Span> spans = series.acked;
        for (const auto& [mid, flight] : _inFlight) {
            if (flight.kind == Kind::reading && flight.series == id) {
                addSpan(spans, flight.span);
            }
        }
        return spans;
    }

    // Sends readings of series from..to (both included) in one message, at most the limit;
    // returns how many readings went, or -1 when nothing was left to send there.
    std::int64_t sendStretch(int id, Series& series, Span want, bool backlog) {
        const auto read =
            _reader.read(id, record::fromMicros(want.from), record::fromMicros(want.to), 0);
        // Nothing is marked after a failed read, so the same stretch is tried again.
        if (!read) {
            return 0;
        }
        const std::vector<record::Sample>& points = read->points;
        const std::int64_t horizon = nowMicros() - kCommittedHorizonMicros;
        if (points.empty()) {
            // An empty live stretch is left open, because its readings may not be written yet.
            if (backlog && want.to <= horizon) {
                markDone(series, want);  // nothing was recorded there
            }
            return 0;
        }
        std::size_t count =
            std::min(points.size(), static_cast<std::size_t>(_limits.maxReadingsPerMessage));
        // Readings of the same microsecond stay in one message, so a stretch ends between times.
        while (count < points.size() && points[count].time == points[count - 1].time) {
            ++count;
        }
        // Starts where the request does, so the empty time before the first reading is covered
        // too. For 1000..9000 with readings at 2000 and 5000 the span is 1000..5000, and the
        // backlog goes on to 9000 once all readings fit and the time is past the horizon.
        // Otherwise it would come back for the empty rest.
        Span span{want.from, points[count - 1].time};
        if (count == points.size() && backlog && want.to <= horizon) {
            span.to = want.to;
        }
        InFlight flight;
        flight.series = id;
        flight.span = span;
        flight.readings = count;
        if (!publish(Kind::reading, series.topic,
                     readingsPayload(series.facts, std::span(points.data(), count)), false,
                     flight)) {
            return 0;
        }
        return static_cast<std::int64_t>(count);
    }

    void publishReadings() {
        const std::int64_t now = nowMicros();
        const std::int64_t liveStart =
            now - std::chrono::duration_cast<std::chrono::microseconds>(_limits.liveWindow).count();
        // Live first for every series, then the backlog with what the bounds leave.
        for (auto& [id, series] : _series) {
            if (!canSend()) {
                return;
            }
            const std::vector<Span> done = covered(id, series);
            // The last time already covered, or the one just before _start when nothing is. The
            // list is sorted, so its back is the newest stretch.
            const std::int64_t tail =
                done.empty() ? _start - 1 : std::max(done.back().to, _start - 1);
            // With a live window of 10 s and now at 100 s, a tail at 97 s continues right after
            // it. A tail at 40 s, as after a long outage, starts at 90 s and leaves the time
            // between to the backlog.
            const std::int64_t liveFrom = std::max(tail + 1, liveStart);
            // The start can lie ahead of now, for instance after the clock was set back; there is
            // nothing to send then.
            if (liveFrom <= now) {
                sendStretch(id, series, {liveFrom, now}, false);
            }
        }
        for (auto& [id, series] : _series) {
            if (!canSend() || _backlogBudget <= 0) {
                return;
            }
            const std::vector<Span> done = covered(id, series);
            // Older than the live window, so older than the committed horizon too: what a gap
            // there holds is all in the file.
            const std::int64_t end = liveStart - 1;
            // The first stretch from the start on that is neither acknowledged nor in flight.
            std::int64_t gapFrom = _start;
            std::optional<Span> gap;
            // From start 0 with 0..40 and 60..80 done, the first stretch moves gapFrom to 41 and
            // the second begins beyond it, so the gap is 41..59.
            for (const Span& span : done) {
                // Lies wholly before the start, as can happen when readings were switched off and
                // on again.
                if (span.to < gapFrom) {
                    continue;
                }
                if (span.from > gapFrom) {
                    gap = Span{gapFrom, std::min(span.from - 1, end)};
                    break;
                }
                gapFrom = span.to + 1;
            }
            // No hole between the stretches, so what remains runs from the last one to the live
            // window.
            if (!gap && gapFrom <= end) {
                gap = Span{gapFrom, end};
            }
            // The gap is empty when all before the live window is covered, since its end was cut
            // to that window.
            if (gap && gap->from <= gap->to) {
                // At most a few seconds' readings of a stretch are read at once.
                gap->to = std::min(gap->to, gap->from + 10 * kMicrosPerSecond);
                // Charged after sending, so one message may take the budget below zero; the
                // backlog then rests until the refill has made up for it. A stretch without
                // readings costs nothing.
                _backlogBudget -= static_cast<double>(sendStretch(id, series, *gap, true));
            }
        }
    }

    void publishEvents() {
        static const QStringList alarmKinds{QLatin1String(record::event::kAlarm),
                                            QLatin1String(record::event::kAcknowledged)};
        static const QStringList kinds =
            alarmKinds + QStringList{QLatin1String(record::event::kProtocolRun),
                                     QLatin1String(record::event::kProtocolStep)};
        // Reads a day past now, so events stamped ahead of the present clock are found too.
        const auto events = _reader.events(record::fromMicros(std::max(_from, _eventFloor)),
                                           record::fromMicros(nowMicros()) + std::chrono::hours(24),
                                           kinds, kEventsPerRead);
        if (!events) {
            return;
        }
        // Events are read again from the oldest one not yet acknowledged.
        std::optional<std::int64_t> floor;
        // True while the events so far are all acknowledged, so the floor rises over an unbroken
        // run from the oldest. With done, done, in flight, done, it stops at the second; the
        // fourth is skipped by its id instead.
        bool allDone = true;
        for (const record::RecordedEvent& event : *events) {
            const std::int64_t time = record::toMicros(event.time);
            if (_eventsDone.contains(event.id)) {
                if (allDone) {
                    floor = time;
                }
                continue;
            }
            allDone = false;
            if (_eventsInFlight.contains(event.id)) {
                continue;
            }
            if (!canSend()) {
                break;
            }
            const QString topic = alarmKinds.contains(event.kind) ? alarmsTopic(_settings.prefix)
                                                                  : protocolTopic(_settings.prefix);
            InFlight flight;
            flight.event = event.id;
            // acknowledged() takes the event's time from here.
            flight.span = {time, time};
            if (publish(
                    Kind::event, topic,
                    eventPayload(event.id, time, event.kind, event.board, event.source, event.text),
                    false, flight)) {
                _eventsInFlight.insert(event.id);
            }
        }
        if (floor) {
            // The floor is the time of the last event in that run and is read again, so others
            // with the same time are not missed. Entries at the floor therefore stay, and earlier
            // ones can go.
            _eventFloor = *floor;
            std::erase_if(_eventsDone, [&](const auto& entry) { return entry.second < *floor; });
        }
    }

    // ---- telling the GUI thread

    void setState(LinkState state) {
        _state = state;
        report();
    }

    // Passes the status on when it differs from the last one sent. A change of state or problem
    // goes at once; otherwise a report within 200 ms is skipped, and as _reported is left as it
    // was, a later call catches up.
    void report() {
        PublisherStatus status;
        status.state = _state;
        status.problem = _problem;
        status.lasting = _lasting;
        status.messagesAcknowledged = _messagesAcknowledged;
        status.readingsAcknowledged = _readingsAcknowledged;
        status.inFlight = static_cast<int>(_inFlight.size());
        // Counters move with every message; they go over at most a few times a second.
        const auto now = Steady::now();
        const bool onlyCounters =
            status.state == _reported.state && status.problem == _reported.problem;
        if (status == _reported || (onlyCounters && now - _reportedAt < milliseconds(200))) {
            return;
        }
        _reported = status;
        _reportedAt = now;
        Publisher* owner = &_owner;
        // The status is copied into the call, which runs on the owner's thread, so no lock is
        // needed for it.
        postToThreadOf(owner, [owner, status] { owner->takeStatus(status); });
    }

    Publisher& _owner;
    const PublisherLimits _limits;
    std::thread _thread;
    // Guards _mail alone; the members after it belong to the worker's thread.
    std::mutex _mutex;
    std::condition_variable _wake;
    Mail _mail;

    PublisherSettings _settings;
    mosquitto* _mosq = nullptr;
    bool _connected = false;
    bool _sayOnline = false;
    // 0 means that the broker has not refused the present connection.
    int _connackRefusal = 0;
    QString _lastLibraryError;
    QString _problem;
    bool _lasting = false;
    LinkState _state = LinkState::off;
    Steady::time_point _connectStarted;
    Steady::time_point _nextAttempt;
    Steady::time_point _nextTick;
    Steady::time_point _lastTick = Steady::now();
    Steady::time_point _seriesRead;
    // The wait before the next attempt, doubled by each failure.
    milliseconds _retry{500};
    // In readings; may be negative.
    double _backlogBudget = 0;

    QString _recordingPath;
    std::int64_t _from = 0;
    // Readings from this time on are published: _from, or later when they were switched off.
    std::int64_t _start = 0;
    record::RecordingReader _reader;
    std::map<int, Series> _series;
    // Keyed by the library's message id, which has a meaning only for the present client.
    std::unordered_map<int, InFlight> _inFlight;
    // The latest payload per topic suffix, kept through lost connections so that it can be sent
    // again.
    std::map<QString, QByteArray> _retained;
    std::set<QString> _dirty;

    std::int64_t _eventFloor = 0;
    std::set<std::int64_t> _eventsInFlight;
    // Acknowledged events from the floor on, with their times.
    std::map<std::int64_t, std::int64_t> _eventsDone;

    std::uint64_t _messagesAcknowledged = 0;
    std::uint64_t _readingsAcknowledged = 0;
    PublisherStatus _reported;
    Steady::time_point _reportedAt;
};

Publisher::Publisher(PublisherLimits limits, QObject* parent)
    : QObject(parent), _worker(std::make_unique<PublisherWorker>(*this, limits)) {}

Publisher::~Publisher() {
    // The worker is ended first, while the publisher it posts to is still whole.
    _worker.reset();
}

void Publisher::configure(const PublisherSettings& settings) {
    // The GUI thread's own copy; the worker keeps another, so neither reads the other's.
    _settings = settings;
    _worker->configure(settings);
}

void Publisher::setRecording(const QString& path, TimePoint from) {
    _worker->setRecording(path, from);
}

void Publisher::setRetained(const QString& suffix, const QByteArray& payload) {
    _worker->setRetained(suffix, payload);
}

void Publisher::abandonConnection() {
    _worker->abandon();
}

// Runs on the publisher's thread through the posted call. An unchanged status gives no signal.
void Publisher::takeStatus(const PublisherStatus& status) {
    if (status == _status) {
        return;
    }
    _status = status;
    emit statusChanged();
}

}  // namespace pravik::telemetry
