#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/inventory.h"
#include "sim/sim_board.h"

namespace pravik::sim {

struct BoardSpec {
    Generation generation = Generation::Two;
    std::string drivers;  // generation 2
    Inventory inventory;  // generation 3
};

struct SimOptions {
    std::vector<BoardSpec> boards;
    QString publishDir;
    QString logFile;
    double rate = 10.0;
    bool banner = true;
    bool randomChunking = false;
    bool noise = false;
    std::optional<double> disconnectAfterSeconds;
    std::optional<double> reenumerateAfterSeconds;
    std::uint64_t seed = 0;
};

struct ParsedOptions {
    std::optional<SimOptions> options;  // none when the program should stop
    QString message;                    // help text, or why the arguments were refused
    bool ok = true;                     // false for refused arguments
};

// `arguments` starts with the program name, as QCoreApplication::arguments() does.
[[nodiscard]] ParsedOptions parseOptions(const QStringList& arguments);

// Where boards are published when no folder is given: a per-user folder that the connect menu
// of the program can look into without knowing how the simulator was started.
[[nodiscard]] QString defaultPublishDir();

}  // namespace pravik::sim
