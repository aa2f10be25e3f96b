/*
 * Simulates one board: it answers command lines, moves a simple model of pumps, control loops and
 * fluids forward in time, and produces value lines for the streams that are switched on. Both
 * generations share the same state, kept in maps keyed by location, where an empty string is the
 * board itself and "SC12" is channel 2 of scale board 1. handleCommand changes that state, tick
 * advances it and returns the lines due, and reset rebuilds it from the driver list or the
 * inventory. Several command helpers look up with operator[], so their callers must first check
 * that the address exists.
 */
#include "sim/sim_board.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "sim/chatter.h"

namespace pravik::sim {

namespace {

// Steady flow a running pump gives per volt of amplitude, before the frequency factor.
double flowPerVolt(Driver driver) {
    switch (driver) {
        case Driver::Mini:
            return 0.4;
        case Driver::Max:
            return 12.0;
        case Driver::Std:
            return 4.0;
        case Driver::None:
            break;
    }
    return 0.0;
}

constexpr double kPressurePerFlow = 0.25;  // mbar per µl/min through the chip
constexpr double kGasPerFlow = 0.02;       // sccm per µl/min
constexpr double kFlowTau = 0.3;           // seconds
constexpr double kPressureTau = 0.2;
// Longest step of the model in seconds; tick cuts longer spans into steps of this size.
constexpr double kMaxStep = 0.02;
// After a stall (a suspended process, a busy machine) the streams skip what they missed rather
// than flood the port with stale values.
constexpr int kMaxRoundsPerTick = 100;

// The SplitMix64 mixing function. It spreads neighbouring inputs far apart, so boards with
// consecutive indexes do not get related random sequences. The arithmetic relies on unsigned
// wrap-around.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30U)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27U)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31U);
}

std::string trimmed(std::string_view text) {
    const auto* ws = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(ws);
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(ws) - first + 1));
}

// Accepts the text only if all of it is one finite number: "", "1.5x", " 1", "+1" and "inf" give
// nothing. Negative values pass, so callers that need a lower limit test for it themselves.
std::optional<double> number(std::string_view text) {
    double value = 0.0;
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// As strict as number(): "1.5" fails because ".5" is left over, and a value too large for int
// fails as out of range.
std::optional<int> wholeNumber(std::string_view text) {
    int value = 0;
    if (text.empty()) {
        return std::nullopt;
    }
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Checks the position itself, so command parsers can probe short texts without testing the length
// first.
std::optional<int> digit(std::string_view text, std::size_t pos) {
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') {
        return std::nullopt;
    }
    return text[pos] - '0';
}

// Negative values are printed as zero, because noise around a small reading can fall below it.
std::string fixed(double value, int decimals) {
    std::array<char, 48> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "%.*f", decimals, std::max(value, 0.0));
    return buffer.data();
}

std::vector<std::string> badValue(const std::string& command) {
    return {"ERR: bad value in " + command};
}

std::vector<std::string> missing(const std::string& command) {
    return {"ERR: no such hardware for " + command};
}

// Sensor codes of the stream commands ("DFON", "SC12DPOFF", ...).
struct StreamCode {
    std::string_view code;
    Sensor sensor;
};
constexpr std::array<StreamCode, 9> kGen2StreamCodes = {{
    {"F", Sensor::Flow},
    {"P", Sensor::Pressure},
    {"G", Sensor::Gas},
    {"A1", Sensor::Analog1},
    {"A2", Sensor::Analog2},
    {"A3", Sensor::Analog3},
    {"C", Sensor::Thermal},
    {"VOC", Sensor::Voc},
    {"CO2", Sensor::Co2},
}};
constexpr std::array<StreamCode, 6> kGen3StreamCodes = {{
    {"F", Sensor::Flow},
    {"P", Sensor::Pressure},
    {"G", Sensor::Gas},
    {"A", Sensor::Analog},
    {"VOC", Sensor::Voc},
    {"CO2", Sensor::Co2},
}};

// The whole code has to match, so "A" never finds "A1" and the order of the table does not matter.
template <std::size_t N>
std::optional<Sensor> sensorForCode(const std::array<StreamCode, N>& codes, std::string_view code) {
    for (const auto& entry : codes) {
        if (entry.code == code) {
            return entry.sensor;
        }
    }
    return std::nullopt;
}

