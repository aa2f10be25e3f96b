#pragma once

#include <random>
#include <string>
#include <vector>

namespace pravik::sim {

// Lines a board prints that belong to no protocol form: the program has to let them pass.

// What a freshly reset board prints before "System ready" (possibly nothing).
[[nodiscard]] std::vector<std::string> bootChatter(std::mt19937_64& rng);

// A stray debug line, as firmware with logging left on sends between its real lines.
[[nodiscard]] std::string noiseLine(std::mt19937_64& rng);

}  // namespace pravik::sim
