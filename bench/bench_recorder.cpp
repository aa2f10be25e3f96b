// The recorder's budgets: readings a second sustained into the file, bytes a reading on disk
// over an hour of four boards streaming every sensor, and one hour of 40 series read at 2,000
// points each from a 24-hour recording.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench_support.h"
#include "record/recorder.h"
#include "record/recording_reader.h"
#include "record/recording_schema.h"

namespace {

using pravik::TimePoint;
using pravik::record::Recorder;
using pravik::record::RecorderOptions;
using pravik::record::RecordingReader;

constexpr std::int64_t kStart = 1'800'000'000'000'000;  // microseconds since 1970
constexpr std::int64_t kHour = 3'600'000'000;

// A sensor's values as a board sends them: a slow drift with noise, three decimals.
class Signal {
  public:
    explicit Signal(unsigned seed) : _random(seed), _level(10 + seed % 50) {}
    double next() {
        _level += (static_cast<double>(_random() % 2001) - 1000.0) * 1e-5;
        const double noise = (static_cast<double>(_random() % 201) - 100.0) * 1e-3;
        return std::round((_level + noise) * 1000.0) / 1000.0;
    }

  private:
    std::mt19937 _random;
    double _level;
};

struct Series {
    int id;
    Signal signal;
};

// Four boards at full line rate: each port carries about 1,300 short value lines a second,
// arriving in chunks of 13 lines every 10 ms spread over its 8 sensors, each line stamped a few
// microseconds after the one before, as the board's line handler does.
class FourBoards {
  public:
    static constexpr int kBoards = 4;
    static constexpr int kSeriesPerBoard = 8;
    static constexpr int kLinesPerChunk = 13;
    static constexpr std::int64_t kChunkMicros = 10'000;

    explicit FourBoards(Recorder& recorder) : _recorder(recorder) {
        for (int b = 0; b < kBoards; ++b) {
            for (int s = 0; s < kSeriesPerBoard; ++s) {
                const int id = recorder.addSeries(
                    {QStringLiteral("B%1").arg(b), QStringLiteral("/dev/ttyACM%1").arg(b),
                     QStringLiteral("Board %1").arg(b), QStringLiteral("SC%1").arg(s + 1),
                     QStringLiteral("Flow"), QStringLiteral("Flow"), QStringLiteral("µl/min")});
                _series.push_back({id, Signal(static_cast<unsigned>(b * 100 + s))});
            }
        }
    }

    // Appends the next chunk of every board; returns the readings appended.
    int chunk() {
        const std::int64_t base = kStart + _chunks * kChunkMicros;
        for (int b = 0; b < kBoards; ++b) {
            // The boards' chunks arrive at different moments.
            const std::int64_t arrival =
                base + b * 2'311 + static_cast<std::int64_t>(_jitter() % 800);
            for (int line = 0; line < kLinesPerChunk; ++line) {
                Series& series = _series[static_cast<std::size_t>(b * kSeriesPerBoard) +
                                         _next[static_cast<std::size_t>(b)]];
                _next[static_cast<std::size_t>(b)] =
                    (_next[static_cast<std::size_t>(b)] + 1) % kSeriesPerBoard;
                _recorder.append(series.id, pravik::record::fromMicros(arrival + line * 4),
                                 series.signal.next());
            }
        }
        ++_chunks;
        return kBoards * kLinesPerChunk;
    }