// The numbers are the loop types that step() switches on and that generation-3 commands send
// directly: 4 doses a volume, 5 and 6 hold a pressure, 7 holds a gas flow, and 1 to 3 hold a flow.
constexpr std::array<std::pair<std::string_view, int>, 8> kGen2LoopTypes = {{
    {"NONE", 0},
    {"LF", 1},
    {"HF", 2},
    {"PD", 3},
    {"VD", 4},
    {"DPC", 5},
    {"SPC", 6},
    {"GF", 7},
}};

// These prefixes differ from the codes in the stream commands: "DFON" switches on flow, which is
// then reported as "V=", and pressure goes from "P" to "p=".
std::string_view valuePrefix(Sensor sensor) {
    switch (sensor) {
        case Sensor::Flow:
            return "V";
        case Sensor::Pressure:
            return "p";
        case Sensor::Gas:
            return "G";
        case Sensor::Analog:
            return "A";
        case Sensor::Co2:
            return "CO2";
        case Sensor::Voc:
            return "VOC";
        case Sensor::Analog1:
            return "A1";
        case Sensor::Analog2:
            return "A2";
        case Sensor::Analog3:
            return "A3";
        case Sensor::Thermal:
            return "TC";
    }
    return "?";
}

}  // namespace

SimBoard SimBoard::gen2(std::string drivers, std::uint64_t seed, int index) {
    return SimBoard(Generation::Two, std::move(drivers), {}, seed, index);
}

SimBoard SimBoard::gen3(Inventory inventory, std::uint64_t seed, int index) {
    return SimBoard(Generation::Three, {}, std::move(inventory), seed, index);
}

SimBoard::SimBoard(Generation generation, std::string drivers, Inventory inventory,
                   std::uint64_t seed, int index)
    : _generation(generation),
      _drivers(std::move(drivers)),
      _inventory(std::move(inventory)),
      _rng(splitMix(seed ^ splitMix(static_cast<std::uint64_t>(index) + 1))) {
    std::array<char, 16> id{};
    // Twelve hexadecimal digits hold the 48 bits left by the mask, and with the terminator they
    // fit the buffer. The same seed and index give the same ID again.
    std::snprintf(id.data(), id.size(), "%012llX",
                  static_cast<unsigned long long>(
                      splitMix(seed * 31 + static_cast<std::uint64_t>(index)) & 0xFFFFFFFFFFFFULL));
    _id = id.data();
    reset();
}

std::string SimBoard::typeName() const {
    return _generation == Generation::Two ? "Tessaro2" : "Tessaro3";
}

// Puts switches, pumps, loops and streams back to their start state. The ID, the stream rate and
// the random engine are left alone, so a reset board keeps its identity and does not repeat its
// noise.
void SimBoard::reset() {
    _led = false;
    _valves = {};
    _bistableOpen = false;
    _pumps.clear();
    _sockets.clear();
    _loops.clear();
    _fluids.clear();
    _sensors.clear();
    _streams.clear();
    _phase = 0.0;

    // The board itself has a loop and a fluid in both generations, which lets commands for the
    // empty location skip a presence check.
    _loops[""] = {};
    _fluids[""] = {};
    if (_generation == Generation::Two) {
        // Channels 1 to 4 sit on the four-channel driver; 5 and 6 on the second and third module
        // named in the driver list.
        const auto moduleDriver = [this](std::size_t slot) {
            // Channel 5 reads slot 1 and channel 6 reads slot 2. A list too short for the slot
            // counts as 'H', a Max driver.
            const char code = slot < _drivers.size() ? _drivers[slot] : 'H';
            return code == 'L' ? Driver::Mini : code == 'D' ? Driver::Std : Driver::Max;
        };
        for (int i = 1; i <= 6; ++i) {
            const Driver driver =
                i <= 4 ? Driver::Max : moduleDriver(static_cast<std::size_t>(i - 4));
            // The empty fluid name puts all six pumps into one shared fluid, so their flows add
            // up.
            _pumps["P" + std::to_string(i)] = Pump{{}, driver, ""};
        }
        _loops[""].kp = 1.0;
        _loops[""].ki = 0.1;
        _sensors[""] = {Sensor::Flow,    Sensor::Pressure, Sensor::Gas,
                        Sensor::Analog1, Sensor::Analog2,  Sensor::Analog3,
                        Sensor::Thermal, Sensor::Voc,      Sensor::Co2};
        return;
    }
    // A base pump's name follows from its driver, not from its place in the list: a base with only
    // a Max driver has P2 and no P1.
    const std::array<std::pair<Driver, std::string>, 3> basePumps = {
        {{Driver::Mini, "P1"}, {Driver::Max, "P2"}, {Driver::Std, "P3"}}};
    for (const auto& [driver, name] : basePumps) {
        if (std::find(_inventory.baseDrivers.begin(), _inventory.baseDrivers.end(), driver) !=
            _inventory.baseDrivers.end()) {
            _pumps[name] = Pump{{}, driver, ""};
        }
    }
    _sensors[""] = _inventory.baseSensors;
    for (const auto& [board, channels] : _inventory.scaleBoards) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // Index 1 on scale board 1 becomes "SC12". Parsers and value lines cut this name at
            // fixed positions, so board and channel must stay single digits.
            const auto location = "SC" + std::to_string(board) + std::to_string(c + 1);
            // A channel without a driver gets no pump but still has a loop, a fluid and its
            // sensors. In the demo inventory "SC14PON" is therefore refused as missing hardware,
            // while "SC14CT1" is accepted.
            if (channels[c].driver != Driver::None) {
                _pumps[location + "P"] = Pump{{}, channels[c].driver, location};
            }
            _loops[location] = {};
            _fluids[location] = {};
            _sensors[location] = channels[c].sensors;
        }
    }
    for (const auto& [board, sockets] : _inventory.switchBoards) {
        for (std::size_t s = 0; s < sockets.size(); ++s) {
            // Unoccupied sockets get no entry, which is how socketCommand recognises missing
            // hardware.
            if (sockets[s]) {
                _sockets[{board, static_cast<int>(s) + 1}] = {};
            }
        }
    }
    for (const auto& [board, channels] : _inventory.senseBoards) {
        for (std::size_t c = 0; c < channels.size(); ++c) {
            // Sense channels get sensors only. They have no fluid, so valueLine falls back to a
            // still one.
            _sensors["SE" + std::to_string(board) + std::to_string(c + 1)] = channels[c];
        }
    }
}

