#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/clock.h"
#include "record/recording_types.h"
#include "widgets/live_chart.h"

namespace pravik::record {
class RecordingReader;
struct RecordedEvent;
}  // namespace pravik::record

namespace pravik::ui {

// What a chart key is in the recording: a series row by its board (ID, else port), place and
// sensor, as the recording service names it.
struct RecordedSource {
    QString board;  // the board's ID; empty when it gave none
    QString port;
    QString location;
    QString sensor;
};

// The sensors page's chart reads the current recording through this: any stretch of the run, each
// pixel column's lowest and highest reading (every reading when zoomed in), and what happened as
// markers. It reads on the chart's worker thread, where it opens its own reader of the file;
// the page tells it on the GUI thread which series a chart key is (setSources()).
class RecordingRangeReader : public ChartRangeReader {
  public:
    // origin: the time 0 on the chart's time axis stands for.
    RecordingRangeReader(QString path, TimePoint origin);
    ~RecordingRangeReader() override;

    void setSources(QHash<QString, RecordedSource> sources);
    // The recording's number of a series; none while it has no reading in the file.
    [[nodiscard]] static std::optional<int> find(record::RecordingReader& reader,
                                                 const RecordedSource& source);
    [[nodiscard]] const QString& path() const { return _path; }

    [[nodiscard]] QVector<QPointF> readRange(const QString& key, double from, double to,
                                             int columns) const override;
    [[nodiscard]] bool readsOnWorker() const override { return true; }
    [[nodiscard]] bool hasMarkers() const override { return true; }
    [[nodiscard]] QVector<ChartMarker> readMarkers(double from, double to) const override;
    [[nodiscard]] std::optional<std::pair<double, double>> span() const override;

  private:
    [[nodiscard]] record::RecordingReader* reader() const;
    [[nodiscard]] std::optional<int> seriesOf(const QString& key) const;
    [[nodiscard]] TimePoint at(double seconds) const;
    [[nodiscard]] double seconds(TimePoint time) const;

    QString _path;
    TimePoint _origin;
    mutable std::mutex _lock;
    QHash<QString, RecordedSource> _sources;
    mutable std::optional<std::pair<double, double>> _span;
    // Used on the worker alone.
    mutable std::unique_ptr<record::RecordingReader> _reader;
    mutable QHash<QString, int> _ids;
};

// The text a recorded event is shown with on the chart, and whether it is an alarm's; none for
// events that mark nothing a user looks for (the recording's own).
[[nodiscard]] std::optional<ChartMarker> markerOf(const record::RecordedEvent& event);

}  // namespace pravik::ui
