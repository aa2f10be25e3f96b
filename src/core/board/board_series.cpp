/*
 * Answers questions about a series by asking the facet of the generation its key belongs to; the
 * sensor alternative held in the key picks the branch. A board without that facet gives false or
 * nothing, so callers need no generation check of their own.
 */
#include "board/board_series.h"

#include "board/board.h"
#include "board/gen2_board.h"
#include "board/gen3_board.h"

namespace pravik {

bool seriesOn(const Board& board, const SeriesKey& series) {
    if (const auto* sensor = std::get_if<Gen2Sensor>(&series.sensor)) {
        const Gen2Board* gen2 = board.gen2();
        // Generation-2 sensors exist at the base location only; the same sensor with another
        // location is off.
        return gen2 != nullptr && series.location.isBase() && gen2->sensorOn(*sensor);
    }
    const Gen3Board* gen3 = board.gen3();
    return gen3 != nullptr &&
           gen3->sensorSelected(series.location, std::get<SensorType>(series.sensor));
}

bool seriesCharted(const Board& board, const SeriesKey& series) {
    if (!seriesOn(board, series)) {
        return false;
    }
    const auto* sensor = std::get_if<SensorType>(&series.sensor);
    // No null check on gen3() is needed: seriesOn has just returned true for a SensorType, which
    // takes a generation-3 facet.
    return sensor == nullptr || board.gen3()->sensorCharted(series.location, *sensor);
}

std::vector<SeriesKey> seriesOn(const Board& board) {
    std::vector<SeriesKey> out;
    if (const Gen2Board* gen2 = board.gen2()) {
        for (Gen2Sensor sensor : gen2->activeSensors()) {
            out.push_back(Gen2Board::series(sensor));
        }
    }
    if (board.gen3() != nullptr) {
        for (const auto& [location, sensors] : board.gen3State().selected) {
            for (const auto& [sensor, on] : sensors) {
                // An entry can be present and false, so being listed is not enough.
                if (on) {
                    out.push_back(SeriesKey{location, sensor});
                }
            }
        }
    }
    return out;
}

std::optional<double> latestValue(const Board& board, const SeriesKey& series) {
    const ReadingList* list = board.readings(series);
    if (list == nullptr || list->empty()) {
        return std::nullopt;
    }
    return list->back().value();
}

}  // namespace pravik