  private:
    Recorder& _recorder;
    std::vector<Series> _series;
    std::array<std::size_t, kBoards> _next{};
    std::mt19937 _jitter{99};
    std::int64_t _chunks = 0;
};

double fileBytes(const QString& path) {
    return static_cast<double>(QFileInfo(path).size() +
                               QFileInfo(pravik::record::walPath(path)).size());
}

// Readings a second into the file: from the first append until the worker committed the last.
void BM_SustainedReadings(benchmark::State& state) {
    const auto readings = static_cast<long long>(state.range(0));
    long long total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir folder;
        auto recorder = std::make_unique<Recorder>(RecorderOptions(folder.path()));
        recorder->start();
        FourBoards boards(*recorder);
        state.ResumeTiming();
        long long appended = 0;
        while (appended < readings) {
            appended += boards.chunk();
            // The program's GUI thread hands over every 100 ms; here the hand-over waits for
            // the worker now and then, so what is measured is what it sustains.
            if (appended % (1 << 20) < FourBoards::kBoards * FourBoards::kLinesPerChunk) {
                recorder->flush();
            }
        }
        if (!recorder->flush(std::chrono::minutes(5))) {
            state.SkipWithError("the recorder did not commit");
        }
        state.PauseTiming();
        total += appended;
        recorder.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(total);
}
BENCHMARK(BM_SustainedReadings)
    ->Arg(4'000'000)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One hour of four boards streaming every sensor (18.7 million readings), on disk once closed.
void BM_BytesPerReading(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir folder;
        auto recorder = std::make_unique<Recorder>(RecorderOptions(folder.path()));
        recorder->start();
        const QString path = recorder->path();
        FourBoards boards(*recorder);
        long long appended = 0;
        const std::int64_t chunks = kHour / FourBoards::kChunkMicros;
        for (std::int64_t c = 0; c < chunks; ++c) {
            appended += boards.chunk();
            if (c % 20'000 == 0) {
                recorder->flush();
            }
        }
        recorder->flush(std::chrono::minutes(5));
        const double whileOpen = fileBytes(path);
        recorder.reset();
        state.counters["readings"] = static_cast<double>(appended);
        state.counters["bytes_per_reading"] = fileBytes(path) / static_cast<double>(appended);
        state.counters["bytes_per_reading_open"] = whileOpen / static_cast<double>(appended);
    }
}
BENCHMARK(BM_BytesPerReading)->Iterations(1)->Unit(benchmark::kSecond);

// 24 hours of 40 series at 10 Hz (34.6 million readings), made once.
struct DayRecording {
    QTemporaryDir folder;
    QString path;
    std::vector<int> series;
    double readings = 0;
    double bytesPerReading = 0;

    DayRecording() {
        Recorder recorder{RecorderOptions(folder.path())};
        recorder.start();
        path = recorder.path();
        std::vector<Signal> sources;
        for (int s = 0; s < 40; ++s) {
            series.push_back(recorder.addSeries(
                {QStringLiteral("B%1").arg(s / 10), QStringLiteral("/dev/ttyACM%1").arg(s / 10),
                 QStringLiteral("Board"), QStringLiteral("SC%1").arg(s % 10 + 1),
                 QStringLiteral("Pressure"), QStringLiteral("Pressure"), QStringLiteral("mbar")}));
            sources.emplace_back(static_cast<unsigned>(s));
        }
        std::mt19937 jitter(5);
        const std::int64_t ticks = 24 * 36'000;
        for (std::int64_t tick = 0; tick < ticks; ++tick) {
            const std::int64_t base = kStart + tick * 100'000;
            for (std::size_t s = 0; s < series.size(); ++s) {
                recorder.append(
                    series[s],
                    pravik::record::fromMicros(base + static_cast<std::int64_t>(s) * 1'000 +
                                               static_cast<std::int64_t>(jitter() % 500)),
                    sources[s].next());
            }
            if (tick % 25'000 == 0) {
                recorder.flush();
            }
            readings += static_cast<double>(series.size());
        }
        recorder.stop();
        bytesPerReading = fileBytes(path) / readings;
    }
};

void BM_ReadHourOfDay(benchmark::State& state) {
    static DayRecording day;
    RecordingReader reader;
    if (!reader.open(day.path)) {
        state.SkipWithError(reader.error().toStdString().c_str());
        return;
    }
    std::mt19937 random(11);
    std::size_t points = 0;
    for (auto _ : state) {
        const std::int64_t from = kStart + static_cast<std::int64_t>(random() % 23) * kHour +
                                  static_cast<std::int64_t>(random() % 3'600) * 1'000'000;
        for (const int series : day.series) {
            auto read = reader.read(series, pravik::record::fromMicros(from),
                                    pravik::record::fromMicros(from + kHour), 2000);
            if (!read) {
                state.SkipWithError("read failed");
                return;
            }
            points += read->points.size();
        }
    }
    state.counters["points_per_read"] =
        static_cast<double>(points) / static_cast<double>(state.iterations());
    state.counters["day_readings"] = day.readings;
    state.counters["day_bytes_per_reading"] = day.bytesPerReading;
}
BENCHMARK(BM_ReadHourOfDay)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks(argc, argv);
}
