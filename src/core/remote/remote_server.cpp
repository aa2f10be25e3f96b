/*
 * Accepts WebSocket connections, makes each prove the token, and passes its requests to the method
 * handlers at a bounded rate. A message goes from onMessage into the client's queue; drain takes
 * it out on a later turn of the event loop and handle reads and dispatches it, while the session
 * sends answers back through sendTo. The state they share is _clients, keyed by socket: callbacks
 * that run later look the socket up again, as its entry may be gone. A client dropped on its own
 * is first marked closing, which the counts and onMessage respect, and leaves the map when its
 * socket reports disconnected.
 */
#include "remote/remote_server.h"

#include <QFile>
#include <QWebSocket>
#include <QWebSocketCorsAuthenticator>
#include <QWebSocketServer>

#include <algorithm>
#include <cmath>

#include "alarm/alarm_service.h"
#include "model/device_model.h"
#include "remote/remote_methods.h"
#include "remote/request_reader.h"
#include "session/session_service.h"

namespace pravik::remote {

RemoteServer::RemoteServer(DeviceModel& model, protocol::ProtocolRunner* runner, QObject* parent)
    : QObject(parent), _model(model), _runner(runner) {}

RemoteServer::~RemoteServer() {
    // Must run while the members still exist: the sockets are children of this object, so ~QObject
    // would otherwise delete them after _clients is gone.
    close();
}

void RemoteServer::setAlarmService(alarm::AlarmService* alarms) {
    _alarms = alarms;
}

void RemoteServer::setSessionService(SessionService* sessions) {
    _sessions = sessions;
}

void RemoteServer::setRecorder(record::Recorder* recorder) {
    _recorder = recorder;
}

// Calling this again replaces the listening server and drops its clients. A token failure returns
// before close(), so a server already listening carries on; a failure to bind comes after it and
// leaves nothing listening.
bool RemoteServer::listen(const QHostAddress& address, quint16 port, QString* error) {
    QString why;
    // A token already in memory is kept. load() writes its reason through the pointer without a
    // null check, so it gets the local string, and the caller's error may be null.
    if (_token.value().isEmpty() && !_token.load(&why)) {
        qCWarning(lcRemote) << "The remote interface has no token:" << why;
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    close();
    _server = std::make_unique<QWebSocketServer>(QStringLiteral("Corvane Pravik"),
                                                 QWebSocketServer::NonSecureMode);
    // Qt reads the verdict as soon as the signal returns, so this has to stay a direct connection;
    // a queued one would answer too late.
    connect(_server.get(), &QWebSocketServer::originAuthenticationRequired, this,
            [this](QWebSocketCorsAuthenticator* authenticator) {
                const QString origin = authenticator->origin();
                const bool allowed = origin.isEmpty() || _allowedOrigins.contains(origin);
                if (!allowed) {
                    qCWarning(lcRemote).noquote()
                        << "Refused a remote connection from the web origin" << origin;
                }
                authenticator->setAllowed(allowed);
            });
    connect(_server.get(), &QWebSocketServer::newConnection, this, &RemoteServer::onNewConnection);
    if (!_server->listen(address, port)) {
        // Taken before reset() below destroys the server that holds it.
        why = _server->errorString();
        qCWarning(lcRemote).noquote()
            << "The remote interface cannot listen on" << address.toString() << port << ":" << why;
        _server.reset();
        if (error != nullptr) {
            *error = why;
        }
        return false;
    }
    // Asks the server for the port instead of logging the argument, which may be 0 for "pick one".
    qCInfo(lcRemote).noquote() << "Remote interface listening on" << address.toString() << "port"
                               << _server->serverPort();
    return true;
}

// May be called at any time, also twice or before listen(): without clients or a server it does
// nothing.
void RemoteServer::close() {
    disconnectAll();
    if (_server) {
        _server->close();
        _server.reset();
    }
}

bool RemoteServer::isListening() const {
    return _server && _server->isListening();
}

quint16 RemoteServer::port() const {
    return _server ? _server->serverPort() : 0;
}

bool RemoteServer::renewToken(QString* error) {
    return _token.renew(error);
}

void RemoteServer::disconnectAll() {
    if (_clients.empty()) {
        return;
    }
    // The map is emptied before any socket is closed, so whatever runs meanwhile finds no clients.
    // Cutting the signals to this object keeps onDisconnected from running for each socket, and
    // clientsChanged is emitted once, with 0. The sockets are deleted later because this may be
    // called from a handler of one of them.
    std::map<QWebSocket*, Client> clients;
    clients.swap(_clients);
    for (auto& [socket, client] : clients) {
        socket->disconnect(this);
        socket->close();
        socket->deleteLater();
    }
    emit clientsChanged(0);
}

namespace {

// The user whose socket connected to this server's port from peerPort on this computer: the
// kernel's socket tables say who owns each end. Empty when it cannot be told.
QString localSocketOwner(quint16 peerPort, quint16 serverPort) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        file.readLine();  // the heading
        // Bounded: a busy machine's table is long, but the lines are short.
        for (int lines = 0; lines < 100000 && !file.atEnd(); ++lines) {
            const QList<QByteArray> fields = file.readLine().simplified().split(' ');
            if (fields.size() < 8) {
                continue;
            }
            // An endpoint is an address and a port in hexadecimal, such as "0100007F:1F90", which
            // gives port 8080. Searching for the last colon serves both tables. Text that does not
            // parse gives 0, which is no connected socket's port.
            const auto portOf = [](const QByteArray& endpoint) {
                bool ok = false;
                const uint port = endpoint.mid(endpoint.lastIndexOf(':') + 1).toUInt(&ok, 16);
                return ok ? port : 0U;
            };
            // Both ends of a loopback connection are in the tables. The client's row has its own
            // port as local and the server's as remote; the row with the two swapped is the
            // server's end and would name the wrong user.
            if (portOf(fields[1]) == peerPort && portOf(fields[2]) == serverPort) {
                return QStringLiteral("uid ") + QString::fromLatin1(fields[7]);
            }
        }
    }
    return {};
}

// This text is the key for the pending limit and for the warnings. It leaves out the peer's port,
// which differs for each connection, so that all connections of one user or address count
// together.
QString peerOf(const QWebSocket& socket, quint16 serverPort) {
    const QHostAddress address = socket.peerAddress();
    if (address.isLoopback()) {
        if (QString owner = localSocketOwner(socket.peerPort(), serverPort); !owner.isEmpty()) {
            return owner;
        }
    }
    return QStringLiteral("address ") + address.toString();
}

}  // namespace

