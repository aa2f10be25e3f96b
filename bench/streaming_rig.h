#pragma once

// What the streaming benchmark and the soak share: the heaviest load a user can give the
// program (every sensor of every board streaming into the sensors page, every one charted, the
// CSV logger running) and the gauges read off it.

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "inventory/locations.h"
#include "inventory/sensor_kinds.h"
#include "logging/csv_logger.h"
#include "main_window.h"
#include "model/device_model.h"
#include "record/recording_reader.h"
#include "recording_service.h"
#include "startup.h"
#include "support/pty_board.h"
#include "support/sim_process.h"

namespace pravik::bench {

using Steady = std::chrono::steady_clock;

// Value lines per second per stream. A generation-2 board streams nine sensors with lines of
// about 10 bytes, the demo generation-3 board eight with about 14 bytes: at this rate each board
// sends roughly the 11,520 bytes a second a 115200-baud port carries.
constexpr int kStreamRate = 120;

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Lets the event loop run for the given span.
inline void runFor(std::chrono::milliseconds span) {
    testing::waitUntil([] { return false; }, static_cast<int>(span.count()));
}

// The value a fraction p (0 to 1) of the way through the sorted values; 0 for none.
inline double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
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
    LatencyProbe(const LatencyProbe&) = delete;
    LatencyProbe& operator=(const LatencyProbe&) = delete;

    void stop() {
        _stop = true;
        if (_thread.joinable()) {
            _thread.join();
        }
    }
    // Only read on the GUI thread, where the calls run.
    // Over the calls from the given one on (0: all of them).
    [[nodiscard]] double percentile(double p, std::size_t from = 0) const {
        if (from >= _lateness.size()) {
            return 0;
        }
        return bench::percentile(
            {_lateness.begin() + static_cast<std::ptrdiff_t>(from), _lateness.end()}, p);
    }
    [[nodiscard]] std::size_t count() const { return _lateness.size(); }
    void clear() { _lateness.clear(); }

  private:
    QObject* _receiver;
    std::atomic<bool> _stop{false};
    std::thread _thread;
    std::vector<double> _lateness;
};

// Every sensor of the board on (or off), every generation-3 sensor charted.
inline void switchBoardStreams(DeviceModel& model, const QString& port, bool on) {
    Board* board = model.find(port);
    if (board == nullptr || board->info() == nullptr) {
        return;
    }
    if (Gen3Board* gen3 = board->gen3()) {
        for (const auto& channel : location::sensorChannels(*board->info()->componentsOverview)) {
            for (SensorType type : channel.sensors) {
                gen3->switchSensor(channel.location, type, on);
                gen3->setSensorCharted(channel.location, type, on);
            }
        }
    } else if (Gen2Board* gen2 = board->gen2()) {
        for (const Gen2SensorKind& kind : gen2SensorKinds()) {
            gen2->switchSensor(kind.sensor, on);
        }
    }
}

inline void switchAllStreams(DeviceModel& model, bool on) {
    for (const QString& port : model.identifiedPorts()) {
        switchBoardStreams(model, port, on);
    }
}

// Opens the boards the simulator announces (all of them streaming at the benchmark's rate, as its
// arguments say) at once, the way the program opens the ports it is started with; returns them.
inline QStringList connectSimulatedBoards(DeviceModel& model, testing::SimProcess& sim, int n) {
    QStringList ports;
    for (const auto& board : sim.boards(n)) {
        ports << board.port;
    }
    ui::connectAtStart(model, ports);
    return ports;
}

// Waits until n boards are open and fully identified.
inline bool waitForIdentifiedBoards(DeviceModel& model, int n, int timeoutMs = 20000) {
    return testing::waitUntil(
        [&] {
            const QStringList open = model.identifiedPorts();
            return open.size() == n && std::all_of(open.begin(), open.end(), [&](const QString& p) {
                       return model.deviceInfoFor(p)->isFullyIdentified();
                   });
        },
        timeoutMs);
}

