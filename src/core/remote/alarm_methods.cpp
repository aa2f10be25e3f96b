/*
 * Serves the remote calls that list, set and remove limits on sensor series, and that list and
 * acknowledge alarms. A handler first refuses members it does not know, then gets the service from
 * alarmsOf(), checks its parameters and answers through reply.result(). Problems end the call in
 * fault(), which the code relies on not to return. Changes to the service come after the checks,
 * so a refused request leaves limits and alarms as they were.
 */
#include "remote/remote_handlers.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "alarm/alarm_service.h"
#include "model/device_model.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// Bounds beyond any sensor's range are a slip, not a guard.
constexpr double kMaxBound = 1e9;

alarm::AlarmService& alarmsOf(MethodContext& context) {
    if (context.alarms == nullptr) {
        fault(code::unavailable, QStringLiteral("limits are unavailable here"));
    }
    return *context.alarms;
}

// An explicit null means no bound, just like a missing member, because limitJson() writes null for
// a bound that is not set.
std::optional<double> boundParam(const Json& params, const char* name) {
    if (params.contains(name) && params[name].is_null()) {
        return std::nullopt;
    }
    return numberParam(params, name, false, -kMaxBound, kMaxBound);
}

// Absent bounds are written as null rather than left out, so an entry has the same members either
// way and can be sent back to setLimit().
Json limitJson(const alarm::LimitKey& key, const alarm::Limit& limit) {
    Json out = Json::object();
    out["board"] = utf8(key.board);
    out.update(seriesWithMeaningJson(key.series));
    out["lower"] = limit.lower ? Json(*limit.lower) : Json(nullptr);
    out["upper"] = limit.upper ? Json(*limit.upper) : Json(nullptr);
    out["hysteresis"] = limit.hysteresis;
    out["hold"] = seconds(limit.hold);
    out["action"] = alarm::actionName(limit.action);
    return out;
}

// A limit's key as a client names it: a connected board and its series, or, for a limit whose
// board is not connected (one a session brought), the key's own texts as listLimits gives them.
alarm::LimitKey limitKeyParam(MethodContext& context, const alarm::AlarmService& alarms,
                              const Json& params) {
    // The dereference here and on the next line relies on the parameter being required: a missing
    // one must end in a fault, not in an empty optional.
    const QString wanted = *textParam(params, "board", true, 4096);
    const QString sensor = *textParam(params, "sensor", true, 64);
    const std::optional<QString> location = locationParam(params);
    const QList<Board*> boards = context.model.boards();
    // Decides which way the name is resolved. A match by exact name or by display name sends the
    // request through boardParam() and seriesParam(), and the stored keys are then not searched.
    const bool connected = std::any_of(boards.begin(), boards.end(), [&](const Board* board) {
        const DeviceInfo* info = board->info();
        return namesBoardExactly(*board, wanted) ||
               (info != nullptr && displayNameFor(info) == wanted);
    });
    if (connected) {
        const Board& board = boardParam(context.model, params);
        return alarm::AlarmService::keyOf(board, seriesParam(board, params));
    }
    // Without such a board the request has to match a stored key in board, sensor and location. A
    // location left out compares as the empty text.
    for (const auto& [key, limit] : alarms.limits()) {
        if (key.board == wanted && sensorName(key.series.sensor) == sensor &&
            key.series.location.text() == location.value_or(QString())) {
            return key;
        }
    }
    fault(code::noBoard, QStringLiteral("no board named %1").arg(quoted(wanted)));
}

// Members that only make sense for a limit are null for a disconnection, so clients find the same
// members in both kinds. The outer members, such as crossings and latestTime, are filled for both.
Json alarmJson(const alarm::Alarm& alarm) {
    const bool isLimit = alarm.kind == alarm::AlarmKind::limit;
    Json out = Json::object();
    out["id"] = alarm.id;
    out["time"] = epochSeconds(alarm.time);
    out["kind"] = isLimit ? "limit" : "disconnected";
    out["board"] = utf8(alarm.boardName);
    out["boardId"] = alarm.boardId.isEmpty() ? Json(nullptr) : Json(utf8(alarm.boardId));
    out["port"] = utf8(alarm.port);
    const SeriesInfo series = seriesInfo(alarm.series);
    out["location"] = isLimit ? Json(utf8(series.locationCode)) : Json(nullptr);
    out["sensor"] = isLimit ? Json(utf8(series.sensorName)) : Json(nullptr);
    out["bound"] =
        isLimit ? Json(alarm.bound == alarm::Bound::upper ? "upper" : "lower") : Json(nullptr);
    out["limit"] = isLimit ? Json(alarm.limit) : Json(nullptr);
    out["value"] = isLimit ? Json(alarm.value) : Json(nullptr);
    out["crossings"] = alarm.crossings;
    out["latestTime"] = epochSeconds(alarm.latestTime);
    out["latestValue"] = isLimit ? Json(alarm.latestValue) : Json(nullptr);
    out["action"] = alarm::actionName(alarm.action);
    out["taken"] = utf8(alarm.taken);
    out["acknowledged"] = alarm.acknowledged;
    return out;
}

}  // namespace

// ---- Limits --------------------------------------------------------------------------------

void listLimits(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {});
    Json out = Json::array();
    for (const auto& [key, limit] : alarmsOf(context).limits()) {
        out.push_back(limitJson(key, limit));
    }
    reply.result(out);
}