void RemoteServer::onNewConnection() {
    // Takes all waiting connections, as several may have come in by now. _server is tested on each
    // turn because a receiver of clientsChanged may close the server.
    while (_server && _server->hasPendingConnections()) {
        QWebSocket* socket = _server->nextPendingConnection();
        // The socket arrives as a child of the server object; taking it over keeps it from being
        // deleted together with _server.
        socket->setParent(this);
        const QString peer = peerOf(*socket, _server->serverPort());
        // Counted before this socket is entered: with a limit of 4, a peer's fourth waiting
        // connection gets in and its fifth is refused.
        if (pendingCount(peer) >= kMaxPendingPerPeer || pendingCount({}) >= kMaxPending) {
            refuseConnection(socket, peer, code::tooManyClients,
                             QStringLiteral("too many connections wait to authenticate"));
            continue;
        }
        socket->setMaxAllowedIncomingMessageSize(static_cast<quint64>(kSocketMessageLimit));
        Client& client = _clients[socket];
        client.socket = socket;
        client.peer = peer;
        client.refilled = Clock::instance().steadyNow();
        // Becomes null when the socket is destroyed, so an answer that comes late is dropped
        // instead of going through a dead pointer.
        QPointer<QWebSocket> guard(socket);
        client.session = new ClientSession(
            _model,
            [this, guard](const QByteArray& message) {
                if (guard) {
                    sendTo(guard, message);
                }
            },
            socket);
        // The raw socket is only a key here, and nothing is read through it. The error is sent
        // before the close, so the client can learn the reason; 10000 ms is reported as 10 s.
        Clock::instance().callAfter(kAuthenticationTime, client.session, [this, socket] {
            const auto it = _clients.find(socket);
            if (it == _clients.end() || it->second.session->authenticated || it->second.closing) {
                return;
            }
            warnAbout(it->second.peer,
                      QStringLiteral("Closed a remote client that did not authenticate in time"));
            it->second.session->send(errorMessage(nullptr, code::notAuthenticated,
                                                  QStringLiteral("no \"authenticate\" within %1 s")
                                                      .arg(kAuthenticationTime.count() / 1000)));
            closeClient(it->second);
        });
        // Text and binary messages take the same path as UTF-8 bytes, so the size limits count
        // bytes, not characters.
        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& text) { onMessage(socket, text.toUtf8()); });
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray& bytes) { onMessage(socket, bytes); });
        connect(socket, &QWebSocket::disconnected, this,
                [this, socket] { onDisconnected(socket); });
        // The count includes connections that have yet to authenticate.
        emit clientsChanged(clientCount());
    }
}