std::vector<std::string> SimBoard::bootLines() {
    auto lines = bootChatter(_rng);
    // Has to stay the last line, since the random chatter comes before it.
    lines.emplace_back("System ready");
    return lines;
}

std::string SimBoard::noiseLine() {
    // The qualified name calls the free function; an unqualified call would find this method
    // instead.
    return pravik::sim::noiseLine(_rng);
}

void SimBoard::setRate(double hertz) {
    // Zero, negative, infinite and NaN rates are ignored and the old rate stays, which keeps the
    // division in tick() valid.
    if (hertz > 0.0 && std::isfinite(hertz)) {
        _rate = hertz;
        // Time saved up at a slower rate must not come out as a burst at the faster one.
        _phase = std::fmod(_phase, 1.0 / _rate);
    }
}

std::optional<PumpState> SimBoard::pump(std::string_view name) const {
    const auto it = _pumps.find(name);
    return it == _pumps.end() ? std::nullopt : std::optional(it->second.state);
}

bool SimBoard::valve(int number) const {
    return number >= 1 && number <= 2 && _valves[static_cast<std::size_t>(number - 1)];
}

std::optional<SocketState> SimBoard::socket(int board, int socket) const {
    const auto it = _sockets.find({board, socket});
    return it == _sockets.end() ? std::nullopt : std::optional(it->second);
}

std::optional<LoopState> SimBoard::loop(std::string_view location) const {
    const auto it = _loops.find(location);
    return it == _loops.end() ? std::nullopt : std::optional(it->second);
}

std::optional<FluidState> SimBoard::fluid(std::string_view location) const {
    const auto it = _fluids.find(location);
    return it == _fluids.end() ? std::nullopt : std::optional(it->second);
}

// Answers the commands common to both generations and passes the rest to the parser of its
// generation. An empty list means the command was carried out silently or the line was blank;
// problems come back as "ERR:" lines.
std::vector<std::string> SimBoard::handleCommand(std::string_view line) {
    const auto command = trimmed(line);
    if (command.empty()) {
        return {};
    }
    if (command == "V") {
        return {std::string(_generation == Generation::Two ? kGen2Version : kGen3Version)};
    }
    if (command == "GETID") {
        return {"ID=" + _id};
    }
    if (command == "LEDON" || command == "LEDOFF") {
        _led = command == "LEDON";
        return {};
    }
    if (command == "#") {
        if (_generation == Generation::Two) {
            return {"Driver:" + _drivers};
        }
        // The stored block is sent back line by line, closing "OK: END" included.
        return _inventory.lines;
    }
    auto reply = _generation == Generation::Two ? handleGen2(command) : handleGen3(command);
    // No value means that no parser knew the command. An empty reply is different: it stands for
    // silent success.
    if (!reply) {
        return {"ERR: unknown command " + command};
    }
    return *reply;
}

