#include "remote/remote_methods.h"

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "alarm/alarm_service.h"
#include "board/board_series.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "board/safe_state.h"
#include "inventory/locations.h"
#include "inventory/series_info.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/storage.h"
#include "protocol/protocol_check.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "protocol/run_log.h"
#include "protocol/send_action.h"
#include "record/recorder.h"
#include "record/recording_reader.h"
#include "remote/board_state_json.h"
#include "remote/remote_handlers.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "remote/remote_token.h"
#include "remote/remote_waits.h"
#include "session/session_service.h"
#include "util/text.h"

Q_LOGGING_CATEGORY(lcRemote, "pravik.remote", QtInfoMsg)

namespace pravik::remote {

namespace {

// A history answer stays well inside what a client may have waiting (4 MiB): about 40 bytes a
// point, 25 bytes an event's frame plus its text.
constexpr double kMaxHistoryPoints = 50'000;
constexpr double kDefaultHistoryPoints = 2'000;
constexpr std::size_t kMaxEvents = 1'000;

void authenticate(MethodContext& context, const Json& params, const Reply& reply) {
    const Json* token = member(params, "token", true);
    if (!token->is_string() ||
        !context.token.matches(QString::fromStdString(token->get_ref<const std::string&>()))) {
        // No hint what was wrong: nothing about the token is told.
        fault(code::notAuthenticated, QStringLiteral("wrong token"));
    }
    context.session.authenticated = true;
    reply.result(true);
}

// ---- The recording -------------------------------------------------------------------------

// The recording being written, opened for one call; reads see what was committed, at most a
// second behind the boards.
record::RecordingReader openRecording(const MethodContext& context) {
    if (context.recorder == nullptr || !context.recorder->isRecording()) {
        fault(code::unavailable, QStringLiteral("the recording is off"));
    }
    record::RecordingReader reader;
    if (!reader.open(context.recorder->path())) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    return reader;
}

TimePoint timeParam(const Json& params, const char* name) {
    // Seconds since 1970, as every time this interface gives.
    const double seconds = *numberParam(params, name, true, 0, 1e11);
    return record::fromMicros(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

// The label a reading notification gives the series, so history and readings have one shape:
// from the board when it is still here, else put together from what the recording holds.
QString recordedLabel(const DeviceModel& model, const record::SeriesDescription& d) {
    for (const Board* board : model.boards()) {
        const DeviceInfo* info = board->info();
        const bool same = info != nullptr &&
                          (d.board.isEmpty() ? board->port() == d.port : info->deviceId == d.board);
        if (!same) {
            continue;
        }
        try {
            return seriesInfo(seriesParam(*board, Json{{"location", utf8(d.location)},
                                                       {"sensor", utf8(d.sensor)}}))
                .name;
        } catch (const Fault&) {
            break;
        }
    }
    return d.location.isEmpty() ? d.label : d.location + QStringLiteral(" · ") + d.label;
}

void history(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board", "location", "sensor", "from", "to", "maxPoints"});
    const QString board = *textParam(params, "board", true, 4096);
    const QString location = locationParam(params).value_or(QString());
    const QString sensor = *textParam(params, "sensor", true, 64);
    const TimePoint from = timeParam(params, "from");
    const TimePoint to = timeParam(params, "to");
    const auto maxPoints =
        static_cast<std::size_t>(numberParam(params, "maxPoints", false, 1, kMaxHistoryPoints)
                                     .value_or(kDefaultHistoryPoints));
    record::RecordingReader reader = openRecording(context);
    // A board as the recording knows it: its ID, else its port, else its name then.
    std::optional<record::RecordedSeries> found;
    for (const record::RecordedSeries& series : reader.series()) {
        const record::SeriesDescription& d = series.description;
        const bool sameBoard = d.board == board || d.port == board || d.name == board;
        if (sameBoard && d.location == location && d.sensor == sensor) {
            found = series;
            break;
        }
    }
    if (!found) {
        fault(code::noBoard, QStringLiteral("the recording has no series %1 of %2")
                                 .arg(quoted(sensor), quoted(board)));
    }
    const auto points = reader.read(found->id, from, to, maxPoints);
    if (!points) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    Json list = Json::array();
    for (const record::Sample& sample : points->points) {
        list.push_back(Json::array({static_cast<double>(sample.time) / 1e6, sample.value}));
    }
    reply.result({{"board", utf8(found->description.board)},
                  {"port", utf8(found->description.port)},
                  {"location", utf8(found->description.location)},
                  {"sensor", utf8(found->description.sensor)},
                  {"unit", utf8(found->description.unit)},
                  {"label", utf8(recordedLabel(context.model, found->description))},
                  {"decimated", points->decimated},
                  {"points", std::move(list)}});
}

void events(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"from", "to", "kinds"});
    const TimePoint from = timeParam(params, "from");
    const TimePoint to = timeParam(params, "to");
    QStringList kinds;
    if (const Json* given = member(params, "kinds", false)) {
        if (!given->is_array() || given->size() > 32) {
            fault(code::invalidParams,
                  QStringLiteral("\"kinds\" must be a list of at most 32 texts"));
        }
        for (const Json& kind : *given) {
            if (!kind.is_string() || kind.get_ref<const std::string&>().size() > 64) {
                fault(code::invalidParams,
                      QStringLiteral("\"kinds\" must be a list of texts of at most 64 characters"));
            }
            kinds << QString::fromStdString(kind.get_ref<const std::string&>());
        }
    }
    record::RecordingReader reader = openRecording(context);
    // One more than given tells whether there are more.
    const auto found = reader.events(from, to, kinds, kMaxEvents + 1);
    if (!found) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    Json list = Json::array();
    for (std::size_t i = 0; i < std::min(found->size(), kMaxEvents); ++i) {
        const record::RecordedEvent& e = (*found)[i];
        list.push_back({{"time", epochSeconds(e.time)},
                        {"kind", utf8(e.kind)},
                        {"board", utf8(e.board)},
                        {"source", utf8(e.source)},
                        {"text", utf8(e.text)}});
    }
    reply.result({{"events", std::move(list)}, {"more", found->size() > kMaxEvents}});
}

// The methods with the board operations after "latest", where clients have always found them.
std::vector<Method> withOperations(std::vector<Method> list) {
    const auto latest = std::find_if(list.begin(), list.end(), [](const Method& method) {
        return method.name == QLatin1String("latest");
    });
    const std::vector<Method> operations = operationMethods();
    list.insert(latest + 1, operations.begin(), operations.end());
    return list;
}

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
    const CommandSourceScope source(CommandSource::remote);
    try {
        handler(context, params, reply);
    } catch (const Fault& f) {
        reply.error(f.code, f.message);
    } catch (const std::exception& e) {
        qCWarning(lcRemote) << "A remote method failed:" << e.what();
        reply.error(code::internalError, QStringLiteral("internal error"));
    }
}

// ---- Replies -------------------------------------------------------------------------------

void Reply::result(const Json& value) const {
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
    const int id = _nextId++;
    Subscription& subscription = _subscriptions[id];
    subscription.board = &board;
    subscription.port = board.port();
    subscription.series = series;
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
        if (subscription.port != port || !(subscription.series == series)) {
            continue;
        }
        const Board* board = subscription.board.data();
        const ReadingList* list = board != nullptr ? board->readings(series) : nullptr;
        if (list == nullptr) {
            continue;
        }
        // The newest count readings, oldest first; the store may have trimmed some already.
        const std::size_t take =
            std::min(static_cast<std::size_t>(std::max(count, 0)), list->size());
        auto it = list->end();
        for (std::size_t i = 0; i < take; ++i) {
            --it;
        }
        for (; it != list->end(); ++it) {
            subscription.pending.push_back(*it);
        }
        while (subscription.pending.size() > kMaxPendingReadings) {
            subscription.pending.pop_front();
            ++subscription.dropped;
        }
        if (subscription.call == 0 && !subscription.pending.empty()) {
            const SteadyTime now = Clock::instance().steadyNow();
            const SteadyTime due = subscription.lastFlush + subscription.interval;
            const Millis delay = due > now ? std::chrono::ceil<Millis>(due - now) : Millis{0};
            const int key = id;
            subscription.call =
                Clock::instance().callAfter(delay, this, [this, key] { flush(key); });
        }
    }
}

void ClientSession::flush(int id) {
    const auto found = _subscriptions.find(id);
    if (found == _subscriptions.end()) {
        return;
    }
    Subscription& subscription = found->second;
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
    params["dropped"] = subscription.dropped;
    subscription.dropped = 0;
    send(notificationMessage("readings", params));
}

}  // namespace pravik::remote