// The socket was never entered in _clients and has no session, so the error is written to it
// directly, and flushed before the close. None of its messages are connected to a handler.
void RemoteServer::refuseConnection(QWebSocket* socket, const QString& peer, int code,
                                    const QString& why) {
    warnAbout(peer, QStringLiteral("Refused a remote client: ") + why);
    socket->sendTextMessage(QString::fromUtf8(errorMessage(nullptr, code, why)));
    socket->flush();
    socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
    socket->deleteLater();
}

// No timer ends a window; the peer's next warning does. If 12 warnings come within 10 s, 5 are
// logged and 7 counted, and the first one after the window logs "7 more" before itself.
void RemoteServer::warnAbout(const QString& peer, const QString& text) {
    // A client in a loop (reconnecting, sending junk) would otherwise write the terminal and the
    // journal full: a few warnings per peer in each window, then a count of what was left out.
    const SteadyTime now = Clock::instance().steadyNow();
    if (_warnings.size() > 256) {
        // Entries with a count still to report are kept even when old, or that count would be
        // lost.
        _warnings.removeIf([&](const auto& entry) {
            return now - entry.value().since >= kWarningWindow && entry.value().left == 0;
        });
    }
    Warnings& warnings = _warnings[peer];
    if (now - warnings.since >= kWarningWindow) {
        if (warnings.left > 0) {
            qCWarning(lcRemote).noquote()
                << QStringLiteral("%1 more warnings about %2 were not shown")
                       .arg(warnings.left)
                       .arg(peer);
        }
        warnings = Warnings{now, 0, 0};
    }
    if (warnings.shown < kWarningsPerWindow) {
        ++warnings.shown;
        qCWarning(lcRemote).noquote() << text << QStringLiteral("(%1)").arg(peer);
        return;
    }
    ++warnings.left;
}

// A client that is closing no longer holds a place, although its entry is still in the map.
int RemoteServer::authenticatedCount() const {
    return static_cast<int>(std::count_if(_clients.begin(), _clients.end(), [](const auto& entry) {
        return entry.second.session->authenticated && !entry.second.closing;
    }));
}

// An empty peer matches every connection, which gives the total.
int RemoteServer::pendingCount(const QString& peer) const {
    return static_cast<int>(std::count_if(_clients.begin(), _clients.end(), [&](const auto& entry) {
        const Client& client = entry.second;
        return !client.session->authenticated && !client.closing &&
               (peer.isEmpty() || client.peer == peer);
    }));
}

void RemoteServer::onDisconnected(QWebSocket* socket) {
    const auto it = _clients.find(socket);
    if (it == _clients.end()) {
        return;
    }
    // The session's pending calls and subscriptions die with the socket, its parent.
    _clients.erase(it);
    // Deleted later, as the socket is still emitting the signal that led here.
    socket->deleteLater();
    emit clientsChanged(clientCount());
}

