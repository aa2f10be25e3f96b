#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>

#include "board/board.h"
#include "platform/clock.h"
#include "remote/request_reader.h"
#include "store/reading_store.h"

// Refused clients and messages, and failures of the remote interface.
Q_DECLARE_LOGGING_CATEGORY(lcRemote)

namespace pravik {
class DeviceModel;
class SessionService;
namespace alarm {
class AlarmService;
}
namespace record {
class Recorder;
}
namespace protocol {
class ProtocolRunner;
}
}  // namespace pravik

// The remote interface's methods, one table of name and handler, and what one client holds
// between its requests. Handlers act on the registry's boards through their facets, like the
// window, so the window shows every change a client makes.
namespace pravik::remote {

class RemoteToken;

// One client's state: whether it proved the token, and its reading subscriptions, each sent as
// one notification per flush with every reading since the last, at most maxRate flushes a second.
class ClientSession : public QObject {
    Q_OBJECT
  public:
    using Send = std::function<void(const QByteArray&)>;
    // Readings a subscription keeps between two flushes; older ones are dropped and counted.
    static constexpr std::size_t kMaxPendingReadings = 100000;
    static constexpr int kMaxSubscriptions = 64;

    ClientSession(DeviceModel& model, Send send, QObject* parent = nullptr);
    ~ClientSession() override;

    bool authenticated = false;

    void send(const QByteArray& message) const { _send(message); }
    // The subscription's number; -1 when the client has too many.
    int subscribe(Board& board, const SeriesKey& series, double maxRate);
    bool unsubscribe(int id);

  private:
    struct Subscription {
        QPointer<Board> board;
        QString port;
        // A board that went and comes back (with its ID, on any port) carries it on.
        std::optional<QString> boardId;
        SeriesKey series;
        Millis interval{0};
        std::deque<TimeSeriesReading> pending;
        std::size_t dropped = 0;
        SteadyTime lastFlush{};
        Clock::CallId call = 0;
    };
    void onReadings(const QString& port, const SeriesKey& series, int count);
    // The board whose readings from port the subscription takes, or null.
    const Board* boardFor(Subscription& subscription, const QString& port) const;
    void flush(int id);

    DeviceModel& _model;
    Send _send;
    int _nextId = 1;
    std::map<int, Subscription> _subscriptions;
};

// Answers one request, now or later (a connect answers once the port is open). A notification
// gets no answer, and an answer for a client that left goes nowhere.
class Reply {
  public:
    Reply(QPointer<ClientSession> session, Json id, bool notification)
        : _session(std::move(session)), _id(std::move(id)), _notification(notification) {}
    void result(const Json& value) const;
    void error(int code, const QString& message) const;

  private:
    QPointer<ClientSession> _session;
    Json _id;
    bool _notification;
};

struct MethodContext {
    DeviceModel& model;
    protocol::ProtocolRunner* runner;
    ClientSession& session;
    const RemoteToken& token;
    // Null makes the limit and alarm methods, or the session methods, say they are unavailable.
    alarm::AlarmService* alarms = nullptr;
    SessionService* sessions = nullptr;
    // Null makes the history and events methods say the recording is unavailable.
    record::Recorder* recorder = nullptr;
    // Tells the window that a client's load changed the set-up; safe to call after the server
    // is gone.
    std::function<void()> sessionLoaded;
};

using Handler = void (*)(MethodContext& context, const Json& params, const Reply& reply);

// The handler of a method; null when there is none of that name.
[[nodiscard]] Handler findMethod(const QString& name);
// Runs a handler; what it refuses, or any failure inside it, is answered as an error.
void callMethod(Handler handler, MethodContext& context, const Json& params, const Reply& reply);
// Every method's name, in the table's order.
[[nodiscard]] QStringList methodNames();

}  // namespace pravik::remote