// Parses the flat generation-2 commands by their first characters. It returns no value for an
// unknown form, an "ERR:" line for a bad value or missing channel, and an empty reply once the
// state is changed.
std::optional<SimBoard::Reply> SimBoard::handleGen2(const std::string& command) {
    const std::string_view cmd = command;
    if (cmd.size() >= 3 && cmd[0] == 'F' && cmd[2] == '=') {
        const auto group = digit(cmd, 1);
        const auto frequency = number(cmd.substr(3));
        if (!group || *group > 2 || !frequency || *frequency < 0) {
            return badValue(command);
        }
        // Group 0 drives channels 1 to 4, group 1 channel 5, group 2 channel 6.
        const int first = *group == 0 ? 1 : *group + 4;
        // Group 2 gives first = 0 + 2 + 4 = 6 and last = 6, while group 0 covers 1 to 4.
        const int last = *group == 0 ? 4 : first;
        for (int i = first; i <= last; ++i) {
            _pumps["P" + std::to_string(i)].state.frequency = *frequency;
        }
        return Reply{};
    }
    // "CS1=2" gives shape 2 to channel 5; the groups are the same as for the frequency.
    if (cmd.size() >= 4 && cmd.substr(0, 2) == "CS" && cmd[3] == '=') {
        const auto group = digit(cmd, 2);
        const auto shape = wholeNumber(cmd.substr(4));
        if (!group || *group > 2 || !shape || *shape < 0 || *shape > 3) {
            return badValue(command);
        }
        const int first = *group == 0 ? 1 : *group + 4;
        const int last = *group == 0 ? 4 : first;
        for (int i = first; i <= last; ++i) {
            _pumps["P" + std::to_string(i)].state.shape = *shape;
        }
        return Reply{};
    }
    // The minimum length of three leaves at least one character in rest, so rest[0] below is
    // valid.
    if (cmd.size() >= 3 && cmd[0] == 'P' && digit(cmd, 1)) {
        const int channel = *digit(cmd, 1);
        const auto rest = cmd.substr(2);
        if (channel < 1 || channel > 6) {
            return missing(command);
        }
        auto& state = _pumps["P" + std::to_string(channel)].state;
        if (rest == "OFF") {
            state.on = false;
            return Reply{};
        }
        if (rest[0] == 'V') {
            const auto amplitude = number(rest.substr(1));
            if (!amplitude || *amplitude < 0) {
                return badValue(command);
            }
            state.amplitude = *amplitude;
            // Setting an amplitude also starts the pump here: "P3V100" is enough to run channel 3.
            // Generation 3 needs a separate "ON".
            state.on = true;
            return Reply{};
        }
        return std::nullopt;
    }
    if (cmd == "VBON" || cmd == "VBOFF") {
        _bistableOpen = cmd == "VBON";
        return Reply{};
    }
    // The digit keeps "VBON" and the version query "V" out of this branch.
    if (cmd.size() >= 3 && cmd[0] == 'V' && digit(cmd, 1) &&
        (cmd.substr(2) == "ON" || cmd.substr(2) == "OFF")) {
        const int number = *digit(cmd, 1);
        if (number < 1 || number > 2) {
            return missing(command);
        }
        _valves[static_cast<std::size_t>(number - 1)] = cmd.substr(2) == "ON";
        return Reply{};
    }
    if (cmd[0] == 'D') {
        return sensorCommand("", cmd);
    }
    if (cmd.substr(0, 2) == "RS") {
        for (const auto& [name, type] : kGen2LoopTypes) {
            if (cmd.substr(2) == name) {
                _loops[""].type = type;
                // Type 0 means no control, so a loop that is running has to stop with it. "RSNONE"
                // does both.
                if (type == 0) {
                    _loops[""].running = false;
                }
                return Reply{};
            }
        }
        return badValue(command);
    }
    if (cmd.substr(0, 2) == "RT") {
        const auto target = wholeNumber(cmd.substr(2));
        if (!target || *target < 0) {
            return badValue(command);
        }
        _loops[""].target = *target;
        return Reply{};
    }
    if (cmd.size() >= 3 && cmd.substr(0, 2) == "RK") {
        const auto gain = number(cmd.substr(3));
        auto& loop = _loops[""];
        // Picks the gain named by the third letter, so "RKP1.5" sets kp to 1.5. An unknown letter
        // makes the command unknown, while a bad number is reported as a bad value. The gains are
        // stored but do not influence step().
        double* field = cmd[2] == 'P'   ? &loop.kp
                        : cmd[2] == 'I' ? &loop.ki
                        : cmd[2] == 'D' ? &loop.kd
                                        : nullptr;
        if (field == nullptr) {
            return std::nullopt;
        }
        if (!gain) {
            return badValue(command);
        }
        *field = *gain;
        return Reply{};
    }
    if (cmd == "RR") {
        if (_loops[""].type == 0) {
            return Reply{"ERR: no control type selected"};
        }
        startLoop(_loops[""], _fluids[""]);
        return Reply{};
    }
    if (cmd == "RP") {
        // Type and target survive a stop, so "RR" can start the same control again.
        _loops[""].running = false;
        return Reply{};
    }
    return std::nullopt;
}

