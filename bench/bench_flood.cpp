// A device that sends faster than any real port: a pseudo-terminal written at full speed, with
// valid value lines, and with bytes that never end a line. Reports what the program holds in
// memory while it lasts, how many lines it stores, and how late the GUI thread answers a timer
// posted every 10 ms (what a user's click would wait for).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "model/device_model.h"
#include "support/pty_board.h"

namespace pravik {
namespace {

using testing::PtyBoard;
using testing::waitUntil;

// pattern: what the device repeats; seconds: how long the flood lasts.
void flood(benchmark::State& state, const std::string& pattern, int seconds) {
    for (auto _ : state) {
        PtyBoard board;
        DeviceModel model;
        model.initPort(board.path()).then([](bool) {});
        board.send("System ready\r\nTessaro v2.7\r\n");
        waitUntil([&] { return model.deviceInfoFor(board.path()) != nullptr; });

        std::string block;
        while (block.size() < 64 * 1024) {
            block += pattern;
        }
        std::atomic<bool> stop{false};
        std::atomic<std::uint64_t> sentBytes{0};
        std::thread device([&] {
            while (!stop) {
                const auto n = ::write(board.master(), block.data(), block.size());
                if (n > 0) {
                    sentBytes += static_cast<std::uint64_t>(n);
                } else {
                    ::usleep(100);
                }
            }
        });

        std::vector<double> lateness;
        QElapsedTimer clock;
        clock.start();
        qint64 due = 10;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [&] {
            lateness.push_back(static_cast<double>(std::max<qint64>(0, clock.elapsed() - due)));
            due = clock.elapsed() + 10;
        });
        tick.start(10);
        double peak = 0;
        while (clock.elapsed() < seconds * 1000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, bench::residentKiB() / 1024.0);
        }
        tick.stop();
        stop = true;
        device.join();
        std::sort(lateness.begin(), lateness.end());
        const auto at = [&](double q) {
            return lateness.empty() ? 0.0
                                    : lateness[static_cast<std::size_t>(q * (lateness.size() - 1))];
        };
        state.counters["peak_rss_MiB"] = peak;
        state.counters["device_MB_per_s"] =
            static_cast<double>(sentBytes) / 1e6 / static_cast<double>(seconds);
        state.counters["stored_readings"] = static_cast<double>(bench::storedReadings(model));
        state.counters["tick_late_p50_ms"] = at(0.5);
        state.counters["tick_late_p99_ms"] = at(0.99);
        state.counters["tick_late_max_ms"] = lateness.empty() ? 0.0 : lateness.back();
        model.closePort(board.path());
    }
}

void BM_FloodOfValueLines(benchmark::State& state) {
    flood(state, "V=0.5\n", static_cast<int>(state.range(0)));
}
void BM_FloodWithoutLineEnds(benchmark::State& state) {
    flood(state, "A", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_FloodOfValueLines)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_FloodWithoutLineEnds)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks(argc, argv);
}
