/*
 * Gives clients the readings of one series, which each request names by board, location and
 * sensor. A client can fetch the last value, wait for a condition or subscribe. The first answers
 * at once, the second hands its reply to a ConditionWait, and the third returns an id that
 * unsubscribe takes back. Waits and subscriptions are counted per session, and a client over its
 * limit is refused.
 */
#include "remote/remote_handlers.h"

#include <QStringList>

#include <variant>

#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "inventory/series_info.h"
#include "protocol/protocol_reader.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "remote/remote_waits.h"
#include "util/text.h"

namespace pravik::remote {

void latest(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board", "location", "sensor"});
    const Board& board = boardParam(context.model, params);
    const SeriesKey series = seriesParam(board, params);
    const ReadingList* list = board.readings(series);
    // No list and an empty list both answer null, not an error. The test also guards back(), which
    // must not be called on an empty list.
    if (list == nullptr || list->empty()) {
        reply.result(nullptr);
        return;
    }
    const TimeSeriesReading last = list->back();
    reply.result({{"time", epochSeconds(last.timestamp())}, {"value", last.value()}});
}

// A protocol waitUntil step's condition, read by the protocol reader's own rules and decided as
// a run decides it, answered once met or timed out (ConditionWait).
void waitUntil(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params,
                   {"board", "location", "sensor", "above", "below", "within", "hold", "timeout"});
    Board& board = boardParam(context.model, params);
    const SeriesKey series = seriesParam(board, params);
    const Generation generation = generationOf(board);
    Json members = withoutGen2Place(params, generation);
    // The reader gets the location as seriesParam resolved it, so the condition and the series
    // watched cannot name different places.
    if (generation == Generation::gen3) {
        members["location"] = utf8(series.location.text());
    }
    const protocol::WaitUntilRead read = protocol::readWaitUntil(members, generation);
    // The reader's errors are sent together in one message, as for a board operation.
    if (!read.wait) {
        QStringList texts;
        for (const protocol::ReadError& error : read.errors) {
            texts << error.text;
        }
        fault(code::invalidParams, texts.join(QStringLiteral("; ")));
    }
    // A series that does not stream never meets anything; the protocol check refuses that too.
    const bool streaming =
        generation == Generation::gen3
            ? board.gen3()->sensorSelected(series.location, std::get<SensorType>(series.sensor))
            : board.gen2()->sensorOn(std::get<Gen2Sensor>(series.sensor));
    if (!streaming) {
        fault(code::refused,
              QStringLiteral("the %1 sensor at %2 does not stream; switch it on first "
                             "(switchSensor)")
                  .arg(sensorName(series.sensor), series.location.isBase()
                                                      ? QStringLiteral("the base board")
                                                      : quoted(series.location.text())));
    }
    // The count covers waits already going, so a client one below the limit may start one more,
    // and the next is refused. Being the last check, it leaves wrong params to be reported first.
    if (ConditionWait::countFor(context.session) >= ConditionWait::kMaxPerClient) {
        fault(code::refused, QStringLiteral("a client may wait for at most %1 conditions at once")
                                 .arg(ConditionWait::kMaxPerClient));
    }
    // The handler returns without an answer; the reply belongs to the wait from here on.
    new ConditionWait(board, series, *read.wait, reply, &context.session);
}

void subscribe(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board", "location", "sensor", "maxRate"});
    Board& board = boardParam(context.model, params);
    const SeriesKey series = seriesParam(board, params);
    // Without "maxRate" the rate is 10; a given one must lie between 0.01 and 100.
    const double maxRate = numberParam(params, "maxRate", false, 0.01, 100).value_or(10);
    const int id = context.session.subscribe(board, series, maxRate);
    // A negative id is how the session says that no subscription was made.
    if (id < 0) {
        fault(code::refused, QStringLiteral("a client may hold at most %1 subscriptions")
                                 .arg(ClientSession::kMaxSubscriptions));
    }
    const SeriesInfo info = seriesInfo(series);
    reply.result({{"subscription", id}, {"unit", utf8(info.unit)}, {"label", utf8(info.name)}});
}

void unsubscribe(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"subscription"});
    // The upper bound keeps the cast below in range: 1e9 fits a 32-bit int, which ends at
    // 2147483647.
    const double id = *numberParam(params, "subscription", true, 1, 1e9);
    if (!context.session.unsubscribe(static_cast<int>(id))) {
        fault(code::invalidParams, QStringLiteral("no subscription %1").arg(id));
    }
    reply.result(true);
}

}  // namespace pravik::remote
