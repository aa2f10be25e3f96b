// The whole program under the heaviest load a user can give it: the real main window (offscreen)
// showing the sensors page with every sensor charted, four simulated boards (two of each
// generation) streaming every sensor as fast as a 115200-baud port carries, and the CSV logger
// writing a row a second. Reports how busy the GUI thread is, how late it answers, whether every
// line the boards sent was stored, and whether memory stays flat once the chart window is full.
//
// PRAVIK_BENCH_MINUTES sets how long to stream after the window has filled (default 5).

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include "bench_support.h"
#include "startup.h"
#include "streaming_rig.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

void BM_StreamingIntoTheSensorsPage(benchmark::State& state) {
    const int minutes = qEnvironmentVariableIsSet("PRAVIK_BENCH_MINUTES")
                            ? qEnvironmentVariableIntValue("PRAVIK_BENCH_MINUTES")
                            : 5;
    for (auto _ : state) {
        testing::SimProcess sim(fourStreamingBoards());
        DeviceModel model;
        const std::optional<QStringList> opened = openFourBoards(model, sim);
        if (!opened) {
            state.SkipWithError("the simulated boards did not identify");
            return;
        }
        const QStringList& ports = *opened;

        QTemporaryDir folder;
        // Argument 1: the run recorder on, to compare the GUI's lateness with it off.
        const bool recording = state.range(0) != 0;
        SensorsPageUnderLoad load(
            model, folder.filePath(QStringLiteral("streaming.csv")),
            recording ? folder.filePath(QStringLiteral("recordings")) : QString());

        // Fill the chart window, then measure for the given minutes.
        runFor(std::chrono::seconds(model.preferences().chartTimeWindowSeconds() + 5));
        const double filledKiB = residentKiB();
        const double filledHeap = liveHeapBytes();
        LatencyProbe probe(&model);
        const auto wallStart = Steady::now();
        const double cpuStart = threadCpuSeconds();
        const std::uint64_t storedStart = load.stored();
        // Memory at each minute mark, to tell a level that settles from one that keeps rising.
        double previousKiB = filledKiB;
        double lastMinuteGrowthKiB = 0;
        for (int minute = 1; minute <= minutes; ++minute) {
            const std::size_t firstCall = probe.count();
            runFor(std::chrono::duration_cast<std::chrono::milliseconds>(
                wallStart + std::chrono::minutes(minute) - Steady::now()));
            const double now = residentKiB();
            lastMinuteGrowthKiB = now - previousKiB;
            previousKiB = now;
            std::fprintf(stderr,
                         "minute %d: RSS %.1f MiB, live heap %.1f MiB, lateness p99 %.1f ms\n",
                         minute, now / 1024.0, liveHeapBytes() / (1024.0 * 1024.0),
                         probe.percentile(0.99, firstCall));
        }
        const double wall = std::chrono::duration<double>(Steady::now() - wallStart).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        const std::uint64_t storedDuring = load.stored() - storedStart;
        probe.stop();
        runFor(std::chrono::milliseconds(100));  // the probe's last calls
        const double laterKiB = residentKiB();
        const double laterHeap = liveHeapBytes();

        // Streams off; once the boards are quiet every line they sent has arrived.
        model.csvLogger().stop();
        switchAllStreams(model, false);
        waitUntilSettled([&] { return load.stored(); });
        const auto recorded = load.recorded();
        const auto csvRows = [&] {
            QFile csv(model.csvLogger().filePath());
            return csv.open(QIODevice::ReadOnly) ? csv.readAll().count('\n') - 5 : 0;
        }();
        load.window().close();
        for (const QString& port : ports) {
            model.closePort(port);
        }
        const std::uint64_t sent = streamedLines(sim.stopAndReadErrors());

        state.counters["gui_busy_pct"] = 100.0 * cpu / wall;
        state.counters["lateness_p50_ms"] = probe.percentile(0.5);
        state.counters["lateness_p99_ms"] = probe.percentile(0.99);
        state.counters["lateness_max_ms"] = probe.percentile(1.0);
        state.counters["stored_per_s"] = static_cast<double>(storedDuring) / wall;
        state.counters["lines_sent"] = static_cast<double>(sent);
        state.counters["readings_stored"] = static_cast<double>(load.stored());
        state.counters["lost"] = static_cast<double>(sent) - static_cast<double>(load.stored());
        state.counters["rss_filled_MiB"] = filledKiB / 1024.0;
        state.counters["rss_later_MiB"] = laterKiB / 1024.0;
        state.counters["rss_last_minute_growth_MiB"] = lastMinuteGrowthKiB / 1024.0;
        state.counters["heap_filled_MiB"] = filledHeap / (1024.0 * 1024.0);
        state.counters["heap_later_MiB"] = laterHeap / (1024.0 * 1024.0);
        state.counters["csv_rows"] = static_cast<double>(csvRows);
        state.counters["minutes"] = minutes;
        if (recorded) {
            state.counters["recorded_missing"] =
                static_cast<double>(sent) - static_cast<double>(recorded->readings);
        }
    }
}
BENCHMARK(BM_StreamingIntoTheSensorsPage)
    ->ArgName("recorder")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