// Only checks and queues; the request runs from drain, so a burst of messages does not run a burst
// of handlers.
void RemoteServer::onMessage(QWebSocket* socket, const QByteArray& message) {
    const auto it = _clients.find(socket);
    if (it == _clients.end() || it->second.closing) {
        return;
    }
    Client& client = it->second;
    if (message.size() > kMaxMessageBytes) {
        warnAbout(client.peer,
                  QStringLiteral("Refused a remote message of %1 bytes").arg(message.size()));
        // The message has not been parsed, so the request's id is unknown and the error carries a
        // null one.
        client.session->send(errorMessage(
            nullptr, code::invalidRequest,
            QStringLiteral("the message of %1 bytes is larger than the %2 bytes a request may "
                           "have")
                .arg(message.size())
                .arg(kMaxMessageBytes)));
        // An authenticated client only gets the error and stays connected; before that, each
        // refusal counts towards the cut-off.
        if (!client.session->authenticated) {
            refuseBeforeAuthentication(client);
        }
        return;
    }
    if (client.queue.size() >= kMaxQueued) {
        // With 256 waiting, the next message is answered and dropped, not queued. The client stays
        // connected.
        client.session->send(
            errorMessage(nullptr, code::busy,
                         QStringLiteral("%1 requests are waiting already; wait for their answers")
                             .arg(kMaxQueued)));
        return;
    }
    client.queue.push_back(message);
    scheduleDrain(client);
}

void RemoteServer::scheduleDrain(Client& client) {
    // client.drain is not 0 while a call is pending, so at most one is under way for each client.
    if (client.drain != 0 || client.queue.empty()) {
        return;
    }
    // The wait until the budget is back to one request: at 0.25 it lacks 0.75, which takes 0.75 ms
    // at 1000 a second, rounded up to 1 ms. Rounded down it would be 0, and drain could run again
    // with nothing to spend.
    const Millis delay = client.budget >= 1
                             ? Millis{0}
                             : Millis{static_cast<std::int64_t>(
                                   std::ceil((1 - client.budget) * 1000.0 / kRequestsPerSecond))};
    QWebSocket* socket = client.socket;
    client.drain =
        Clock::instance().callAfter(delay, client.session, [this, socket] { drain(socket); });
}

void RemoteServer::drain(QWebSocket* socket) {
    const auto it = _clients.find(socket);
    if (it == _clients.end()) {
        return;
    }
    Client& client = it->second;
    // Cleared first, or scheduleDrain would take this call for one still pending and the queue
    // would stall.
    client.drain = 0;
    const SteadyTime now = Clock::instance().steadyNow();
    const double elapsed = std::chrono::duration<double>(now - client.refilled).count();
    // Refills for the time passed: 40 ms add 40 requests, while a pause of 2 s would add 2000 and
    // is capped at kBurst, 100.
    client.budget = std::min(kBurst, client.budget + elapsed * kRequestsPerSecond);
    client.refilled = now;
    // Stops after 16 requests even with budget left, so other events get their turn: 40 queued
    // requests on a full budget are handled as 16, 16 and 8.
    for (int n = 0; n < kBatch && client.budget >= 1 && !client.queue.empty(); ++n) {
        // Moved out before handling, because handle may clear the queue.
        const QByteArray message = std::move(client.queue.front());
        client.queue.pop_front();
        client.budget -= 1;
        // The entry that client refers to may be erased in here, so the map must be asked before
        // client is read again.
        handle(client, message);
        // The request may have closed this client (too many failures, a disconnect).
        if (_clients.find(socket) == _clients.end() || client.closing) {
            return;
        }
    }
    scheduleDrain(client);
}

