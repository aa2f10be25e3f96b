// How soon an alarm's stop commands reach the board after the reading that crosses its limit,
// with the program under the streaming benchmark's load: the window on the sensors page, three
// simulated boards streaming every sensor into it, the CSV logger running. A fourth board, a
// generation-3 board played on a pseudo-terminal from threads of its own, streams its pressure at
// a port's full rate (about 1,300 lines a second) and has a limit with the action stopBoard.
// Every so often one value of the stream is past the limit and the next are back below, which
// re-arms it.
//
// Each crossing is timed from the moment its line is written into the pseudo-terminal to the
// moment the last of the stop commands is read out of it. That is the span the budget names (the
// chunk's arrival at the board to the commands written) plus the terminal's transit both ways, so
// the figures bound it from above.
//
// The second run adds a fifth board, also on a pseudo-terminal, whose pressure flaps across a
// notify limit without hysteresis on every line at the same full rate (about 650 crossings a
// second): the stop of the first board must not wait behind the alarms of the second.
//
// PRAVIK_BENCH_CROSSINGS sets how many crossings are timed (default 300).

#include <poll.h>
#include <unistd.h>

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "alarm/alarm_service.h"
#include "bench_support.h"
#include "startup.h"
#include "streaming_rig.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

using testing::kChipInventory;
// The last of the board's safe state: every pump, then every control loop.
constexpr char kLastStop[] = "SC11COFF";
constexpr char kNormalLine[] = "SC1C1 p=0.500\r\n";
constexpr char kCrossingLine[] = "SC1C1 p=1.500\r\n";
// A 115200-baud port carries about 1,300 short value lines a second: 13 every 10 ms.
constexpr int kLinesPerTick = 13;
constexpr auto kTick = std::chrono::milliseconds(10);

// The board's side: a writer thread streams value lines and, when asked, one crossing line; a
// reader thread reads what the program sends and notes when the last stop command arrives.
class StreamingBoard {
  public:
    // flapping: every other line crosses the limit, and no crossing is timed.
    explicit StreamingBoard(int master, bool flapping = false)
        : _master(master), _flapping(flapping) {}
    ~StreamingBoard() { stop(); }

    void start() {
        _writer = std::thread([this] { write(); });
        _reader = std::thread([this] { read(); });
    }
    void stop() {
        _stop = true;
        if (_writer.joinable()) {
            _writer.join();
        }
        if (_reader.joinable()) {
            _reader.join();
        }
    }
    void cross() {
        _answered = false;
        _firstSeen = false;
        _cross = true;
    }
    [[nodiscard]] bool answered() const { return _answered; }
    [[nodiscard]] std::vector<double> latencies() {
        std::lock_guard lock(_mutex);
        return _latencies;
    }
    // To the first stop command: the rest follow at the board's pace.
    [[nodiscard]] std::vector<double> firstLatencies() {
        std::lock_guard lock(_mutex);
        return _firstLatencies;
    }

  private:
    void writeAll(std::string_view bytes) const {
        std::size_t done = 0;
        while (done < bytes.size() && !_stop) {
            const auto n = ::write(_master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
            } else {
                pollfd fd{_master, POLLOUT, 0};
                ::poll(&fd, 1, 5);
            }
        }
    }

    void write() {
        std::string burst;
        for (int i = 0; i < kLinesPerTick; ++i) {
            burst += _flapping && i % 2 == 1 ? kCrossingLine : kNormalLine;
        }
        auto next = Steady::now();
        while (!_stop) {
            if (_cross.exchange(false)) {
                // Amid the stream, never at a burst's edge only.
                writeAll(std::string_view(burst).substr(0, 6 * (sizeof kNormalLine - 1)));
                _crossedAt = Steady::now().time_since_epoch().count();
                writeAll(kCrossingLine);
                writeAll(std::string_view(burst).substr(6 * (sizeof kNormalLine - 1)));
            } else {
                writeAll(burst);
            }
            next += kTick;
            std::this_thread::sleep_until(next);
        }
    }

    void read() {
        std::string pending;
        char buffer[4096];
        while (!_stop) {
            pollfd fd{_master, POLLIN, 0};
            if (::poll(&fd, 1, 5) <= 0) {
                continue;
            }
            const auto n = ::read(_master, buffer, sizeof buffer);
            if (n <= 0) {
                continue;
            }
            const auto at = Steady::now().time_since_epoch().count();
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t lf;
            while ((lf = pending.find('\n')) != std::string::npos) {
                std::string line = pending.substr(0, lf);
                pending.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                if (!_firstSeen && !_answered && line.ends_with("OFF") && _crossedAt.load() != 0) {
                    std::lock_guard lock(_mutex);
                    _firstLatencies.push_back(static_cast<double>(at - _crossedAt.load()) / 1e6);
                    _firstSeen = true;
                }
                if (line == kLastStop && !_answered) {
                    std::lock_guard lock(_mutex);
                    _latencies.push_back(static_cast<double>(at - _crossedAt.load()) / 1e6);
                    _answered = true;
                }
            }
        }
    }

