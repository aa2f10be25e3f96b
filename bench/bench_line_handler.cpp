#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "model/device_model.h"
#include "platform/clock.h"
#include "support/pty_board.h"

namespace {

// A real pseudo-terminal, so the model opens its ports through the ordinary backend; nothing is
// written on the board side, every byte is fed straight to handleReceivedBytes.
using Pty = pravik::testing::PtyBoard;

using pravik::DeviceModel;
using pravik::Millis;
using pravik::ReadingList;
using pravik::ScopedVirtualClock;

// Two boards, one of each generation, opened and identified the way the program does it. The
// virtual clock lets the identification waits run instantly and keeps wall time out of readings.
struct Rig {
    ScopedVirtualClock time;
    DeviceModel model;
    Pty gen2Board;
    Pty gen3Board;
    long long notifications = 0;

    Rig() {
        connect(gen2Board.path(), "Tessaro v2.7\r\n");
        // The inventory names every location the stream uses: a board keeps nothing else.
        connect(gen3Board.path(),
                "Tessaro v3.2\r\nOK: EXTs=3\r\nBase: Drivers=H, Sensors=V|p\r\n"
                "SC1 Drivers=H|H,Sensors=V|p\r\nSC2 Drivers=H,Sensors=G\r\n"
                "SE1 Sensors=C\r\nOK: END\r\n");
        const pravik::Board* gen3 = model.find(gen3Board.path());
        const pravik::Board* gen2 = model.find(gen2Board.path());
        if (gen3 == nullptr || gen3->gen3() == nullptr || !gen3->info()->componentsOverview ||
            gen2 == nullptr || gen2->gen2() == nullptr) {
            std::fputs("board identification failed\n", stderr);
            std::abort();
        }
        // One cheap listener, as a coalescing view refresh would be; direct, same thread.
        QObject::connect(&model, &DeviceModel::changed, &model, [this] { ++notifications; });
    }

    void connect(const QString& port, const char* versionLine) {
        auto ok = std::make_shared<std::optional<bool>>();
        model.initPort(port).then([ok](bool result) { *ok = result; });
        model.handleReceivedBytes(port, QByteArray("System ready\r\n"));
        // Past the whole identification sequence, so no wait is left to fire during the run.
        time.clock.advance(Millis{1000});
        if (!ok->value_or(false) || time.clock.pendingCalls() != 0) {
            std::fputs("could not open the pseudo-terminal port\n", stderr);
            std::abort();
        }
        model.handleReceivedBytes(port, QByteArray(versionLine));
    }
};

struct Chunk {
    bool gen3;
    QByteArray bytes;
    int lines;
};

// Value lines as each generation streams them, weighted towards the common sensors.
std::string makeLine(std::mt19937& rng, bool gen3) {
    std::uniform_real_distribution<double> small(0.0, 0.2);
    std::uniform_real_distribution<double> unit(0.0, 5.0);
    std::uniform_int_distribution<int> count(0, 4095);
    std::uniform_int_distribution<int> ppm(380, 2000);
    std::uniform_int_distribution<int> pick(0, 9);
    char buffer[64];
    const int form = pick(rng);
    if (!gen3) {
        switch (form) {
            case 0:
            case 1:
            case 2:
                std::snprintf(buffer, sizeof buffer, "V=%.5f\r\n", small(rng));
                break;
            case 3:
            case 4:
                std::snprintf(buffer, sizeof buffer, "p=%.4f\r\n", small(rng));
                break;
            case 5:
                std::snprintf(buffer, sizeof buffer, "A1=%d\r\n", count(rng));
                break;
            case 6:
                std::snprintf(buffer, sizeof buffer, "A2=%d\r\n", count(rng));
                break;
            case 7:
                std::snprintf(buffer, sizeof buffer, "TC=%.5f\r\n", unit(rng));
                break;
            case 8:
                std::snprintf(buffer, sizeof buffer, "CO2=%d\r\n", ppm(rng));
                break;
            default:
                std::snprintf(buffer, sizeof buffer, "G=%.3f\r\n", unit(rng));
                break;
        }
    } else {
        switch (form) {
            case 0:
            case 1:
                std::snprintf(buffer, sizeof buffer, "V=%.5f\r\n", small(rng));
                break;
            case 2:
                std::snprintf(buffer, sizeof buffer, "p=%.4f\r\n", small(rng));
                break;
            case 3:
                std::snprintf(buffer, sizeof buffer, "A=%.2f\r\n", unit(rng));
                break;
            case 4:
            case 5:
                std::snprintf(buffer, sizeof buffer, "SC1C2 p=%.4f\r\n", small(rng));
                break;
            case 6:
                std::snprintf(buffer, sizeof buffer, "SC1C1 V=%.5f\r\n", small(rng));
                break;
            case 7:
                std::snprintf(buffer, sizeof buffer, "SE1C1 CO2=%d\r\n", ppm(rng));
                break;
            case 8:
                std::snprintf(buffer, sizeof buffer, "SE1C1 VOC=%d\r\n", ppm(rng));
                break;
            default:
                std::snprintf(buffer, sizeof buffer, "SC2C1 G=%.3f\r\n", unit(rng));
                break;
        }
    }
    return buffer;
}

// Both boards' streams cut at random sizes, as a serial driver hands them over, and interleaved
// the way two reader threads would post them. Each stream ends on a whole line, so the chunks
// can be replayed in a loop without leaving a partial line behind.
std::vector<Chunk> makeStream(int linesPerBoard) {
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> chunkSize(1, 64);
    std::vector<Chunk> perBoard[2];
    for (int b = 0; b < 2; ++b) {
        std::string bytes;
        for (int i = 0; i < linesPerBoard; ++i) {
            bytes += makeLine(rng, b == 1);
        }
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t n = std::min<std::size_t>(chunkSize(rng), bytes.size() - at);
            QByteArray chunk(bytes.data() + at, static_cast<qsizetype>(n));
            const int lines = static_cast<int>(chunk.count('\n'));
            perBoard[b].push_back({b == 1, std::move(chunk), lines});
            at += n;
        }
    }
    std::vector<Chunk> merged;
    merged.reserve(perBoard[0].size() + perBoard[1].size());
    std::bernoulli_distribution coin(0.5);
    std::size_t next[2] = {0, 0};
    while (next[0] < perBoard[0].size() || next[1] < perBoard[1].size()) {
        int b = coin(rng) ? 1 : 0;
        if (next[b] == perBoard[b].size()) {
            b = 1 - b;
        }
        merged.push_back(std::move(perBoard[b][next[b]++]));
    }
    return merged;
}

