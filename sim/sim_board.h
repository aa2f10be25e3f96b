#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "sim/inventory.h"

namespace pravik::sim {

enum class Generation { Two, Three };

struct PumpState {
    double amplitude = 0.0;    // volts
    double frequency = 100.0;  // hertz
    int shape = 0;
    bool on = false;
};

// One valve socket of a switch extension.
struct SocketState {
    int mode = 0;  // 0 not configured, 1 two monostable valves, 2 one bistable valve
    bool valveA = false;
    bool valveB = false;
    bool open = false;
};

// Closed-loop settings of one channel. Type codes are those of the modular board (0 none, 1 low
// flow, 2 high flow, 3 indirect flow, 4 volume dosing, 5 dynamic pressure, 6 static pressure,
// 7 gas flow); the generation-2 "RS.." selections map onto the same codes.
struct LoopState {
    int type = 0;
    double target = 0.0;  // µl/min, µl, mbar or sccm, after the type
    double kp = 0.0;
    double ki = 0.06;
    double kd = 0.0;
    int hysteresis = 5;
    bool running = false;
};

// The liquid path behind one channel, in the units the controllers think in.
struct FluidState {
    double flow = 0.0;      // µl/min
    double pressure = 0.0;  // mbar
    double gas = 0.0;       // sccm
    double dosed = 0.0;     // µl of the running dose
};

// A value stream: location "" is the base board (and the whole generation-2 board), "SC12" is
// channel 2 of scale extension 1, "SE11" channel 1 of sense extension 1.
struct StreamId {
    std::string location;
    Sensor sensor;
    auto operator<=>(const StreamId&) const = default;
};

// The firmware of one simulated board, without any I/O: commands go in, lines to send come out,
// and time only moves when the caller says so, which keeps every reply reproducible for a seed.
class SimBoard {
  public:
    static constexpr std::string_view kGen2Version = "Tessaro v2.7";
    static constexpr std::string_view kGen3Version = "Tessaro v3.2";
    static constexpr std::string_view kDefaultGen2Drivers = "4HD";

    [[nodiscard]] static SimBoard gen2(std::string drivers, std::uint64_t seed, int index);
    [[nodiscard]] static SimBoard gen3(Inventory inventory, std::uint64_t seed, int index);

    [[nodiscard]] Generation generation() const { return _generation; }
    [[nodiscard]] std::string typeName() const;
    [[nodiscard]] const std::string& id() const { return _id; }

    // One received command line (line end and surrounding blanks are ignored).
    [[nodiscard]] std::vector<std::string> handleCommand(std::string_view line);

    // Advances the physical model and returns the value and dose-done lines that fall due.
    [[nodiscard]] std::vector<std::string> tick(std::chrono::microseconds elapsed);

    // Power-on state: what a board is after being plugged in or reset by the port opening.
    void reset();
    // Boot chatter (maybe none) followed by the "System ready" banner.
    [[nodiscard]] std::vector<std::string> bootLines();
    [[nodiscard]] std::string noiseLine();

    // Value lines per second of every active stream.
    void setRate(double hertz);
    [[nodiscard]] double rate() const { return _rate; }

    [[nodiscard]] bool led() const { return _led; }
    // "P1".."P6" on generation 2; "P1".."P3" and "SC{b}{c}P" on generation 3.
    [[nodiscard]] std::optional<PumpState> pump(std::string_view name) const;
    // Generation 2: monostable valve 1 or 2, and the bistable valve.
    [[nodiscard]] bool valve(int number) const;
    [[nodiscard]] bool bistableOpen() const { return _bistableOpen; }
    [[nodiscard]] std::optional<SocketState> socket(int board, int socket) const;
    [[nodiscard]] std::optional<LoopState> loop(std::string_view location) const;
    [[nodiscard]] std::optional<FluidState> fluid(std::string_view location) const;
    [[nodiscard]] const std::set<StreamId>& streams() const { return _streams; }

  private:
    struct Pump {
        PumpState state;
        Driver driver = Driver::None;
        std::string fluid;
    };
    using Reply = std::vector<std::string>;

    SimBoard(Generation generation, std::string drivers, Inventory inventory, std::uint64_t seed,
             int index);

    [[nodiscard]] std::optional<Reply> handleGen2(const std::string& command);
    [[nodiscard]] std::optional<Reply> handleGen3(const std::string& command);
    [[nodiscard]] std::optional<Reply> pumpCommand(const std::string& name, std::string_view rest);
    [[nodiscard]] std::optional<Reply> loopCommand(const std::string& location,
                                                   std::string_view rest);
    [[nodiscard]] std::optional<Reply> sensorCommand(const std::string& location,
                                                     std::string_view rest);
    [[nodiscard]] std::optional<Reply> socketCommand(int board, int number, std::string_view rest);
    void startLoop(LoopState& loop, FluidState& fluid);

    void step(double seconds, std::vector<std::string>& out);
    void emitValues(std::vector<std::string>& out);
    [[nodiscard]] std::string valueLine(const StreamId& stream);
    [[nodiscard]] double noise(double sigma);

    Generation _generation;
    std::string _drivers;
    Inventory _inventory;
    std::string _id;
    std::mt19937_64 _rng;
    double _rate = 10.0;
    double _phase = 0.0;  // seconds since the last round of value lines

    bool _led = false;
    std::map<std::string, Pump, std::less<>> _pumps;
    std::array<bool, 2> _valves{};
    bool _bistableOpen = false;
    std::map<std::pair<int, int>, SocketState> _sockets;
    std::map<std::string, LoopState, std::less<>> _loops;
    std::map<std::string, FluidState, std::less<>> _fluids;
    std::map<std::string, std::vector<Sensor>, std::less<>> _sensors;
    std::set<StreamId> _streams;
};

}  // namespace pravik::sim