    int _master;
    bool _flapping;
    std::atomic<bool> _stop{false};
    std::atomic<bool> _cross{false};
    std::atomic<bool> _answered{false};
    std::atomic<bool> _firstSeen{false};
    std::atomic<Steady::rep> _crossedAt{0};
    std::mutex _mutex;
    std::vector<double> _latencies;
    std::vector<double> _firstLatencies;
    std::thread _writer;
    std::thread _reader;
};

void BM_AlarmStopLatency(benchmark::State& state) {
    const int crossings = qEnvironmentVariableIsSet("PRAVIK_BENCH_CROSSINGS")
                              ? qEnvironmentVariableIntValue("PRAVIK_BENCH_CROSSINGS")
                              : 300;
    for (auto _ : state) {
        testing::SimProcess sim({"--seed", "1", "--rate", QString::number(kStreamRate), "--board",
                                 "gen2:4HD", "--board", "gen2:4HD", "--board", "gen3"});
        DeviceModel model;
        connectSimulatedBoards(model, sim, 3);

        const bool withFlapping = state.range(0) != 0;
        const auto connectPty = [&](testing::PtyBoard& pty, const char* id) {
            auto opened = std::make_shared<std::optional<bool>>();
            model.initPort(pty.path()).then([opened](bool ok) { *opened = ok; });
            pty.send("System ready\r\n");
            if (!testing::waitUntil([&] { return opened->has_value(); }, 10000) || !**opened) {
                return false;
            }
            pty.send(QByteArray("Tessaro v3.2\r\nID=") + id + "\r\n" + kChipInventory);
            return true;
        };
        testing::PtyBoard pty;
        testing::PtyBoard flappingPty;
        if (!connectPty(pty, "A1A2A3") || (withFlapping && !connectPty(flappingPty, "F1F2F3"))) {
            state.SkipWithError("a pseudo-terminal board did not connect");
            return;
        }
        if (!waitForIdentifiedBoards(model, withFlapping ? 5 : 4)) {
            state.SkipWithError("the boards did not identify");
            return;
        }

        QTemporaryDir folder;
        alarm::AlarmService alarms(model);
        alarms.setLogFolder(folder.path());
        alarm::Limit limit;
        limit.upper = 1000;  // millibar; the stream holds 500
        limit.action = alarm::Action::stopBoard;
        alarms.setLimit(
            {QStringLiteral("A1A2A3"), {Location(QStringLiteral("SC11")), SensorType::pressure}},
            limit);

        alarm::Limit flapLimit;
        flapLimit.upper = 1000;
        alarms.setLimit(
            {QStringLiteral("F1F2F3"), {Location(QStringLiteral("SC11")), SensorType::pressure}},
            flapLimit);

        SensorsPageUnderLoad load(model, folder.filePath(QStringLiteral("streaming.csv")));
        StreamingBoard board(pty.master());
        board.start();
        StreamingBoard flapping(flappingPty.master(), true);
        if (withFlapping) {
            flapping.start();
        }
        runFor(std::chrono::seconds(3));  // streams under way

        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(20, 80);
        int missed = 0;
        for (int i = 0; i < crossings; ++i) {
            board.cross();
            if (!testing::waitUntil([&] { return board.answered(); }, 2000)) {
                ++missed;
            }
            // The next values re-arm the limit; the pause puts crossings at random places
            // against the other boards' streams and the window's refreshes.
            runFor(std::chrono::milliseconds(pause(random)));
        }
        board.stop();
        flapping.stop();
        const std::vector<double> latencies = board.latencies();

        model.csvLogger().stop();
        switchAllStreams(model, false);
        load.window().close();
        for (const QString& port : model.openPorts()) {
            model.closePort(port);
        }
        state.counters["crossings"] = static_cast<double>(latencies.size());
        state.counters["missed"] = missed;
        state.counters["alarms"] = static_cast<double>(alarms.alarms().size());
        int flapCrossings = 0;
        for (const alarm::Alarm& alarm : alarms.alarms()) {
            if (alarm.boardId == QLatin1String("F1F2F3")) {
                flapCrossings += alarm.crossings;
            }
        }
        state.counters["flapping_crossings"] = flapCrossings;
        const std::vector<double> first = board.firstLatencies();
        state.counters["first_stop_p50_ms"] = percentile(first, 0.5);
        state.counters["first_stop_p99_ms"] = percentile(first, 0.99);
        state.counters["stop_p50_ms"] = percentile(latencies, 0.5);
        state.counters["stop_p99_ms"] = percentile(latencies, 0.99);
        state.counters["stop_max_ms"] = percentile(latencies, 1.0);
    }
}
BENCHMARK(BM_AlarmStopLatency)
    ->ArgName("flapping")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
