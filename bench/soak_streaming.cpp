// Hours of a lab run squeezed into minutes: the streaming benchmark's load (every sensor of four
// boards streaming into the sensors page, every one charted, the CSV logger running), and once a
// minute one board unplugged and connected again the way a user does it, through "Connect".
//
// Reports resident memory and the live heap each minute and fails when either grows once the
// chart window has filled and a board has been reconnected, when a board loses a line, or when a
// simulator reports a sanitizer finding (the program's own findings end it with a non-zero status).
// Built under AddressSanitizer and UndefinedBehaviorSanitizer by scripts/soak.
//
// Usage: soak_streaming [MINUTES]   (default and least 3)

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

#include "bench_support.h"
#include "startup.h"
#include "streaming_rig.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

// A short chart window fills well before the first minute mark, so every mark samples the same
// state: every board's series full, whichever board was reconnected a minute earlier included.
constexpr int kChartWindowSeconds = 30;

// The first two minutes fill the window and take the first reconnect, which costs the live heap
// a step of about 4 MiB once (the chart's buffers settling; see the architecture page); memory is
// judged against the sample after them. From there the live heap stays within about 0.3 MiB,
// while a board's readings and chart series come to about 2 MiB, so a record leaked per
// reconnect shows within two reconnects. Resident memory under the sanitizer's allocator creeps
// by about 2 MiB over the first ten minutes and levels off; more than that is something the heap
// does not see (threads, mappings).
constexpr int kBaselineMinute = 2;
constexpr double kAllowedHeapGrowthMiB = 3.0;
constexpr double kAllowedRssGrowthMiB = 6.0;

double mib(double bytes) {
    return bytes / (1024.0 * 1024.0);
}

// One simulated board in its own simulator, so it can be unplugged alone.
struct SoakBoard {
    QString spec;
    int seed = 0;
    std::unique_ptr<testing::SimProcess> sim;
    QString port;
    std::uint64_t sent = 0;  // value lines of the boards already unplugged
    QString findings;        // sanitizer reports of the simulators already ended
};

bool plugIn(SoakBoard& board, const QString& publishDir) {
    board.sim = std::make_unique<testing::SimProcess>(
        QStringList{"--seed", QString::number(board.seed), "--rate", QString::number(kStreamRate),
                    "--board", board.spec},
        publishDir);
    const auto announced = board.sim->boards(1);
    if (announced.isEmpty()) {
        return false;
    }
    board.port = announced.constFirst().port;
    return true;
}

void collectReport(SoakBoard& board) {
    const QString report = board.sim->stopAndReadErrors();
    board.sent += streamedLines(report);
    if (report.contains(QStringLiteral("Sanitizer")) ||
        report.contains(QStringLiteral("runtime error"))) {
        board.findings += report;
    }
}

int fail(const char* why) {
    std::fprintf(stderr, "soak: FAILED: %s\n", why);
    return 1;
}

