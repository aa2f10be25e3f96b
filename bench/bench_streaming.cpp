// The whole program under the heaviest load a user can give it: the real main window (offscreen)
// showing the sensors page with every sensor charted, four simulated boards (two of each
// generation) streaming every sensor as fast as a 115200-baud port carries, and the CSV logger
// writing a row a second. Reports how busy the GUI thread is, how late it answers, whether every
// line the boards sent was stored, and whether memory stays flat once the chart window is full.
//
// PRAVIK_BENCH_MINUTES sets how long to stream after the window has filled (default 5).

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "logging/csv_logger.h"
#include "main_window.h"
#include "pages/sensors/sensors_page.h"
#include "startup.h"
#include "support/pty_board.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

using Steady = std::chrono::steady_clock;

// Value lines per second per stream. A generation-2 board streams nine sensors with lines of
// about 10 bytes, the demo generation-3 board eight with about 14 bytes: at this rate each board
// sends roughly the 11,520 bytes a second a 115200-baud port carries.
constexpr int kStreamRate = 120;

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Posts a timestamped call to the GUI thread every 10 ms and records how late each one ran.
class LatencyProbe {
  public:
    explicit LatencyProbe(QObject* receiver) : _receiver(receiver) {
        _thread = std::thread([this] {
            while (!_stop.load()) {
                const auto sent = Steady::now();
                QMetaObject::invokeMethod(
                    _receiver,
                    [this, sent] {
                        _lateness.push_back(
                            std::chrono::duration<double, std::milli>(Steady::now() - sent)
                                .count());
                    },
                    Qt::QueuedConnection);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~LatencyProbe() { stop(); }
    void stop() {
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    // Only read on the GUI thread, where the calls run.
    [[nodiscard]] double percentile(double p) {
        if (_lateness.empty()) {
            return 0;
        }
        std::vector<double> sorted = _lateness;
        std::sort(sorted.begin(), sorted.end());
        return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
    }
    void clear() { _lateness.clear(); }

  private:
    QObject* _receiver;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<double> _lateness;
};

void runFor(std::chrono::milliseconds span) {
    testing::waitUntil([] { return false; }, static_cast<int>(span.count()));
}

// Every sensor of every board on, every generation-3 sensor charted.
void switchEverythingOn(DeviceModel& model, bool on) {
    for (const QString& port : model.identifiedPorts()) {
        const DeviceInfo* info = model.deviceInfoFor(port);
        if (info->isGen3()) {
            for (const auto& channel : location::sensorChannels(*info->componentsOverview)) {
                for (SensorType type : channel.sensors) {
                    const QString sensor = QString::fromUtf8(v3SensorKind(type).name);
                    model.switchV3Sensor(port, channel.prefix, sensor, on);
                    model.setV3SensorCharted(port, channel.prefix, sensor, on);
                }
            }
        } else {
            for (const Gen2SensorKind& kind : gen2SensorKinds()) {
                model.switchSensor(port, QString::fromUtf8(kind.name), on);
            }
        }
    }
}

void BM_StreamingIntoTheSensorsPage(benchmark::State& state) {
    const int minutes = qEnvironmentVariableIsSet("PRAVIK_BENCH_MINUTES")
                            ? qEnvironmentVariableIntValue("PRAVIK_BENCH_MINUTES")
                            : 5;
    for (auto _ : state) {
        testing::SimProcess sim({"--seed", "1", "--rate", QString::number(kStreamRate), "--board",
                                 "gen2:4HD", "--board", "gen2:4HD", "--board", "gen3", "--board",
                                 "gen3"});
        const auto boards = sim.boards(4);
        DeviceModel model;
        QStringList ports;
        for (const auto& board : boards) {
            ports << board.port;
        }
        ui::connectAtStart(model, ports);
        const bool identified = testing::waitUntil(
            [&] {
                const QStringList open = model.identifiedPorts();
                return open.size() == 4 &&
                       std::all_of(open.begin(), open.end(), [&](const QString& p) {
                           return model.deviceInfoFor(p)->isFullyIdentified();
                       });
            },
            20000);
        if (!identified) {
            state.SkipWithError("the simulated boards did not identify");
            return;
        }

        ui::MainWindow window(model);
        window.resize(1294, 740);
        window.show();
        window.selectSlot(static_cast<int>(ui::PageSlot::sensors));

        std::uint64_t stored = 0;
        QObject::connect(&model, &DeviceModel::readingAdded, &model, [&stored] { ++stored; });
        switchEverythingOn(model, true);

        QTemporaryDir folder;
        model.setFilePath(folder.filePath(QStringLiteral("streaming.csv")));
        model.csvLogger().start(model.filePath, QStringLiteral("1"));

        // Fill the chart window, then measure for the given minutes.
        runFor(std::chrono::seconds(model.chartTimeWindowSeconds + 5));
        const double filledKiB = residentKiB();
        LatencyProbe probe(&model);
        const auto wallStart = Steady::now();
        const double cpuStart = threadCpuSeconds();
        const std::uint64_t storedStart = stored;
        runFor(std::chrono::minutes(minutes));
        const double wall = std::chrono::duration<double>(Steady::now() - wallStart).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        const std::uint64_t storedDuring = stored - storedStart;
        probe.stop();
        runFor(std::chrono::milliseconds(100));  // the probe's last calls
        const double laterKiB = residentKiB();

        // Streams off; once the boards are quiet every line they sent has arrived.
        model.csvLogger().stop();
        switchEverythingOn(model, false);
        std::uint64_t last = ~std::uint64_t{0};
        while (last != stored) {
            last = stored;
            runFor(std::chrono::milliseconds(500));
        }
        const auto csvRows = [&] {
            QFile csv(model.filePath);
            return csv.open(QIODevice::ReadOnly) ? csv.readAll().count('\n') - 5 : 0;
        }();
        window.close();
        for (const QString& port : ports) {
            model.closePort(port);
        }
        const QString report = sim.stopAndReadErrors();
        std::uint64_t sent = 0;
        static const QRegularExpression streamed(QStringLiteral("streamed (\\d+) value lines"));
        for (auto it = streamed.globalMatch(report); it.hasNext();) {
            sent += it.next().captured(1).toULongLong();
        }

        state.counters["gui_busy_pct"] = 100.0 * cpu / wall;
        state.counters["lateness_p50_ms"] = probe.percentile(0.5);
        state.counters["lateness_p99_ms"] = probe.percentile(0.99);
        state.counters["lateness_max_ms"] = probe.percentile(1.0);
        state.counters["stored_per_s"] = static_cast<double>(storedDuring) / wall;
        state.counters["lines_sent"] = static_cast<double>(sent);
        state.counters["readings_stored"] = static_cast<double>(stored);
        state.counters["lost"] = static_cast<double>(sent) - static_cast<double>(stored);
        state.counters["rss_filled_MiB"] = filledKiB / 1024.0;
        state.counters["rss_later_MiB"] = laterKiB / 1024.0;
        state.counters["csv_rows"] = static_cast<double>(csvRows);
        state.counters["minutes"] = minutes;
    }
}
BENCHMARK(BM_StreamingIntoTheSensorsPage)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