// Splits an address from the command that follows it, checks that the hardware exists, and hands
// the remainder to a pump, loop, sensor or socket helper. "SC12PV80" becomes location "SC12", pump
// "SC12P" and remainder "V80".
std::optional<SimBoard::Reply> SimBoard::handleGen3(const std::string& command) {
    const std::string_view cmd = command;
    // Addresses carry board, channel and socket numbers as single digits written together
    // ("SC12P" is scale board 1, channel 2), which is all the modular board has room for.
    if (cmd.size() >= 2 && cmd[0] == 'P' && digit(cmd, 1)) {
        const auto name = std::string(cmd.substr(0, 2));
        // This check must come first, because pumpCommand would otherwise create a pump that is
        // not plugged in.
        if (!_pumps.contains(name)) {
            return missing(command);
        }
        return pumpCommand(name, cmd.substr(2));
    }
    const auto kind = cmd.substr(0, 2);
    // Requiring a fifth character guarantees that rest is not empty when its first letter is read.
    if ((kind == "SC" || kind == "SE" || kind == "SW") && digit(cmd, 2) && digit(cmd, 3) &&
        cmd.size() > 4) {
        const auto location = std::string(cmd.substr(0, 4));
        const auto rest = cmd.substr(4);
        if (kind == "SW") {
            return socketCommand(*digit(cmd, 2), *digit(cmd, 3), rest);
        }
        if (rest[0] == 'D') {
            if (!_sensors.contains(location)) {
                return missing(command);
            }
            return sensorCommand(location, rest);
        }
        if (kind == "SC" && rest[0] == 'P') {
            if (!_pumps.contains(location + "P")) {
                return missing(command);
            }
            return pumpCommand(location + "P", rest.substr(1));
        }
        if (kind == "SC" && rest[0] == 'C') {
            if (!_loops.contains(location)) {
                return missing(command);
            }
            // The leading "C" stays in rest, so channel commands and the base commands below reach
            // loopCommand in the same form.
            return loopCommand(location, rest);
        }
        return std::nullopt;
    }
    if (cmd[0] == 'C') {
        return loopCommand("", cmd);
    }
    if (cmd[0] == 'D') {
        return sensorCommand("", cmd);
    }
    return std::nullopt;
}

std::optional<SimBoard::Reply> SimBoard::pumpCommand(const std::string& name,
                                                     std::string_view rest) {
    auto& state = _pumps[name].state;
    // Puts the text back together for error replies: "SC12P" and "V-1" give "SC12PV-1".
    const auto command = name + std::string(rest);
    // Tested before the letter commands, which know no "O" and would treat both words as unknown.
    if (rest == "ON" || rest == "OFF") {
        state.on = rest == "ON";
        return Reply{};
    }
    if (rest.empty()) {
        return std::nullopt;
    }
    // Parsed ahead of the switch, so it may be empty for letters that do not use it; the cases
    // that need it test it.
    const auto value = number(rest.substr(1));
    switch (rest[0]) {
        case 'V':
            if (!value || *value < 0) {
                return badValue(command);
            }
            state.amplitude = *value;
            return Reply{};
        case 'F':
            if (!value || *value < 0) {
                return badValue(command);
            }
            state.frequency = *value;
            return Reply{};
        case 'S': {
            const auto shape = wholeNumber(rest.substr(1));
            if (!shape || *shape < 0 || *shape > 3) {
                return badValue(command);
            }
            state.shape = *shape;
            return Reply{};
        }
        default:
            return std::nullopt;
    }
}