int soak(int minutes) {
    QTemporaryDir folder;
    const QString publishDir = folder.filePath(QStringLiteral("ports"));
    std::vector<SoakBoard> boards;
    int seed = 1;
    for (const char* spec : {"gen2:4HD", "gen2:4HD", "gen3", "gen3"}) {
        boards.push_back(SoakBoard{QString::fromLatin1(spec), seed++, nullptr, {}, 0, {}});
    }
    QStringList ports;
    for (SoakBoard& board : boards) {
        if (!plugIn(board, publishDir)) {
            return fail("a simulator did not start");
        }
        ports << board.port;
    }

    DeviceModel model;
    model.preferences().setChartTimeWindowSeconds(kChartWindowSeconds);
    ui::connectAtStart(model, ports);
    if (!waitForIdentifiedBoards(model, 4)) {
        return fail("the simulated boards did not identify");
    }
    // The run recorder on, as in the program: its file is checked against what the boards sent.
    SensorsPageUnderLoad load(model, folder.filePath(QStringLiteral("soak.csv")),
                              folder.filePath(QStringLiteral("recordings")));

    LatencyProbe probe(&model);
    const auto start = Steady::now();
    double baselineRss = 0;
    double baselineHeap = 0;
    double worstRssGrowth = 0;
    double worstHeapGrowth = 0;
    std::printf("soak: %d minutes, 4 boards at %d lines/s per sensor, chart window %d s\n", minutes,
                kStreamRate, kChartWindowSeconds);
    std::printf("minute  RSS MiB  growth  live heap MiB  growth  lateness p99 ms  readings/s\n");
    std::uint64_t storedBefore = 0;
    for (int minute = 1; minute <= minutes; ++minute) {
        runFor(std::chrono::duration_cast<std::chrono::milliseconds>(
            start + std::chrono::minutes(minute) - Steady::now()));

        const double rss = residentKiB() * 1024.0;
        const double heap = liveHeapBytes();
        if (minute == kBaselineMinute) {
            baselineRss = rss;
            baselineHeap = heap;
        }
        if (minute > kBaselineMinute) {
            worstRssGrowth = std::max(worstRssGrowth, rss - baselineRss);
            worstHeapGrowth = std::max(worstHeapGrowth, heap - baselineHeap);
        }
        const bool judged = minute >= kBaselineMinute;
        std::printf("%6d  %7.1f  %+6.1f  %13.1f  %+6.1f  %15.1f  %10.0f\n", minute, mib(rss),
                    judged ? mib(rss - baselineRss) : 0.0, mib(heap),
                    judged ? mib(heap - baselineHeap) : 0.0, probe.percentile(0.99),
                    static_cast<double>(load.stored() - storedBefore) / 60.0);
        std::fflush(stdout);
        probe.clear();
        storedBefore = load.stored();
        if (minute == minutes) {
            break;
        }

        // Pull one board's cable; once the program has let go of the port, plug it in again and
        // choose it in "Connect", then switch its sensors on, as after any reconnect.
        SoakBoard& board = boards[static_cast<std::size_t>(minute - 1) % boards.size()];
        board.sim->unplugQuietly();
        if (!testing::waitUntil(
                [&] { return !board.sim->isRunning() && !model.isPortOpen(board.port); }, 15000)) {
            return fail("an unplugged board was not noticed");
        }
        collectReport(board);
        if (!plugIn(board, publishDir)) {
            return fail("a simulator did not start again");
        }
        model.initPort(board.port);
        if (!waitForIdentifiedBoards(model, 4)) {
            return fail("a reconnected board did not identify");
        }
        switchBoardStreams(model, board.port, true);
    }
    probe.stop();

    model.csvLogger().stop();
    switchAllStreams(model, false);
    waitUntilSettled([&] { return load.stored(); });
    const auto recorded = load.recorded();
    load.window().close();
    std::uint64_t sent = 0;
    QString findings;
    for (SoakBoard& board : boards) {
        model.closePort(board.port);
        collectReport(board);
        sent += board.sent;
        findings += board.findings;
    }

    const double lost = static_cast<double>(sent) - static_cast<double>(load.stored());
    std::printf("lines sent %llu, readings stored %llu, lost %.0f\n",
                static_cast<unsigned long long>(sent),
                static_cast<unsigned long long>(load.stored()), lost);
    std::printf("largest growth after minute %d: RSS %+.1f MiB, live heap %+.1f MiB\n",
                kBaselineMinute, mib(worstRssGrowth), mib(worstHeapGrowth));
    if (!findings.isEmpty()) {
        std::fputs(qPrintable(findings), stderr);
        return fail("a simulator reported a sanitizer finding");
    }
    if (lost != 0) {
        return fail("lines were lost");
    }
    if (!recorded) {
        return fail("the recording could not be read");
    }
    std::printf("readings recorded %llu, out of time order %llu\n",
                static_cast<unsigned long long>(recorded->readings),
                static_cast<unsigned long long>(recorded->outOfOrder));
    // Every line a board sent is in the file once: missing ones make fewer, twice more.
    if (recorded->readings != sent || recorded->outOfOrder != 0) {
        return fail("the recording does not hold every line the boards sent, once");
    }
    if (mib(worstHeapGrowth) > kAllowedHeapGrowthMiB ||
        mib(worstRssGrowth) > kAllowedRssGrowthMiB) {
        return fail("memory grew once the chart window had filled and a board had reconnected");
    }
    std::puts("soak: passed");
    return 0;
}

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    // The memory is judged from the second minute mark on, so a shorter run proves nothing.
    const int minutes = argc > 1 ? std::max(3, QByteArray(argv[1]).toInt()) : 3;
    QTemporaryDir home;
    pravik::bench::prepareEnvironment(home);
    QApplication app(argc, argv);
    return pravik::bench::soak(minutes);
}