// The order of the checks matters: the authentication gate comes before the method lookup, so
// until a client is in, any method but "authenticate" gets the same answer, whether it exists or
// not.
void RemoteServer::handle(Client& client, const QByteArray& message) {
    ReadRequest read = readRequest(message);
    if (!read.request) {
        warnAbout(client.peer, QStringLiteral("Refused a remote message: ") + read.error->message);
        client.session->send(errorMessage(read.error->id, read.error->code, read.error->message));
        if (!client.session->authenticated) {
            refuseBeforeAuthentication(client);
        }
        return;
    }
    const Request& request = *read.request;
    const bool authenticating = request.method == QLatin1String("authenticate");
    if (!client.session->authenticated && !authenticating) {
        client.session->send(errorMessage(request.id, code::notAuthenticated,
                                          QStringLiteral("call \"authenticate\" first")));
        refuseBeforeAuthentication(client);
        return;
    }
    const Handler handler = findMethod(request.method);
    const Reply reply(client.session, request.id, request.notification);
    // Only a client that proved the token takes one of the places.
    if (authenticating && !client.session->authenticated && authenticatedCount() >= kMaxClients) {
        // The token has not been looked at yet: with eight clients in, a ninth is turned away
        // whether its token is right or wrong.
        reply.error(code::tooManyClients,
                    QStringLiteral("the server takes at most %1 clients").arg(kMaxClients));
        warnAbout(client.peer,
                  QStringLiteral("Refused a remote client: already %1 clients").arg(kMaxClients));
        closeClient(client);
        return;
    }
    if (handler == nullptr) {
        // The name is cut to 64 characters, so a long one is not echoed in full.
        reply.error(code::methodNotFound,
                    QStringLiteral("no method \"%1\"").arg(request.method.left(64)));
        return;
    }
    // The services are held by QPointer, so one that has been destroyed reaches the handler as
    // null. The callback guards the server in the same way, since a session load may end after the
    // server is gone.
    MethodContext context{_model,
                          _runner,
                          *client.session,
                          _token,
                          _alarms.data(),
                          _sessions.data(),
                          _recorder.data(),
                          [self = QPointer<RemoteServer>(this)] {
                              if (self) {
                                  emit self->sessionLoaded();
                              }
                          }};
    callMethod(handler, context, request.params, reply);
    // Success is read from the session's flag, so "authenticate" has to set it before callMethod
    // returns; otherwise the attempt counts as a failure.
    if (authenticating && !client.session->authenticated) {
        warnAbout(client.peer, QStringLiteral("A remote client gave a wrong token"));
        refuseBeforeAuthentication(client);
    }
}

// Counts before comparing, so with kMaxFailures at 3 the third refusal closes the connection.
// Callers send their error first, since closing comes after it.
void RemoteServer::refuseBeforeAuthentication(Client& client) {
    if (++client.failures < kMaxFailures || client.closing) {
        return;
    }
    warnAbout(client.peer, QStringLiteral("Closed a remote client after %1 refused requests before "
                                          "authentication")
                               .arg(kMaxFailures));
    closeClient(client);
}

void RemoteServer::sendTo(QWebSocket* socket, const QByteArray& message) {
    const auto it = _clients.find(socket);
    if (it == _clients.end()) {
        return;
    }
    Client& client = it->second;
    // The new message counts too: 3 MiB waiting and 1 MiB more just fit, and one byte beyond that
    // cuts the client off.
    if (socket->bytesToWrite() + message.size() <= kMaxUnsentBytes) {
        socket->sendTextMessage(QString::fromUtf8(message));
        return;
    }
    // Already being dropped, so it is neither logged nor aborted a second time.
    if (client.closing) {
        return;
    }
    warnAbout(client.peer, QStringLiteral("Cut off a remote client that does not read what it "
                                          "is sent: %1 bytes were waiting for it")
                               .arg(socket->bytesToWrite()));
    client.closing = true;
    client.queue.clear();
    // A closing handshake would wait behind what the client does not read, so the connection is
    // dropped, and its buffers with it; on the next turn of the event loop, as the caller may
    // still hold this client.
    QMetaObject::invokeMethod(socket, &QWebSocket::abort, Qt::QueuedConnection);
}

// The flag and the queue are dealt with before close(), as the socket may report disconnected at
// once and onDisconnected then erases the client. Callers must not touch the client afterwards
// without looking it up.
void RemoteServer::closeClient(Client& client) {
    client.closing = true;
    client.queue.clear();
    client.socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
}

}  // namespace pravik::remote