// Builds a fresh Limit from the request, so a member left out takes its default and not the value
// of a limit set earlier: without "hysteresis" it becomes 0.
void setLimit(MethodContext& context, const Json& params, const Reply& reply) {
    // A listLimits entry comes back whole: its unit is checked, its label is only for the eye.
    noOtherMembers(params, {"board", "location", "sensor", "unit", "label", "lower", "upper",
                            "hysteresis", "hold", "action"});
    alarm::AlarmService& alarms = alarmsOf(context);
    const Board& board = boardParam(context.model, params);
    const SeriesKey series = seriesParam(board, params);
    // Guards against bounds meant for another unit: 5 sent as "mbar" for a series in "Pa" would be
    // off by a factor of 100, so it is refused and not converted.
    if (const auto unit = textParam(params, "unit", false, 64)) {
        const QString expected = seriesInfo(series).unit;
        if (*unit != expected) {
            fault(code::invalidParams,
                  QStringLiteral("the bounds of this series are in %1, not %2")
                      .arg(expected.isEmpty() ? QStringLiteral("no unit") : quoted(expected),
                           quoted(*unit)));
        }
    }
    (void)textParam(params, "label", false, 256);
    alarm::Limit limit;
    limit.lower = boundParam(params, "lower");
    limit.upper = boundParam(params, "upper");
    if (!limit.lower && !limit.upper) {
        fault(code::invalidParams, QStringLiteral("give \"lower\", \"upper\" or both"));
    }
    // Equal bounds are refused as well: 5 and 5 would leave no room between them.
    if (limit.lower && limit.upper && *limit.lower >= *limit.upper) {
        fault(code::invalidParams, QStringLiteral("\"lower\" must be below \"upper\""));
    }
    limit.hysteresis = numberParam(params, "hysteresis", false, 0, kMaxBound).value_or(0);
    const double hold = numberParam(params, "hold", false, 0, alarm::kMaxHoldSeconds).value_or(0);
    // The request gives seconds, the limit keeps whole milliseconds, rounded to the nearest: 0.25
    // becomes 250, and 0.0004 becomes 0, the same as no hold.
    limit.hold = Millis{std::llround(hold * 1000.0)};
    // Without "action" the limit keeps the default of its type.
    if (const auto name = textParam(params, "action", false, 64)) {
        const auto action = alarm::actionFromName(*name);
        if (!action) {
            fault(code::invalidParams,
                  QStringLiteral("\"action\" %1 is not one of notify, stopBoard, stopAll, "
                                 "pauseProtocol")
                      .arg(quoted(*name)));
        }
        limit.action = *action;
    }
    const alarm::LimitKey key = alarm::AlarmService::keyOf(board, series);
    alarms.setLimit(key, limit);
    // Answers with the limit as it was understood, so the client sees the defaults and the rounded
    // hold.
    reply.result(limitJson(key, limit));
}

void removeLimit(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board", "location", "sensor"});
    alarm::AlarmService& alarms = alarmsOf(context);
    // Resolved by limitKeyParam() and not boardParam(), so that a limit whose board is not
    // connected can be removed too.
    const alarm::LimitKey key = limitKeyParam(context, alarms, params);
    // The key of a connected board is built from its series without looking at the limits, so it
    // may have none; this is refused rather than answered with true.
    if (!alarms.limit(key)) {
        fault(code::refused,
              QStringLiteral("the %1 sensor at %2 of %3 has no limit")
                  .arg(sensorName(key.series.sensor),
                       key.series.location.isBase() ? QStringLiteral("the base board")
                                                    : quoted(key.series.location.text()),
                       quoted(key.board)));
    }
    alarms.removeLimit(key);
    reply.result(true);
}

// ---- Alarms --------------------------------------------------------------------------------

void listAlarms(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"all"});
    const alarm::AlarmService& alarms = alarmsOf(context);
    bool all = false;
    if (const Json* value = member(params, "all", false)) {
        if (!value->is_boolean()) {
            fault(code::invalidParams, QStringLiteral("\"all\" must be true or false"));
        }
        all = value->get<bool>();
    }
    Json out = Json::array();
    for (const alarm::Alarm& alarm : alarms.alarms()) {
        // By default only alarms not yet acknowledged are listed; "all": true adds the others.
        if (all || !alarm.acknowledged) {
            out.push_back(alarmJson(alarm));
        }
    }
    reply.result(out);
}

// "id" (one alarm) or "all": true (every one not acknowledged yet).
void acknowledgeAlarm(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"id", "all"});
    alarm::AlarmService& alarms = alarmsOf(context);
    const bool all = params.contains("all");
    // The two tests are equal when both members are present or both are missing, so one comparison
    // refuses both cases.
    if (all == params.contains("id")) {
        fault(code::invalidParams, QStringLiteral("give either \"id\" or \"all\""));
    }
    if (all) {
        if (params["all"] != true) {
            fault(code::invalidParams, QStringLiteral("\"all\" must be true"));
        }
        // Counted before acknowledging, since afterwards these alarms are no longer active.
        const auto count = static_cast<int>(alarms.activeAlarms().size());
        alarms.acknowledgeAll();
        reply.result({{"acknowledged", count}});
        return;
    }
    // Up to 2^53, about 9.007e15, a double holds every whole number exactly, so within this range
    // the comparison below cannot confuse two ids. A fraction such as 1.5 matches no alarm.
    const double id = *numberParam(params, "id", true, 1, 9e15);
    const auto& list = alarms.alarms();
    const auto it = std::find_if(list.begin(), list.end(), [&](const alarm::Alarm& a) {
        return static_cast<double>(a.id) == id;
    });
    if (it == list.end()) {
        fault(code::invalidParams, QStringLiteral("no alarm %1").arg(id));
    }
    // Worked out before acknowledge(), as the iterator points into the service's own list, which
    // that call may change. Acknowledging an alarm a second time is no fault; it answers 0.
    const int count = it->acknowledged ? 0 : 1;
    alarms.acknowledge(it->id);
    reply.result({{"acknowledged", count}});
}

}  // namespace pravik::remote