std::optional<SimBoard::Reply> SimBoard::loopCommand(const std::string& location,
                                                     std::string_view rest) {
    auto& loop = _loops[location];
    const auto command = location + std::string(rest);
    // Both words are handled before the second letter is read as a parameter.
    if (rest == "CON") {
        if (loop.type == 0) {
            return Reply{"ERR: no control type selected for " + command};
        }
        startLoop(loop, _fluids[location]);
        return Reply{};
    }
    if (rest == "COFF") {
        loop.running = false;
        return Reply{};
    }
    if (rest.size() < 2) {
        return std::nullopt;
    }
    // The length check above makes this cut valid; a bare "CV" leaves an empty text, which
    // number() rejects.
    const auto value = number(rest.substr(2));
    switch (rest[1]) {
        case 'T': {
            const auto type = wholeNumber(rest.substr(2));
            if (!type || *type < 0 || *type > 7) {
                return badValue(command);
            }
            loop.type = *type;
            if (*type == 0) {
                loop.running = false;
            }
            return Reply{};
        }
        case 'H': {
            const auto hysteresis = wholeNumber(rest.substr(2));
            if (!hysteresis || *hysteresis < 0) {
                return badValue(command);
            }
            // Kept for the loop state only; step() does not use it.
            loop.hysteresis = *hysteresis;
            return Reply{};
        }
        case 'V':
        // Target and gains may be fractional or negative. A negative target is harmless to the
        // model, since step() never lets the drive fall below zero.
        case 'P':
        case 'I':
        case 'D': {
            if (!value) {
                return badValue(command);
            }
            double& field = rest[1] == 'V'   ? loop.target
                            : rest[1] == 'P' ? loop.kp
                            : rest[1] == 'I' ? loop.ki
                                             : loop.kd;
            field = *value;
            return Reply{};
        }
        default:
            return std::nullopt;
    }
}

// Takes the sensor code from between "D" and "ON" or "OFF" and switches the matching streams. A
// code this generation does not know makes the command unknown; a known sensor that is not fitted
// is reported as missing.
std::optional<SimBoard::Reply> SimBoard::sensorCommand(const std::string& location,
                                                       std::string_view rest) {
    const auto command = location + std::string(rest);
    bool on = false;
    std::string_view code;
    // In "DFON" the code is 4 - 3 = 1 character long, starting at index 1. "DON" has no code and
    // is refused by the length test.
    if (rest.size() > 3 && rest.ends_with("ON") && !rest.ends_with("OFF")) {
        on = true;
        code = rest.substr(1, rest.size() - 3);
    } else if (rest.size() > 4 && rest.ends_with("OFF")) {
        code = rest.substr(1, rest.size() - 4);
    } else {
        return std::nullopt;
    }
    const auto& present = _sensors[location];
    std::vector<Sensor> wanted;
    if (code == "S" && _generation == Generation::Three) {
        // The combined gas-sensor switch covers whichever of CO2 and VOC the channel has.
        for (const auto sensor : {Sensor::Co2, Sensor::Voc}) {
            if (hasSensor(present, sensor)) {
                wanted.push_back(sensor);
            }
        }
    } else {
        const auto sensor = _generation == Generation::Two ? sensorForCode(kGen2StreamCodes, code)
                                                           : sensorForCode(kGen3StreamCodes, code);
        if (!sensor) {
            return std::nullopt;
        }
        if (hasSensor(present, *sensor)) {
            wanted.push_back(*sensor);
        }
    }
    if (wanted.empty()) {
        return missing(command);
    }
    // Time saved up before the first stream was on must not count, so the first value comes a full
    // period later.
    if (_streams.empty()) {
        _phase = 0.0;
    }
    for (const auto sensor : wanted) {
        if (on) {
            _streams.insert({location, sensor});
        } else {
            _streams.erase({location, sensor});
        }
    }
    return Reply{};
}

