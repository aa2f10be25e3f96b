#pragma once

#include <optional>
#include <vector>

#include "inventory/series_info.h"

namespace pravik {

class Board;

// A board's series as its readers see them, whatever the board's generation; with seriesInfo
// they are all a view, the logger or the remote interface need to know of a series.

// Whether the series' sensor streams: ticked on the board's page (or by a protocol, a session,
// a remote client). False until the board identified as the series' generation.
[[nodiscard]] bool seriesOn(const Board& board, const SeriesKey& series);
// Whether it is on and drawn on the chart; a generation-2 sensor is drawn whenever it is on.
[[nodiscard]] bool seriesCharted(const Board& board, const SeriesKey& series);
// The series switched on, in the order they were first switched on.
[[nodiscard]] std::vector<SeriesKey> seriesOn(const Board& board);
// The newest stored value of the series; none before its first reading.
[[nodiscard]] std::optional<double> latestValue(const Board& board, const SeriesKey& series);

}  // namespace pravik
