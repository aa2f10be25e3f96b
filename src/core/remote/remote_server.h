#pragma once

#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <map>
#include <memory>

#include "platform/clock.h"
#include "record/recorder.h"
#include "remote/remote_token.h"

class QWebSocket;
class QWebSocketServer;

namespace pravik {
class DeviceModel;
class SessionService;
namespace alarm {
class AlarmService;
}
namespace protocol {
class ProtocolRunner;
}
}  // namespace pravik

namespace pravik::remote {

class ClientSession;

// The local programming interface: JSON-RPC 2.0 over WebSocket (docs/remote-api.md). Other
// programs on this machine drive the registry's boards through it as the window does, so the
// window shows every change they make. Off until listen(); on the GUI thread.
//
// Guards, because a port on the loopback is open to every program and every web page in the
// browser: a client proves the token before anything else (a few failures, or 10 s without it,
// close it); a handshake
// carrying an Origin (browsers always send one) is refused unless that origin is allowed; a
// message above 1 MiB, a ninth client and malformed JSON are refused with an error and logged.
// A client that floods requests is slowed, not the window: each has a budget of requests per
// second, and what exceeds it waits in a bounded queue worked off a few at a time on later turns
// of the event loop.
class RemoteServer : public QObject {
    Q_OBJECT
  public:
    // Authenticated clients at once.
    static constexpr int kMaxClients = 8;
    // Connections that have not proved the token yet, from one peer (on this computer: one user,
    // told by the socket's owner; else one address) and in all. They are kept apart from the
    // authenticated clients, so another user's sockets opened in a loop cannot keep the owner out.
    static constexpr int kMaxPendingPerPeer = 4;
    static constexpr int kMaxPending = 32;
    // Refused requests before authentication that close the connection.
    static constexpr int kMaxFailures = 3;
    // A client that has not proved the token by then is closed, so idle connections cannot hold
    // every place.
    static constexpr Millis kAuthenticationTime{10000};
    static constexpr double kRequestsPerSecond = 1000;
    static constexpr double kBurst = 100;
    static constexpr std::size_t kMaxQueued = 256;
    static constexpr int kBatch = 16;
    // Larger messages are cut off by the socket itself, which closes the connection; between
    // this and kMaxMessageBytes they are answered with an error.
    static constexpr qint64 kSocketMessageLimit = qint64{4} << 20;
    // What may wait to be sent to one client. A client that stops reading (and keeps asking, or
    // stays subscribed) would otherwise make the program hold everything it is owed: it is cut
    // off instead, and what waited for it goes with it.
    static constexpr qint64 kMaxUnsentBytes = qint64{4} << 20;

    // runner: the protocol runner the protocol methods use; null makes them say protocols are
    // unavailable. Both must outlive the server.
    explicit RemoteServer(DeviceModel& model, protocol::ProtocolRunner* runner = nullptr,
                          QObject* parent = nullptr);
    ~RemoteServer() override;

    // Loads (or makes) the token and starts listening; port 0 picks a free one. False, with
    // why, when either fails.
    bool listen(const QHostAddress& address = QHostAddress(QHostAddress::LocalHost),
                quint16 port = 0, QString* error = nullptr);
    void close();
    [[nodiscard]] bool isListening() const;
    [[nodiscard]] quint16 port() const;

    [[nodiscard]] const RemoteToken& token() const { return _token; }
    // A new token; clients already in keep their connection.
    bool renewToken(QString* error);
    // Loads (or makes) the token without listening, so it can be shown before the first start.
    bool loadToken(QString* error) { return _token.load(error); }

    // The limits and alarms the limit methods act on, the window's own; null (the default) makes
    // them say limits are unavailable.
    void setAlarmService(alarm::AlarmService* alarms);
    // What saves and loads sessions for the session methods; null (the default) makes them say
    // sessions are unavailable.
    void setSessionService(SessionService* sessions);
    // The recording the history and events methods read; null (the default) makes them say the
    // recording is unavailable.
    void setRecorder(record::Recorder* recorder);

    // Web origins ("http://localhost:8888") whose pages may connect; none by default.
    void setAllowedOrigins(const QStringList& origins) { _allowedOrigins = origins; }

    [[nodiscard]] int clientCount() const { return static_cast<int>(_clients.size()); }
    void disconnectAll();

  signals:
    void clientsChanged(int count);
    // A client's session load has ended after it began to change the set-up (limits, boards):
    // the window shows the restored set-up afresh.
    void sessionLoaded();

  private:
    struct Client {
        QWebSocket* socket = nullptr;
        ClientSession* session = nullptr;
        int failures = 0;
        std::deque<QByteArray> queue;
        double budget = kBurst;
        SteadyTime refilled{};
        Clock::CallId drain = 0;
        bool closing = false;
        // Who connected: "uid 1000" for a socket of this computer, else "address …".
        QString peer;
    };

    [[nodiscard]] int authenticatedCount() const;
    [[nodiscard]] int pendingCount(const QString& peer) const;
    void refuseConnection(QWebSocket* socket, const QString& peer, int code, const QString& why);
    // A warning about a peer, at most kWarningsPerWindow of them in each kWarningWindow.
    void warnAbout(const QString& peer, const QString& text);
    static constexpr int kWarningsPerWindow = 5;
    static constexpr Millis kWarningWindow{10000};
    struct Warnings {
        SteadyTime since{};
        int shown = 0;
        int left = 0;
    };
    QHash<QString, Warnings> _warnings;

    void onNewConnection();
    void onMessage(QWebSocket* socket, const QByteArray& message);
    void onDisconnected(QWebSocket* socket);
    void scheduleDrain(Client& client);
    void drain(QWebSocket* socket);
    void handle(Client& client, const QByteArray& message);
    void refuseBeforeAuthentication(Client& client);
    void closeClient(Client& client);
    // Sends one message to a client, or cuts the client off when it would leave more than
    // kMaxUnsentBytes waiting.
    void sendTo(QWebSocket* socket, const QByteArray& message);

    DeviceModel& _model;
    protocol::ProtocolRunner* _runner;
    QPointer<alarm::AlarmService> _alarms;
    QPointer<SessionService> _sessions;
    QPointer<record::Recorder> _recorder;
    RemoteToken _token;
    QStringList _allowedOrigins;
    std::unique_ptr<QWebSocketServer> _server;
    std::map<QWebSocket*, Client> _clients;
};

}  // namespace pravik::remote
