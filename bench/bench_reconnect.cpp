// Connects and closes one simulated board over and over through the real model and backend, and
// reports the model's resident memory along the way: what a day of plugging boards in and out
// leaves behind. The boot and identification waits run on a virtual clock; the board answers for
// real over its pseudo-terminal.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "support/sim_process.h"

namespace pravik {
namespace {

using testing::SimProcess;
using testing::waitUntil;

bool cycle(DeviceModel& model, VirtualClock& clock, const QString& port) {
    bool done = false;
    bool ok = false;
    model.initPort(port).then([&](bool opened) {
        done = true;
        ok = opened;
    });
    // The simulated board reboots on open and sends its banner; then the handshake runs on the
    // virtual clock and the board answers.
    waitUntil([&] { return model.isPortOpen(port) || done; }, 2000);
    const bool identified = waitUntil(
        [&] {
            clock.advance(Millis{100});
            const DeviceInfo* info = model.deviceInfoFor(port);
            return done && info != nullptr && info->isFullyIdentified();
        },
        5000);
    model.closePort(port);
    return ok && identified;
}

void BM_ConnectCloseCycles(benchmark::State& state) {
    SimProcess sim({QStringLiteral("--board"), QStringLiteral("gen3"), QStringLiteral("--rate"),
                    QStringLiteral("20")});
    const auto boards = sim.boards(1);
    if (boards.isEmpty()) {
        state.SkipWithError("the simulator did not start");
        return;
    }
    const QString port = boards.front().port;
    const int cycles = static_cast<int>(state.range(0));
    for (auto _ : state) {
        ScopedVirtualClock time;
        DeviceModel model;
        int failures = 0;
        double warm = 0;
        for (int i = 0; i < cycles; ++i) {
            failures += cycle(model, time.clock, port) ? 0 : 1;
            if (i == cycles / 10) {
                warm = bench::residentKiB();
            }
        }
        const double end = bench::residentKiB();
        state.counters["rss_after_10pct_KiB"] = warm;
        state.counters["rss_end_KiB"] = end;
        state.counters["growth_KiB"] = end - warm;
        state.counters["failed_cycles"] = failures;
    }
}
BENCHMARK(BM_ConnectCloseCycles)->Arg(1000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks(argc, argv);
}
