#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "bench_support.h"
#include "main_window.h"
#include "model/device_model.h"
#include "navigation.h"
#include "platform/clock.h"
#include "support/pty_board.h"

namespace {

// A real pseudo-terminal, so the model opens its ports through the ordinary backend; nothing is
// written on the board side, every byte is fed straight to handleReceivedBytes.
using Pty = pravik::testing::PtyBoard;

using pravik::DeviceModel;
using pravik::Millis;
using pravik::ScopedVirtualClock;
using pravik::ui::MainWindow;
using pravik::ui::PageSlot;

// One port carries at most about 1,300 short value lines a second; a frame is 16 ms.
constexpr int kBoards = 4;
constexpr int kLinesPerBoardPerFrame = 1300 * 16 / 1000 + 1;

// Four identified boards, two of each generation, and the main window on a chosen page. Each
// frame feeds every board a frame's worth of value lines and refreshes the window as the
// coalescing scheduler would, once.
struct Rig {
    ScopedVirtualClock time;
    DeviceModel model;
    std::vector<std::unique_ptr<Pty>> boards;
    std::vector<std::vector<QByteArray>> frames;  // per board, pre-built chunks
    std::unique_ptr<MainWindow> window;
    std::mt19937 rng{11};

    explicit Rig(PageSlot slot) {
        for (int i = 0; i < kBoards; ++i) {
            boards.push_back(std::make_unique<Pty>());
            const bool gen3 = i % 2 == 1;
            const QString port = boards.back()->path();
            model.initPort(port);
            model.handleReceivedBytes(port, "System ready\r\n");
            time.clock.advance(Millis{1000});
            model.handleReceivedBytes(
                port, gen3 ? QByteArray("Tessaro v3.2\r\nID=ABC\r\nOK: EXTs=2\r\n"
                                        "Base: Drivers=L|H, Sensors=V|p\r\n"
                                        "SC1 Drivers=L|H|D|n, Sensors=V|p|n|n\r\n"
                                        "SE1 Sensors=C|v|V,p\r\nOK: END\r\n")
                           : QByteArray("Tessaro v2.7\r\nID=DEF\r\nDriver:4HD\r\n"));
            frames.push_back(buildFrame(gen3));
        }
        window = std::make_unique<MainWindow>(model);
        window->resize(1294, 740);
        window->show();
        window->selectSlot(static_cast<int>(slot));
        QCoreApplication::processEvents();
    }

    std::vector<QByteArray> buildFrame(bool gen3) {
        std::uniform_real_distribution<double> value(0.0, 1.0);
        QByteArray stream;
        for (int n = 0; n < kLinesPerBoardPerFrame; ++n) {
            const double v = value(rng);
            switch (n % 4) {
                case 0:
                    stream += "V=" + QByteArray::number(v * 0.05, 'f', 5) + "\r\n";
                    break;
                case 1:
                    stream += "p=" + QByteArray::number(v * 0.3, 'f', 4) + "\r\n";
                    break;
                case 2:
                    stream += gen3 ? "SC1C2 p=" + QByteArray::number(v * 0.3, 'f', 4) + "\r\n"
                                   : "A1=" + QByteArray::number(int(v * 4095)) + "\r\n";
                    break;
                default:
                    stream += gen3 ? "SE1C1 CO2=" + QByteArray::number(400 + int(v * 50)) + "\r\n"
                                   : "TC=" + QByteArray::number(v, 'f', 5) + "\r\n";
                    break;
            }
        }
        // Readers hand over whatever the line delivered; cut it like they would.
        std::vector<QByteArray> chunks;
        std::uniform_int_distribution<int> size(8, 64);
        for (qsizetype at = 0; at < stream.size();) {
            const int take = size(rng);
            chunks.push_back(stream.mid(at, take));
            at += take;
        }
        return chunks;
    }

    void frame() {
        for (std::size_t b = 0; b < boards.size(); ++b) {
            for (const QByteArray& chunk : frames[b]) {
                model.handleReceivedBytes(boards[b]->path(), chunk);
            }
        }
        time.clock.advance(Millis{16});
        window->refreshNow();
        // Lays out and paints what the refresh marked dirty.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
};

void runFrames(benchmark::State& state, PageSlot slot) {
    Rig rig(slot);
    for (auto _ : state) {
        rig.frame();
    }
    state.SetItemsProcessed(state.iterations() * kBoards * kLinesPerBoardPerFrame);
    state.counters["lines_per_frame"] = kBoards * kLinesPerBoardPerFrame;
}

void BM_FrameOnHomePage(benchmark::State& state) {
    runFrames(state, PageSlot::home);
}
void BM_FrameOnPumpsPage(benchmark::State& state) {
    runFrames(state, PageSlot::pumps);
}

BENCHMARK(BM_FrameOnHomePage)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameOnPumpsPage)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
