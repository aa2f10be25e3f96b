/*
 * Finds and runs the handler for a method name, turns what it throws into an error answer, and
 * streams new readings to subscribed clients. findMethod gives the handler that callMethod runs,
 * and the handler answers through Reply. For streaming, onReadings queues readings in each
 * matching subscription and schedules a flush on the Clock, which sends the queue as one
 * notification. A subscription's call number links the two: zero means no flush is scheduled, and
 * a nonzero one is cancelled before the subscription goes.
 */
#include "remote/remote_methods.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "board/command_source.h"
#include "model/device_model.h"
#include "remote/remote_handlers.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "remote/remote_token.h"

Q_LOGGING_CATEGORY(lcRemote, "pravik.remote", QtInfoMsg)

namespace pravik::remote {

namespace {

void authenticate(MethodContext& context, const Json& params, const Reply& reply) {
    const Json* token = member(params, "token", true);
    // The type test must come first, as get_ref throws on a value that is not a string. A token of
    // the wrong type gets the same answer as a wrong one.
    if (!token->is_string() ||
        !context.token.matches(QString::fromStdString(token->get_ref<const std::string&>()))) {
        // No hint what was wrong: nothing about the token is told.
        fault(code::notAuthenticated, QStringLiteral("wrong token"));
    }
    context.session.authenticated = true;
    reply.result(true);
}

// The methods with the board operations after "latest", where clients have always found them.
std::vector<Method> withOperations(std::vector<Method> list) {
    // The table must keep an entry named "latest": without it the search gives end(), and the
    // insert position one past that would be invalid.
    const auto latest = std::find_if(list.begin(), list.end(), [](const Method& method) {
        return method.name == QLatin1String("latest");
    });
    const std::vector<Method> operations = operationMethods();
    list.insert(latest + 1, operations.begin(), operations.end());
    return list;
}

// Built on the first call and then shared, so the handlers found and the names listed come from
// the same rows in the same order.
const std::vector<Method>& table() {
    static const std::vector<Method> methods = withOperations({
        {QStringLiteral("authenticate"), &authenticate},
        {QStringLiteral("listPorts"), &listPorts},
        {QStringLiteral("connect"), &connectPort},
        {QStringLiteral("disconnect"), &disconnectBoard},
        {QStringLiteral("listBoards"), &listBoards},
        {QStringLiteral("latest"), &latest},
        {QStringLiteral("waitUntil"), &waitUntil},
        {QStringLiteral("subscribe"), &subscribe},
        {QStringLiteral("unsubscribe"), &unsubscribe},
        {QStringLiteral("startLogging"), &startLogging},
        {QStringLiteral("stopLogging"), &stopLogging},
        {QStringLiteral("checkProtocol"), &checkProtocol},
        {QStringLiteral("runProtocol"), &runProtocol},
        {QStringLiteral("pauseProtocol"), &pauseProtocol},
        {QStringLiteral("resumeProtocol"), &resumeProtocol},
        {QStringLiteral("abortProtocol"), &abortProtocol},
        {QStringLiteral("protocolStatus"), &protocolStatus},
        {QStringLiteral("listLimits"), &listLimits},
        {QStringLiteral("setLimit"), &setLimit},
        {QStringLiteral("removeLimit"), &removeLimit},
        {QStringLiteral("listAlarms"), &listAlarms},
        {QStringLiteral("acknowledgeAlarm"), &acknowledgeAlarm},
        {QStringLiteral("saveSession"), &saveSession},
        {QStringLiteral("loadSession"), &loadSession},
        {QStringLiteral("history"), &history},
        {QStringLiteral("events"), &events},
    });
    return methods;
}

}  // namespace

// ---- Dispatch ------------------------------------------------------------------------------

Handler findMethod(const QString& name) {
    // Names are compared exactly, including case, and the first match wins, so a second row of the
    // same name would never be reached.
    for (const Method& method : table()) {
        if (method.name == name) {
            return method.handler;
        }
    }
    return nullptr;
}

QStringList methodNames() {
    QStringList names;
    for (const Method& method : table()) {
        names << method.name;
    }
    return names;
}

void callMethod(Handler handler, MethodContext& context, const Json& params, const Reply& reply) {
    // The scope ends when the handler returns, so work a handler leaves to a later callback does
    // not run under it.
    const CommandSourceScope source(CommandSource::remote);
    try {
        handler(context, params, reply);
    } catch (const Fault& f) {
        reply.error(f.code, f.message);
    } catch (const std::exception& e) {
        // The exception's own text goes to the log and the client gets a fixed message. A Fault,
        // by contrast, carries a message written for the client and is passed on as it is.
        qCWarning(lcRemote) << "A remote method failed:" << e.what();
        reply.error(code::internalError, QStringLiteral("internal error"));
    }
}

// ---- Replies -------------------------------------------------------------------------------

void Reply::result(const Json& value) const {
    // The QPointer turns null when the session is deleted, so a Reply kept for a late answer may
    // outlive its session.
    if (!_notification && !_session.isNull()) {
        _session->send(resultMessage(_id, value));
    }
}

void Reply::error(int code, const QString& message) const {
    if (!_notification && !_session.isNull()) {
        _session->send(errorMessage(_id, code, message));
    }
}

// ---- Subscriptions -------------------------------------------------------------------------

ClientSession::ClientSession(DeviceModel& model, Send send, QObject* parent)
    : QObject(parent), _model(model), _send(std::move(send)) {
    connect(&model, &DeviceModel::readingsAdded, this, &ClientSession::onReadings);
}

ClientSession::~ClientSession() {
    // A scheduled flush captures this, so it must be cancelled before the session is gone.
    for (auto& [id, subscription] : _subscriptions) {
        if (subscription.call != 0) {
            Clock::instance().cancel(subscription.call);
        }
    }
}

int ClientSession::subscribe(Board& board, const SeriesKey& series, double maxRate) {
    if (static_cast<int>(_subscriptions.size()) >= kMaxSubscriptions) {
        return -1;
    }
    // Numbers count up and are not reused after an unsubscribe, so an old number cannot reach a
    // newer subscription.
    const int id = _nextId++;
    Subscription& subscription = _subscriptions[id];
    subscription.board = &board;
    subscription.port = board.port();
    // Without an ID the subscription is tied to this one Board object: boardFor cannot recognise
    // the board again after it goes.
    if (const DeviceInfo* info = board.info()) {
        subscription.boardId = info->deviceId;
    }
    subscription.series = series;
    // The shortest time between flushes, in whole milliseconds: a rate of 3 gives 333. A rate of
    // 5000 would round to 0 and is raised to 1. maxRate must be above zero.
    subscription.interval = Millis{std::max<std::int64_t>(1, std::llround(1000.0 / maxRate))};
    return id;
}

bool ClientSession::unsubscribe(int id) {
    const auto it = _subscriptions.find(id);
    if (it == _subscriptions.end()) {
        return false;
    }
    if (it->second.call != 0) {
        Clock::instance().cancel(it->second.call);
    }
    _subscriptions.erase(it);
    return true;
}

void ClientSession::onReadings(const QString& port, const SeriesKey& series, int count) {
    for (auto& [id, subscription] : _subscriptions) {
        if (!(subscription.series == series)) {
            continue;
        }
        const Board* board = boardFor(subscription, port);
        const ReadingList* list = board != nullptr ? board->readings(series) : nullptr;
        if (list == nullptr) {
            continue;
        }
        // The newest count readings, oldest first; the store may have trimmed some already.
        const std::size_t take =
            std::min(static_cast<std::size_t>(std::max(count, 0)), list->size());
        // Steps back from the end and then copies forward, which keeps time order: a count of 3 on
        // a list of 10 queues the last three. A negative count queues nothing.
        auto it = list->end();
        for (std::size_t i = 0; i < take; ++i) {
            --it;
        }
        for (; it != list->end(); ++it) {
            subscription.pending.push_back(*it);
        }
        // The oldest readings give way: 100000 waiting and 5 new ones drop the first 5 and raise
        // the counter by 5.
        while (subscription.pending.size() > kMaxPendingReadings) {
            subscription.pending.pop_front();
            ++subscription.dropped;
        }
        // Readings that arrive while a flush is scheduled only join the queue, which is what holds
        // the client to its rate.
        if (subscription.call == 0 && !subscription.pending.empty()) {
            const SteadyTime now = Clock::instance().steadyNow();
            const SteadyTime due = subscription.lastFlush + subscription.interval;
            // With an interval of 500 ms and the last flush 200 ms ago, the wait is 300 ms.
            // Rounding up keeps a flush from coming early.
            const Millis delay = due > now ? std::chrono::ceil<Millis>(due - now) : Millis{0};
            // The lambda keeps the number and not a reference to the entry, so flush can look it
            // up again and do nothing if it was removed.
            const int key = id;
            subscription.call =
                Clock::instance().callAfter(delay, this, [this, key] { flush(key); });
        }
    }
}

const Board* ClientSession::boardFor(Subscription& subscription, const QString& port) const {
    // While the Board object lives, only its own port counts. Once it is deleted the QPointer is
    // null, and the board now on the reporting port is taken if its ID matches.
    if (subscription.board) {
        return subscription.port == port ? subscription.board.data() : nullptr;
    }
    Board* now = _model.find(port);
    const DeviceInfo* info = now != nullptr ? now->info() : nullptr;
    if (!subscription.boardId || info == nullptr || info->deviceId != subscription.boardId) {
        return nullptr;
    }
    // Binding the new board here lets later readings take the short path above, and makes flush
    // report the new port.
    subscription.board = now;
    subscription.port = port;
    return now;
}

void ClientSession::flush(int id) {
    const auto found = _subscriptions.find(id);
    if (found == _subscriptions.end()) {
        return;
    }
    Subscription& subscription = found->second;
    // Cleared so that the next readings can schedule a flush again; left nonzero, the subscription
    // would stay silent for good.
    subscription.call = 0;
    subscription.lastFlush = Clock::instance().steadyNow();
    Json readings = Json::array();
    for (const TimeSeriesReading& reading : subscription.pending) {
        readings.push_back(Json::array({epochSeconds(reading.timestamp()), reading.value()}));
    }
    subscription.pending.clear();
    Json params = seriesWithMeaningJson(subscription.series);
    params["subscription"] = id;
    params["board"] = utf8(subscription.port);
    params["readings"] = std::move(readings);
    // Counts the readings lost since the previous notification, not since the subscription began,
    // hence the reset after it.
    params["dropped"] = subscription.dropped;
    subscription.dropped = 0;
    send(notificationMessage("readings", params));
}

}  // namespace pravik::remote