// The number means two things: for plain "ON" and "OFF" it is a valve channel, for the other
// commands it is a socket.
std::optional<SimBoard::Reply> SimBoard::socketCommand(int board, int number,
                                                       std::string_view rest) {
    const auto command = "SW" + std::to_string(board) + std::to_string(number) + std::string(rest);
    if (rest == "ON" || rest == "OFF") {
        // Valve channels are counted over the whole board: socket s carries 2s - 1 and 2s.
        const auto it = _sockets.find({board, (number + 1) / 2});
        // "SW13ON" is channel 3: (3 + 1) / 2 gives socket 2, and the odd number selects valve A.
        // "SW14ON" selects valve B of the same socket.
        if (number < 1 || it == _sockets.end()) {
            return missing(command);
        }
        (number % 2 == 1 ? it->second.valveA : it->second.valveB) = rest == "ON";
        return Reply{};
    }
    const auto it = _sockets.find({board, number});
    static const std::array<std::string_view, 8> kSocketCommands = {"T1",  "T2",   "AON",  "AOFF",
                                                                    "BON", "BOFF", "OPEN", "CLOSE"};
    // The verb is checked before the socket, so a misspelt command is reported as unknown even
    // where the socket is missing as well.
    if (std::find(kSocketCommands.begin(), kSocketCommands.end(), rest) == kSocketCommands.end()) {
        return std::nullopt;
    }
    if (it == _sockets.end()) {
        return missing(command);
    }
    auto& socket = it->second;
    // The list above has already limited rest, so its first letter is enough to tell the groups
    // apart.
    if (rest[0] == 'T') {
        socket.mode = rest == "T1" ? 1 : 2;
    } else if (rest[0] == 'A') {
        socket.valveA = rest == "AON";
    } else if (rest[0] == 'B') {
        socket.valveB = rest == "BON";
    } else {
        socket.open = rest == "OPEN";
    }
    return Reply{};
}

void SimBoard::startLoop(LoopState& loop, FluidState& fluid) {
    loop.running = true;
    // A new start doses the full volume again, even if the last run was stopped halfway. Flow and
    // pressure carry on from where they are.
    fluid.dosed = 0.0;
}

// Moves the model forward by the elapsed time, then emits the stream rounds that have come due.
// The rounds of one call share the state at its end and differ only by noise. Lines such as
// "DOSE_DONE" come before the values.
std::vector<std::string> SimBoard::tick(std::chrono::microseconds elapsed) {
    std::vector<std::string> out;
    // Negative spans count as zero, and a long pause is cut to five seconds.
    const double seconds = std::clamp(std::chrono::duration<double>(elapsed).count(), 0.0, 5.0);
    // A span of 0.05 s runs as steps of 0.02, 0.02 and 0.01 s. The small limit stops rounding
    // leftovers from adding an extra step.
    for (double left = seconds; left > 1e-9; left -= kMaxStep) {
        step(std::min(left, kMaxStep), out);
    }
    if (_streams.empty()) {
        _phase = 0.0;
        return out;
    }
    _phase += seconds;
    const double period = 1.0 / _rate;
    // At 100 Hz, 0.035 s saved up gives three rounds and leaves 0.005 s for the next call.
    for (int round = 0; _phase >= period && round < kMaxRoundsPerTick; ++round) {
        _phase -= period;
        emitValues(out);
    }
    // When the round limit was reached, whole periods are still left over; this drops them and
    // keeps the fraction. Five seconds at 100 Hz would owe 500 rounds, of which 100 are sent.
    _phase = std::fmod(_phase, period);
    return out;
}

void SimBoard::step(double seconds, std::vector<std::string>& out) {
    for (auto& [location, fluid] : _fluids) {
        double drive = 0.0;
        for (const auto& [name, pump] : _pumps) {
            if (pump.fluid == location && pump.state.on) {
                const double f = pump.state.frequency;
                // The frequency factor rises from 0 towards 1 and is one half at 200. A Max driver
                // at amplitude 100 and frequency 200 gives 12 * 100 * 0.5 = 600 µl/min.
                drive += flowPerVolt(pump.driver) * pump.state.amplitude * f / (f + 200.0);
            }
        }
        auto& loop = _loops[location];
        // A running loop replaces the drive summed from the pumps instead of adding to it.
        if (loop.running) {
            // The board's controller is not modelled term by term: whatever the gains, the
            // regulated quantity settles on its target within a few seconds.
            switch (loop.type) {
                // A target of 100 µl gives 3000 µl/min, which is 50 µl per second. The clamp sets
                // the rate for targets below 2 and above 200.
                case 4:
                    // Dosing runs at a rate that finishes any volume in about two seconds.
                    drive = std::clamp(loop.target * 30.0, 60.0, 6000.0);
                    break;
                case 5:
                // Works back from the pressure the flow will cause: 100 mbar needs 100 / 0.25 =
                // 400 µl/min.
                case 6:
                    drive = loop.target / kPressurePerFlow;
                    break;
                case 7:
                    drive = loop.target / kGasPerFlow;
                    break;
                default:
                    drive = loop.target;
                    break;
            }
        }
        drive = std::max(drive, 0.0);
        // Share of the remaining distance covered in this step. The exponential form cannot
        // overshoot, whatever the step length; a full 0.02 s step covers about 6.4 percent.
        const double flowGain = 1.0 - std::exp(-seconds / kFlowTau);
        const double pressureGain = 1.0 - std::exp(-seconds / kPressureTau);
        // The order matters: pressure and gas follow the flow just updated, so they lag behind it.
        fluid.flow += (drive - fluid.flow) * flowGain;
        fluid.pressure += (fluid.flow * kPressurePerFlow - fluid.pressure) * pressureGain;
        fluid.gas += (fluid.flow * kGasPerFlow - fluid.gas) * pressureGain;
        if (loop.running && loop.type == 4) {
            // Flow is per minute and the step is in seconds, hence the 60. The actual flow is
            // counted, not the drive, so the start-up lag makes a dose take a little longer.
            fluid.dosed += fluid.flow * seconds / 60.0;
            if (fluid.dosed >= loop.target) {
                // The loop ends by itself but keeps its type and target for another start. The
                // reply reports the target rounded to a whole number, not the amount counted.
                loop.running = false;
                fluid.dosed = 0.0;
                const auto volume = std::to_string(std::lround(loop.target));
                if (location.empty()) {
                    out.push_back("DOSE_DONE=" + volume);
                } else {
                    // Location "SC12" is written as "SC1C2" in reports, the same form that
                    // valueLine uses.
                    out.push_back("SC" + location.substr(2, 1) + "C" + location.substr(3, 1) +
                                  " DOSE_DONE=" + volume);
                }
            }
        }
    }
}

