// How late protocol steps start while the program is under the streaming benchmark's load: the
// window on the sensors page, four simulated boards (two of each generation) streaming every
// sensor into it, the CSV logger running. A protocol of short set steps, a ramp and a wait, in
// rounds, runs on one generation-3 board; each step's lateness is its actual start minus its
// planned start, read from the run log.
//
// PRAVIK_BENCH_SECONDS sets how long the protocol runs (default 60).

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "bench_support.h"
#include "protocol/protocol_reader.h"
#include "protocol/protocol_runner.h"
#include "startup.h"
#include "streaming_rig.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

// Ten set steps (100 ms each), a one-second ramp, half a second's wait: 2.6 s a round.
constexpr double kRoundSeconds = 2.6;

QByteArray protocolText(int rounds) {
    QString steps;
    for (int i = 0; i < 10; ++i) {
        steps += QStringLiteral(R"({"step": "set", "operation": "setPumpVoltage",
                                    "location": "SC12P", "volts": %1},)")
                     .arg(10 * i);
    }
    return QStringLiteral(R"({"format": 1, "boards": {"chip": {"name": "Chip station",
        "generation": 3}}, "steps": [
        {"step": "set", "operation": "switchPump", "location": "SC12P", "on": true},
        {"step": "repeat", "times": %1, "steps": [%2
          {"step": "ramp", "operation": "setPumpVoltage", "location": "SC12P", "from": 0,
           "to": 100, "duration": 1},
          {"step": "wait", "duration": 0.5}]},
        {"step": "set", "operation": "switchPump", "location": "SC12P", "on": false}]})")
        .arg(rounds)
        .arg(steps)
        .toUtf8();
}

void BM_ProtocolStepLateness(benchmark::State& state) {
    const int seconds = qEnvironmentVariableIsSet("PRAVIK_BENCH_SECONDS")
                            ? qEnvironmentVariableIntValue("PRAVIK_BENCH_SECONDS")
                            : 60;
    for (auto _ : state) {
        testing::SimProcess sim(fourStreamingBoards());
        DeviceModel model;
        const std::optional<QStringList> opened = openFourBoards(model, sim);
        if (!opened) {
            state.SkipWithError("the simulated boards did not identify");
            return;
        }
        const QStringList& ports = *opened;
        for (Board* board : model.boards()) {
            if (board->isGen3()) {
                board->rename(QStringLiteral("Chip station"));
                break;
            }
        }

        QTemporaryDir folder;
        SensorsPageUnderLoad load(model, folder.filePath(QStringLiteral("streaming.csv")));
        runFor(std::chrono::seconds(5));  // streams under way

        const protocol::ReadResult read = protocol::readProtocol(
            protocolText(std::max(1, static_cast<int>(seconds / kRoundSeconds))));
        protocol::ProtocolRunner runner(model);
        runner.setLogFolder(folder.path());
        bool done = false;
        QObject::connect(&runner, &protocol::ProtocolRunner::finished, [&] { done = true; });
        if (!read.protocol || !runner.start(*read.protocol).ok()) {
            state.SkipWithError("the protocol did not pass its check");
            return;
        }
        testing::waitUntil([&] { return done; }, (seconds + 30) * 1000);

        std::vector<double> lateness;
        QFile log(runner.runLogPath());
        if (log.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : log.readAll().split('\n')) {
                const QJsonObject step = QJsonDocument::fromJson(line).object();
                if (step.contains(QStringLiteral("actual ms"))) {
                    lateness.push_back(step[QStringLiteral("actual ms")].toDouble() -
                                       step[QStringLiteral("planned ms")].toDouble());
                }
            }
        }
        model.csvLogger().stop();
        switchAllStreams(model, false);
        load.window().close();
        for (const QString& port : ports) {
            model.closePort(port);
        }
        state.counters["steps"] = static_cast<double>(lateness.size());
        state.counters["late_p50_ms"] = percentile(lateness, 0.5);
        state.counters["late_p99_ms"] = percentile(lateness, 0.99);
        state.counters["late_max_ms"] = percentile(lateness, 1.0);
        state.counters["completed"] = done ? 1 : 0;
    }
}
BENCHMARK(BM_ProtocolStepLateness)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks<QApplication>(argc, argv);
}
