#pragma once

#include <QString>

#include <cstddef>
#include <functional>
#include <vector>

#include "record/recording_reader.h"

namespace pravik::record {

struct ExportRange {
    std::vector<int> series;  // in the columns' order
    TimePoint from;
    TimePoint to;
    // 0: every reading in the range; otherwise each series decimated to at most this many.
    std::size_t maxPoints = 0;
};

// The header cell of a series: board (name and ID), place, sensor and unit.
[[nodiscard]] QString exportHeader(const SeriesDescription& series);
// A time as the export writes it: ISO 8601 in UTC with microseconds.
[[nodiscard]] QString isoTime(std::int64_t micros);

// Writes the range as CSV: a "time" column (ISO 8601, UTC), an "elapsed s" column (seconds
// since the range's start), one column per series; one header row; a row per reading time, the
// cells of series without a reading then left empty; "." as the decimal separator and "," between
// cells. The file is replaced whole or not at all. Returns why it failed; empty on success.
// progress, when given, hears the share of the range written so far (0 to 1) after each stretch
// and ends the export, leaving any file at path as it was, by answering false.
using ExportProgress = std::function<bool(double done)>;
inline constexpr char kExportCancelled[] = "The export was cancelled.";
[[nodiscard]] QString exportCsv(RecordingReader& reader, const ExportRange& range,
                                const QString& path, const ExportProgress& progress = {});

}  // namespace pravik::record
