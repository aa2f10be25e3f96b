#pragma once

#include <QString>

#include <utility>
#include <vector>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"

namespace pravik {

class Board;

// What the user told the program about a board and the board cannot report: what hangs on its
// valve sockets, its generation-2 valve type, which sensors are ticked and charted, and its name.
// The registry keeps it per board ID while the program runs, so a board that comes back (a cable
// glitch, a restart, another port) is set up as the user left it. What the board resets itself
// and reports or defaults (pumps, control loops, valve positions) is not part of it.
struct DeclaredSetup {
    QString customName;
    ValveDriverType gen2ValveType = ValveDriverType::none;
    // Ticked sensors, in the order they were first ticked.
    std::vector<Gen2Sensor> gen2Sensors;
    std::vector<std::pair<Location, ValveDriverType>> socketTypes;
    std::vector<std::pair<Location, SensorType>> gen3Sensors;
    std::vector<std::pair<Location, SensorType>> gen3Charted;
};

// What the user declared on an identified board, as its facets hold it now. What earlier
// declared for places the board's inventory lacks this time (an extension taken off) is kept.
[[nodiscard]] DeclaredSetup declaredSetupOf(const Board& board, const DeclaredSetup& earlier = {});

// Puts the set-up into the identified board's facets at once, as far as the board's inventory
// still has each place (the rest is skipped with a debug line), so the pages show it straight
// away. What the board itself must be told (socket types, sensor streams) then goes out one
// command per Board::kCommandPause, each as the board holds it when its turn comes: a choice the
// user makes meanwhile is not undone.
void applyDeclaredSetup(Board& board, const DeclaredSetup& setup);

}  // namespace pravik
