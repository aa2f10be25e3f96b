#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "record/block_codec.h"
#include "record/recording_types.h"
#include "record/sqlite_db.h"

namespace pravik::record {

struct RecordedSeries {
    int id = 0;
    SeriesDescription description;
};

struct RecordedEvent {
    std::int64_t id = 0;
    TimePoint time;
    QString kind;
    QString board;
    QString source;
    QString text;
};

// A range of one series as read: every reading, or, when there are more than asked for, the
// lowest and the highest reading of each of maxPoints / 2 equal stretches of the range (each at
// its own time, in time order), so a line drawn through them shows every peak.
struct SeriesPoints {
    std::vector<Sample> points;
    bool decimated = false;
};

// Reads a recording, the one being written too (it sees what was committed, at most a second
// behind). The chart, the export and the remote interface all read through it. One reader is
// used by one thread.
class RecordingReader {
  public:
    // False with error() when the file cannot be opened or is no recording.
    bool open(const QString& path);
    [[nodiscard]] bool isOpen() const { return _db.isOpen(); }
    [[nodiscard]] const QString& error() const { return _error; }

    [[nodiscard]] std::vector<RecordedSeries> series();

    // Readings of series between from and to (both included). maxPoints 0: every reading.
    // None on a read error (error()).
    [[nodiscard]] std::optional<SeriesPoints> read(int series, TimePoint from, TimePoint to,
                                                   std::size_t maxPoints);

    // Events between from and to (both included), oldest first; kinds empty: every kind. At
    // most limit of them.
    [[nodiscard]] std::optional<std::vector<RecordedEvent>> events(TimePoint from, TimePoint to,
                                                                   const QStringList& kinds,
                                                                   std::size_t limit);

    // The earliest and latest reading time of the whole recording; none while it has none.
    [[nodiscard]] std::optional<std::pair<TimePoint, TimePoint>> timeSpan();

  private:
    Database _db;
    QString _error;
    Statement _blocks;
    Statement _openBlock;
};

}  // namespace pravik::record
