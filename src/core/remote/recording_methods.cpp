/*
 * Answers two queries on the recording being written: the points of one series in a time span, and
 * the events in a time span. Both handlers check their parameters first and open a reader
 * afterwards, so a malformed request is refused before the recording is touched. A refusal is
 * thrown by fault() and becomes an error answer in callMethod, so the handlers have no error
 * returns of their own. Each call opens its own reader and nothing is kept between calls.
 */
#include "remote/remote_handlers.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>

#include "model/device_model.h"
#include "record/recorder.h"
#include "record/recording_reader.h"
#include "remote/remote_json.h"
#include "remote/remote_params.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

// A history answer stays well inside what a client may have waiting (4 MiB): about 40 bytes a
// point, 25 bytes an event's frame plus its text.
constexpr double kMaxHistoryPoints = 50'000;
constexpr double kDefaultHistoryPoints = 2'000;
constexpr std::size_t kMaxEvents = 1'000;

// The recording being written, opened for one call; reads see what was committed, at most a
// second behind the boards.
record::RecordingReader openRecording(const MethodContext& context) {
    // A missing recorder and a stopped one both count as off. The null test has to come first,
    // since the second test uses the pointer.
    if (context.recorder == nullptr || !context.recorder->isRecording()) {
        fault(code::unavailable, QStringLiteral("the recording is off"));
    }
    record::RecordingReader reader;
    if (!reader.open(context.recorder->path())) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    return reader;
}

// The product is rounded to whole microseconds: 1700000000.25 becomes 1700000000250000. The upper
// bound of 1e11 keeps it at 1e17 or less, well inside 64 bits. The optional can be dereferenced at
// once because a required number that is missing throws.
TimePoint timeParam(const Json& params, const char* name) {
    // Seconds since 1970, as every time this interface gives.
    const double seconds = *numberParam(params, name, true, 0, 1e11);
    return record::fromMicros(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

// "kinds": the event kinds to give, all when absent.
QStringList kindsParam(const Json& params) {
    QStringList kinds;
    // An empty list gives the same result as no list at all. A null or a single text is refused,
    // because the member is then present but not an array.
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
    return kinds;
}

// A board as the recording knows it: its ID, else its port, else its name then.
std::optional<record::RecordedSeries> recordedSeries(record::RecordingReader& reader,
                                                     const QString& board, const QString& location,
                                                     const QString& sensor) {
    for (const record::RecordedSeries& series : reader.series()) {
        const record::SeriesDescription& d = series.description;
        // Any one of the three may match, and the first matching series in the reader's order is
        // taken.
        const bool sameBoard = d.board == board || d.port == board || d.name == board;
        if (sameBoard && d.location == location && d.sensor == sensor) {
            return series;
        }
    }
    return std::nullopt;
}

// The label a reading notification gives the series, so history and readings have one shape:
// from the board when it is still here, else put together from what the recording holds.
QString recordedLabel(const DeviceModel& model, const record::SeriesDescription& d) {
    for (const Board* board : model.boards()) {
        const DeviceInfo* info = board->info();
        // An unidentified board never matches. The port decides only for a series recorded without
        // a board ID; otherwise a board that moved to another port is still found by its ID.
        const bool same = info != nullptr &&
                          (d.board.isEmpty() ? board->port() == d.port : info->deviceId == d.board);
        if (!same) {
            continue;
        }
        // seriesParam takes its input as a client's request, so the recorded place and sensor are
        // packed into the same JSON form.
        try {
            return seriesInfo(seriesParam(*board, Json{{"location", utf8(d.location)},
                                                       {"sensor", utf8(d.sensor)}}))
                .name;
        } catch (const Fault&) {
            // The board may no longer have this sensor at this place, or may not be ready. That
            // must not fail the history request, so the Fault ends here and the recorded text is
            // used.
            break;
        }
    }
    // Place "SC12" and label "Pressure" give "SC12 · Pressure"; with no place the label stands
    // alone.
    return d.location.isEmpty() ? d.label : d.location + QStringLiteral(" · ") + d.label;
}

}  // namespace

void history(MethodContext& context, const Json& params, const Reply& reply) {
    noOtherMembers(params, {"board", "location", "sensor", "from", "to", "maxPoints"});
    const QString board = *textParam(params, "board", true, 4096);
    const QString location = locationParam(params).value_or(QString());
    const QString sensor = *textParam(params, "sensor", true, 64);
    const TimePoint from = timeParam(params, "from");
    const TimePoint to = timeParam(params, "to");
    // The range check runs before the cast, so the count is at least 1. A fraction is cut off:
    // 1999.9 becomes 1999.
    const auto maxPoints =
        static_cast<std::size_t>(numberParam(params, "maxPoints", false, 1, kMaxHistoryPoints)
                                     .value_or(kDefaultHistoryPoints));
    record::RecordingReader reader = openRecording(context);
    // The board is looked up in the recording and not in the device model, so the history of a
    // board that has since been disconnected can still be read.
    const std::optional<record::RecordedSeries> found =
        recordedSeries(reader, board, location, sensor);
    if (!found) {
        fault(code::noBoard, QStringLiteral("the recording has no series %1 of %2")
                                 .arg(quoted(sensor), quoted(board)));
    }
    // An empty optional means the read failed. A result without samples is still a success and is
    // answered with an empty list.
    const auto points = reader.read(found->id, from, to, maxPoints);
    if (!points) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    Json list = Json::array();
    for (const record::Sample& sample : points->points) {
        // Sample times are divided by 1e6 to give seconds, so 1500000 is sent as 1.5.
        list.push_back(Json::array({static_cast<double>(sample.time) / 1e6, sample.value}));
    }
    // The answer names the series as recorded and not as asked, so a client that gave a board's
    // name learns its ID and port.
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
    const QStringList kinds = kindsParam(params);
    record::RecordingReader reader = openRecording(context);
    // One more than given tells whether there are more.
    const auto found = reader.events(from, to, kinds, kMaxEvents + 1);
    if (!found) {
        fault(code::failed, QStringLiteral("the recording cannot be read: %1").arg(reader.error()));
    }
    Json list = Json::array();
    // The surplus event is never listed and only sets "more": 1001 found gives 1000 events and
    // true, exactly 1000 gives false.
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

}  // namespace pravik::remote
