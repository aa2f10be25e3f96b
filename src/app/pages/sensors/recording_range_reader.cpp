/*
 * Serves curves and event markers for a stretch of chart time out of a recording file. A request's
 * seconds become time points relative to _origin, its chart key becomes a series number in the
 * file, and the results come back in chart seconds. The chart keys and the recording's span are
 * shared between threads under _lock; the open file and the cached series numbers are not, so
 * everything that reads the file must stay on one thread. span() has nothing to give until a
 * readMarkers() call has stored it.
 */
#include "pages/sensors/recording_range_reader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

#include "record/recording_reader.h"

namespace pravik::ui {

namespace {

// Limits the event query itself, before markerOf() drops the kinds it doesn't show, so fewer
// markers than events can come back.
constexpr std::size_t kMaxMarkers = 20'000;

// Text that isn't a JSON object gives an empty object, whose values read as empty strings. A
// malformed event therefore still gets a marker, only with blanks in it.
QJsonObject jsonOf(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

QString sourceText(const QString& source) {
    if (source == QLatin1String("page")) {
        return QStringLiteral("from the page");
    }
    if (source == QLatin1String("declaredSetup")) {
        return QStringLiteral("restoring the declared setup");
    }
    if (source == QLatin1String("identification")) {
        return QStringLiteral("identifying");
    }
    // Other sources are worded from their own name: "script" becomes "from the script".
    return source.isEmpty() ? QString() : QStringLiteral("from the ") + source;
}

}  // namespace

// Leaves the marker's time unset, since the chart's origin isn't known here; readMarkers() fills
// it in.
std::optional<ChartMarker> markerOf(const record::RecordedEvent& event) {
    namespace kind = record::event;
    const QString board = event.board.isEmpty() ? QString() : QStringLiteral(" · ") + event.board;
    ChartMarker marker;
    const QString& k = event.kind;
    if (k == QLatin1String(kind::kCommand)) {
        // Both values go into one arg() call, so a "%1" inside the command's own text is not taken
        // for a placeholder.
        marker.text = QStringLiteral("Command %1: %2").arg(sourceText(event.source), event.text);
    } else if (k == QLatin1String(kind::kCommandDropped)) {
        const QJsonObject json = jsonOf(event.text);
        marker.text = QStringLiteral("Command dropped: %1 (%2)")
                          .arg(json.value(QLatin1String("command")).toString(),
                               json.value(QLatin1String("why")).toString());
    } else if (k == QLatin1String(kind::kAlarm)) {
        const QJsonObject json = jsonOf(event.text);
        // An alarm without a "sensor" entry is shown by its kind alone.
        QString what = json.value(QLatin1String("kind")).toString();
        if (json.contains(QLatin1String("sensor"))) {
            what += QStringLiteral(" %1 %2 %3 %4")
                        .arg(json.value(QLatin1String("location")).toString(),
                             json.value(QLatin1String("sensor")).toString(),
                             json.value(QLatin1String("bound")).toString(),
                             json.value(QLatin1String("limit")).toVariant().toString());
        }
        // An empty field leaves two spaces in a row, which simplified() makes one: kind "limit",
        // no location, sensor "Flow", bound "high" and limit 5 read "Alarm: limit Flow high 5".
        // The limit goes through a variant because toString() on a JSON number gives an empty
        // string.
        marker.text = QStringLiteral("Alarm: ") + what.simplified();
        marker.alarm = true;
    } else if (k == QLatin1String(kind::kAcknowledged)) {
        marker.text = QStringLiteral("Alarm acknowledged");
    } else if (k == QLatin1String(kind::kProtocolRun)) {
        const QJsonObject json = jsonOf(event.text);
        marker.text = QStringLiteral("Protocol ") + json.value(QLatin1String("state")).toString();
        if (const QString message = json.value(QLatin1String("message")).toString();
            !message.isEmpty()) {
            marker.text += QStringLiteral(": ") + message;
        }
    } else if (k == QLatin1String(kind::kProtocolStep)) {
        marker.text = QStringLiteral("Protocol step ") +
                      jsonOf(event.text).value(QLatin1String("step")).toString();
    } else if (k == QLatin1String(kind::kCsvRun)) {
        const QJsonObject json = jsonOf(event.text);
        marker.text = QStringLiteral("CSV log %1: %2")
                          .arg(json.value(QLatin1String("state")).toString(),
                               json.value(QLatin1String("path")).toString());
    } else if (k == QLatin1String(kind::kIdentity)) {
        const QJsonObject json = jsonOf(event.text);
        marker.text = QStringLiteral("Board connected: %1 on %2")
                          .arg(json.value(QLatin1String("name")).toString(),
                               json.value(QLatin1String("port")).toString());
    } else if (k == QLatin1String(kind::kBoardLost)) {
        const QJsonObject json = jsonOf(event.text);
        marker.text = QStringLiteral("Board lost: %1 (%2)")
                          .arg(json.value(QLatin1String("name")).toString(),
                               json.value(QLatin1String("why")).toString());
        // A lost board is flagged like an alarm, though its event is of another kind.
        marker.alarm = true;
    } else if (k == QLatin1String(kind::kNote)) {
        marker.text = QStringLiteral("Note: ") + event.text;
    } else {
        return std::nullopt;
    }
    marker.text += board;
    return marker;
}

// Only stores the path; the file is opened by the first read, on the thread that makes it.
RecordingRangeReader::RecordingRangeReader(QString path, TimePoint origin)
    : _path(std::move(path)), _origin(origin) {}

// Defined here because the header only forward-declares RecordingReader, and the unique_ptr needs
// the complete type to delete it.
RecordingRangeReader::~RecordingRangeReader() = default;

void RecordingRangeReader::setSources(QHash<QString, RecordedSource> sources) {
    const std::lock_guard guard(_lock);
    _sources = std::move(sources);
}

// Null when the file can't be opened. The closed reader is kept and the next call tries again, so
// a failed open isn't final.
record::RecordingReader* RecordingRangeReader::reader() const {
    if (!_reader) {
        _reader = std::make_unique<record::RecordingReader>();
    }
    if (!_reader->isOpen() && !_reader->open(_path)) {
        return nullptr;
    }
    return _reader.get();
}

// Rounds to the nearest microsecond, so 1.5 becomes 1500000; plain truncation could land one
// microsecond early when the product falls just below a whole number.
TimePoint RecordingRangeReader::at(double seconds) const {
    return _origin + std::chrono::microseconds(std::llround(seconds * 1e6));
}

double RecordingRangeReader::seconds(TimePoint time) const {
    return std::chrono::duration<double>(time - _origin).count();
}

std::optional<int> RecordingRangeReader::seriesOf(const QString& key) const {
    RecordedSource source;
    {
        // The lock covers only the lookup and the copy. File access comes after it, so a slow read
        // never holds up setSources() on the other thread, and the copy stays valid if the table
        // is replaced meanwhile.
        const std::lock_guard guard(_lock);
        const auto found = _sources.constFind(key);
        if (found == _sources.constEnd()) {
            return std::nullopt;
        }
        source = *found;
    }
    if (const auto known = _ids.constFind(key); known != _ids.constEnd()) {
        return *known;
    }
    record::RecordingReader* file = reader();
    if (file == nullptr) {
        return std::nullopt;
    }
    // A series is written with its first reading; one that has none yet is looked for again.
    const std::optional<int> id = find(*file, source);
    if (id) {
        _ids.insert(key, *id);
    }
    return id;
}

std::optional<int> RecordingRangeReader::find(record::RecordingReader& reader,
                                              const RecordedSource& source) {
    for (const record::RecordedSeries& series : reader.series()) {
        const record::SeriesDescription& d = series.description;
        // A board with an ID matches by that alone, whatever port it was on. One without an ID
        // matches by port, and only series recorded without an ID too, so another board that used
        // the same port isn't mistaken for it.
        const bool sameBoard = source.board.isEmpty() ? d.board.isEmpty() && d.port == source.port
                                                      : d.board == source.board;
        if (sameBoard && d.location == source.location && d.sensor == source.sensor) {
            return series.id;
        }
    }
    return std::nullopt;
}

QVector<QPointF> RecordingRangeReader::readRange(const QString& key, double from, double to,
                                                 int columns) const {
    const std::optional<int> series = seriesOf(key);
    record::RecordingReader* file = series ? reader() : nullptr;
    if (file == nullptr) {
        return {};
    }
    // Two points a column leave room for its lowest and highest reading: 800 columns ask for up to
    // 1600. The clamp comes before the cast, as a negative count would turn into a huge unsigned
    // one.
    const auto points =
        file->read(*series, at(from), at(to), static_cast<std::size_t>(std::max(1, columns)) * 2);
    if (!points) {
        return {};
    }
    QVector<QPointF> result;
    result.reserve(static_cast<qsizetype>(points->points.size()));
    for (const record::Sample& sample : points->points) {
        result.append(QPointF(seconds(record::fromMicros(sample.time)), sample.value));
    }
    return result;
}

QVector<ChartMarker> RecordingRangeReader::readMarkers(double from, double to) const {
    record::RecordingReader* file = reader();
    if (file == nullptr) {
        return {};
    }
    QVector<ChartMarker> markers;
    // A failed query leaves the list empty but doesn't end the call, so the span below is still
    // brought up to date.
    if (const auto events = file->events(at(from), at(to), {}, kMaxMarkers)) {
        for (const record::RecordedEvent& event : *events) {
            if (auto marker = markerOf(event)) {
                marker->time = seconds(event.time);
                markers.append(*marker);
            }
        }
    }
    // Queried outside the lock, which is taken just to store the result. When the file gives no
    // span, the last known one stays.
    if (const auto whole = file->timeSpan()) {
        const std::lock_guard guard(_lock);
        _span = std::pair(seconds(whole->first), seconds(whole->second));
    }
    return markers;
}

std::optional<std::pair<double, double>> RecordingRangeReader::span() const {
    const std::lock_guard guard(_lock);
    return _span;
}

}  // namespace pravik::ui