// Chunks grouped into batches of about kBatchLines lines; the clock moves once per batch.
struct Batch {
    std::size_t begin;
    std::size_t end;
    int lines;
};
constexpr int kBatchLines = 100;

std::vector<Batch> makeBatches(const std::vector<Chunk>& chunks) {
    std::vector<Batch> batches;
    Batch current{0, 0, 0};
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        current.lines += chunks[i].lines;
        current.end = i + 1;
        if (current.lines >= kBatchLines) {
            batches.push_back(current);
            current = Batch{i + 1, i + 1, 0};
        }
    }
    if (current.end > current.begin) {
        batches.push_back(current);
    }
    return batches;
}

void feed(Rig& rig, const std::vector<Chunk>& chunks, const Batch& batch) {
    const QString& gen2 = rig.gen2Board.path();
    const QString& gen3 = rig.gen3Board.path();
    for (std::size_t i = batch.begin; i < batch.end; ++i) {
        rig.model.handleReceivedBytes(chunks[i].gen3 ? gen3 : gen2, chunks[i].bytes);
    }
}

// Steady state of a streaming session: every line is framed, dispatched, stored and notified,
// and the oldest readings fall out of the chart window. 100 lines per 100 ms of virtual time is
// 1000 lines/s across both boards (about ten sensors each at 50 Hz), a busy but real load; the
// 66 s window then holds about 66,000 readings, so trimming runs on every append.
void BM_LineHandler(benchmark::State& state) {
    const auto chunks = makeStream(20'000);
    const auto batches = makeBatches(chunks);
    Rig rig;
    const Millis step{100};
    // Fill the window first, so the timed part stores and trims like a long-running session.
    const auto windowBatches =
        static_cast<std::size_t>(rig.model.preferences().chartTimeWindowSeconds()) * 1000 /
            step.count() +
        50;
    for (std::size_t i = 0; i < windowBatches; ++i) {
        feed(rig, chunks, batches[i % batches.size()]);
        rig.time.clock.advance(step);
    }
    const long long notificationsBefore = rig.notifications;

    long long lines = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        const Batch& batch = batches[next];
        feed(rig, chunks, batch);
        rig.time.clock.advance(step);
        lines += batch.lines;
        next = next + 1 == batches.size() ? 0 : next + 1;
    }
    state.SetItemsProcessed(lines);
    state.counters["stored"] = static_cast<double>(pravik::bench::storedReadings(rig.model));
    state.counters["notifies_per_line"] =
        static_cast<double>(rig.notifications - notificationsBefore) / static_cast<double>(lines);
}
BENCHMARK(BM_LineHandler)->MinTime(2.0);

// Heap bytes a stored reading costs, container and allocator overhead included. The clock stays
// frozen, so nothing is trimmed and every line's reading stays. mallinfo2 rather than a counting
// operator new: Qt allocates through malloc, and the allocator's own chunk headers count too.
std::size_t heapInUse() {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

void BM_MemoryPerReading(benchmark::State& state) {
    const auto chunks = makeStream(static_cast<int>(state.range(0)));
    const Batch all{0, chunks.size(), 0};
    std::size_t readings = 0;
    double bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto rig = std::make_unique<Rig>();
        const std::size_t readingsBefore = pravik::bench::storedReadings(rig->model);
        const std::size_t heapBefore = heapInUse();
        state.ResumeTiming();
        feed(*rig, chunks, all);
        state.PauseTiming();
        readings = pravik::bench::storedReadings(rig->model) - readingsBefore;
        bytes = static_cast<double>(heapInUse() - heapBefore);
        rig.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(static_cast<long long>(readings) * state.iterations());
    state.counters["readings"] = static_cast<double>(readings);
    state.counters["bytes_per_reading"] = bytes / static_cast<double>(readings);
    state.counters["sizeof_reading"] = sizeof(pravik::TimeSeriesReading);
}
BENCHMARK(BM_MemoryPerReading)->Arg(250'000)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks(argc, argv);
}