// The simulator's arguments for the load every whole-program benchmark runs under: two boards of
// each generation, streaming at the benchmark's rate.
inline QStringList fourStreamingBoards() {
    return {"--seed",  "1",        "--rate",  QString::number(kStreamRate),
            "--board", "gen2:4HD", "--board", "gen2:4HD",
            "--board", "gen3",     "--board", "gen3"};
}

// Opens the simulator's four boards and waits until they are identified; their ports, or none
// when they did not identify in time.
inline std::optional<QStringList> openFourBoards(DeviceModel& model, testing::SimProcess& sim) {
    const QStringList ports = connectSimulatedBoards(model, sim, 4);
    if (!waitForIdentifiedBoards(model, 4)) {
        return std::nullopt;
    }
    return ports;
}

// The window on the sensors page with every stream of every open board on and charted, and the
// CSV logger writing a row a second; counts the readings the model stores. With a recording
// folder the run recorder writes every reading there, as in the program.
class SensorsPageUnderLoad {
  public:
    SensorsPageUnderLoad(DeviceModel& model, const QString& csvPath,
                         const QString& recordingFolder = {})
        : _recording(recordingFolder.isEmpty()
                         ? nullptr
                         : std::make_unique<ui::RecordingService>(model, recordingFolder)),
          _window(model, ui::PageServices{.recording = _recording.get()}) {
        _window.resize(1294, 740);
        _window.show();
        _window.selectSlot(static_cast<int>(ui::PageSlot::sensors));
        // The window is the context: the count goes when the window does.
        QObject::connect(&model, &DeviceModel::readingsAdded, &_window,
                         [this](const QString&, const SeriesKey&, int count) {
                             _stored += static_cast<std::uint64_t>(count);
                         });
        switchAllStreams(model, true);
        model.csvLogger().setFilePath(csvPath);
        model.csvLogger().start(model.csvLogger().filePath(), QStringLiteral("1"));
    }

    [[nodiscard]] std::uint64_t stored() const { return _stored; }
    ui::MainWindow& window() { return _window; }

    // Every reading in the recording, and how many series broke time order or held a reading
    // twice in a row; none without a recording or when it cannot be read.
    struct Recorded {
        std::uint64_t readings = 0;
        std::uint64_t outOfOrder = 0;
    };
    [[nodiscard]] std::optional<Recorded> recorded() {
        if (!_recording || !_recording->recorder().flush(std::chrono::seconds(30))) {
            return std::nullopt;
        }
        record::RecordingReader reader;
        if (!reader.open(_recording->recorder().path())) {
            return std::nullopt;
        }
        Recorded out;
        for (const record::RecordedSeries& series : reader.series()) {
            const auto points =
                reader.read(series.id, record::fromMicros(0), record::fromMicros(INT64_MAX), 0);
            if (!points) {
                return std::nullopt;
            }
            out.readings += points->points.size();
            for (std::size_t i = 1; i < points->points.size(); ++i) {
                if (points->points[i].time < points->points[i - 1].time) {
                    ++out.outOfOrder;
                }
            }
        }
        return out;
    }

  private:
    std::unique_ptr<ui::RecordingService> _recording;
    ui::MainWindow _window;
    std::uint64_t _stored = 0;
};

// The value lines the simulator says it streamed, summed over its boards, from its closing
// report on standard error.
inline std::uint64_t streamedLines(const QString& report) {
    static const QRegularExpression streamed(QStringLiteral("streamed (\\d+) value lines"));
    std::uint64_t sent = 0;
    for (auto it = streamed.globalMatch(report); it.hasNext();) {
        sent += it.next().captured(1).toULongLong();
    }
    return sent;
}

// Lets the event loop run until the count stops growing: once the boards are silent, every line
// they sent has been stored.
template <typename Count>
void waitUntilSettled(const Count& count) {
    auto last = count() + 1;
    while (last != count()) {
        last = count();
        runFor(std::chrono::milliseconds(500));
    }
}

}  // namespace pravik::bench
