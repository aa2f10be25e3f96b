#pragma once

#include <QByteArray>
#include <QString>

namespace pravik {
class Board;
}

// The retained board topics' payloads, from what the program knows of a board.
namespace pravik::telemetry {

// The board's name in topics: its ID, else its port.
[[nodiscard]] QString boardKey(const Board& board);
// {"id","port","name","generation","type","firmware","inventory"}
[[nodiscard]] QByteArray boardInfoPayload(const Board& board);
// {"connected":true, pumps, valves and control loops as the program set or learnt them}
[[nodiscard]] QByteArray boardStatePayload(const Board& board);
[[nodiscard]] QByteArray goneStatePayload();

}  // namespace pravik::telemetry