void SimBoard::emitValues(std::vector<std::string>& out) {
    for (const auto& stream : _streams) {
        out.push_back(valueLine(stream));
    }
}

// A normal distribution needs a sigma above zero; callers ensure this with a constant part that
// remains when the reading is zero.
double SimBoard::noise(double sigma) {
    return std::normal_distribution<double>(0.0, sigma)(_rng);
}

std::string SimBoard::valueLine(const StreamId& stream) {
    static const FluidState kStill;
    // Uses find so that asking for a sense channel does not add a fluid for step() to simulate.
    const auto it = _fluids.find(stream.location);
    const FluidState& fluid = it == _fluids.end() ? kStill : it->second;
    std::string value;
    switch (stream.sensor) {
        case Sensor::Flow:  // sent in ml/min
            // The model works in µl/min, so a flow of 600 is sent as about 0.60000.
            value = fixed((fluid.flow + noise(0.004 * fluid.flow + 0.05)) / 1000.0, 5);
            break;
        case Sensor::Pressure:  // sent in bar
            value = fixed((fluid.pressure + noise(0.003 * fluid.pressure + 0.2)) / 1000.0, 4);
            break;
        case Sensor::Gas:
            value = fixed(fluid.gas + noise(0.004 * fluid.gas + 0.01), 3);
            break;
        case Sensor::Analog:  // volts
            // The analog input follows the pressure of its fluid: 100 mbar gives about 1.2 + 0.2 =
            // 1.4 V, and readings stop at 5 V.
            value = fixed(std::min(1.2 + fluid.pressure * 0.002 + noise(0.003), 5.0), 3);
            break;
        case Sensor::Analog1:
        case Sensor::Analog2:
        case Sensor::Analog3: {  // 12-bit counts
            const int input = stream.sensor == Sensor::Analog1   ? 1
                              : stream.sensor == Sensor::Analog2 ? 2
                                                                 : 3;
            // The three inputs rest near 800, 1600 and 2400 counts, so a mix-up between them shows
            // at once.
            value = std::to_string(std::clamp(std::lround(800.0 * input + noise(4.0)), 0L, 4095L));
            break;
        }
        case Sensor::Thermal:
            value = fixed(0.0262 + noise(0.0001), 5);
            break;
        case Sensor::Co2:  // ppm
            value = std::to_string(std::clamp(std::lround(420.0 + noise(8.0)), 400L, 450L));
            break;
        case Sensor::Voc:  // index
            value = std::to_string(std::clamp(std::lround(100.0 + noise(3.0)), 0L, 500L));
            break;
    }
    const auto prefix = std::string(valuePrefix(stream.sensor)) + "=";
    if (stream.location.empty()) {
        return prefix + value;
    }
    // Cuts the location after the board digit: "SC12" gives "SC1C2 V=0.60000". Values of the board
    // itself carry no address.
    return stream.location.substr(0, 3) + "C" + stream.location.substr(3) + " " + prefix + value;
}

}  // namespace pravik::sim
