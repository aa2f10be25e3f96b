// Lab telemetry under four boards' worth of series: a recorder takes 32 series (4 boards of 8
// sensors) at about 1,600 readings a second a board, the publisher sends them through a Mosquitto
// broker on the loopback to a persistent-session subscriber. Measures the end-to-end delay of
// every reading (recorded time to arrival, p99), the GUI thread's timer lateness with telemetry
// off and on (p99), and, after the broker is stopped for 30 s and started again, how long until
// every reading recorded up to its return has arrived.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "record/recorder.h"
#include "support/mqtt_broker.h"
#include "support/pty_board.h"
#include "telemetry/publisher.h"
#include "telemetry/topics.h"

namespace pravik::bench {
namespace {

using Clock_ = std::chrono::system_clock;
using std::chrono::milliseconds;

constexpr int kBoards = 4;
constexpr int kSeriesPerBoard = 8;
constexpr int kTickMs = 10;
// At a 10 ms tick this makes 100 ticks × 2 readings for one series, or 6,400 readings a second
// over all 32.
constexpr int kReadingsPerTick = 2;  // per series: 200 a second
const QString kPrefix = QStringLiteral("bench/rig");

// Takes its own copy, so sorting leaves the caller's samples in order. The index is cut down, not
// rounded: for 5 values and p = 0.99, 0.99 × 4 = 3.96 picks index 3, the second largest. p must
// lie in 0 to 1; no samples give 0.
double percentile(std::vector<double> values, double p) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// The condition never holds, so the full time passes. A plain sleep would not do: the stream's
// QTimer fires only while this thread handles its events.
void runFor(milliseconds time) {
    testing::waitUntil([] { return false; }, static_cast<int>(time.count()));
}

// The folder is declared before the recorder, which takes its path from it, and so is also removed
// after the recorder is gone.
struct Stream {
    QTemporaryDir dir;
    record::Recorder recorder{record::RecorderOptions(dir.filePath(QStringLiteral("rec")))};
    QTimer timer;
    std::vector<int> ids;
    // Runs parallel to ids: the same index names one series in both, and appended stores that
    // index.
    std::vector<std::string> topics;
    // Every reading appended: series index and time.
    std::vector<std::pair<int, std::int64_t>> appended;
    std::vector<double> lateness;
    Clock_::time_point expected;
    bool measuring = false;

    Stream() {
        recorder.start();
        const char* sensors[kSeriesPerBoard] = {
            "Pressure", "LiquidFlowRate", "Temperature", "Gas", "Analog", "CO2", "VOC", "Humidity"};
        for (int board = 0; board < kBoards; ++board) {
            for (const char* sensor : sensors) {
                const record::SeriesDescription description{
                    QStringLiteral("BOARD-%1").arg(board),
                    QStringLiteral("/dev/ttyACM%1").arg(board),
                    QStringLiteral("Rig"),
                    QStringLiteral("SC1"),
                    QLatin1String(sensor),
                    QLatin1String(sensor),
                    QStringLiteral("mbar")};
                ids.push_back(recorder.addSeries(description));
                // Built from the same description the recorder gets and the same prefix the
                // publisher is configured with, since arrivals are matched by topic text.
                topics.push_back(
                    telemetry::seriesTopic(kPrefix, telemetry::seriesFacts(description))
                        .toStdString());
            }
        }
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(kTickMs);
        QObject::connect(&timer, &QTimer::timeout, [this] { tick(); });
        expected = Clock_::now() + milliseconds(kTickMs);
        timer.start();
    }

    void tick() {
        const auto now = Clock_::now();
        if (measuring) {
            lateness.push_back(std::chrono::duration<double, std::milli>(now - expected).count());
        }
        // Counted from this tick's real time, so one late tick does not carry over into the next:
        // a tick 12 ms after the last reads as 2 ms late. Kept up to date while not measuring too,
        // so the first measured tick has a valid reference.
        expected = now + milliseconds(kTickMs);
        const TimePoint at = Clock::instance().now();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            for (int k = 0; k < kReadingsPerTick; ++k) {
                // The readings of one tick are a microsecond apart because topic and time together
                // identify a reading; with equal times the second would pass for a duplicate.
                const TimePoint time = at + std::chrono::microseconds(k);
                recorder.append(ids[i], time, static_cast<double>(appended.size() % 1000) * 0.25);
                appended.emplace_back(static_cast<int>(i), record::toMicros(time));
            }
        }
    }
};

struct Received {
    std::unordered_set<std::string> keys;
    std::vector<double> delays;
    std::size_t seen = 0;

    // Picks up where the previous call stopped. seen moves on before any message is skipped, so
    // one without readings is not looked at again.
    void take(const testing::MqttSubscriber& subscriber, bool measure) {
        for (const auto& message : subscriber.messagesFrom(seen)) {
            ++seen;
            // With exceptions off, a malformed payload gives a discarded value, which fails the
            // object test below.
            const auto json = nlohmann::json::parse(message.payload, nullptr, false);
            if (!json.is_object() || !json.contains("readings")) {
                continue;
            }
            const double arrived =
                static_cast<double>(std::chrono::duration_cast<std::chrono::microseconds>(
                                        message.arrived.time_since_epoch())
                                        .count());
            for (const auto& row : json["readings"]) {
                const auto time = row[0].get<std::int64_t>();
                // The insert comes first in the condition, so a reading is noted as arrived even
                // when delays are not measured, and one delivered twice adds only its first delay.
                if (keys.insert(message.topic + '@' + std::to_string(time)).second && measure) {
                    delays.push_back((arrived - static_cast<double>(time)) / 1000.0);
                }
            }
        }
    }

    // Counts the appended readings between both times, ends included, that have not arrived. The
    // key must be put together exactly as in take().
    [[nodiscard]] std::size_t missing(const Stream& stream, std::int64_t from,
                                      std::int64_t to) const {
        std::size_t count = 0;
        for (const auto& [series, time] : stream.appended) {
            if (time >= from && time <= to &&
                !keys.contains(stream.topics[static_cast<std::size_t>(series)] + '@' +
                               std::to_string(time))) {
                ++count;
            }
        }
        return count;
    }
};

void BM_TelemetryFourBoards(benchmark::State& state) {
    for (auto _ : state) {
        testing::MosquittoBroker broker;
        testing::MqttSubscriber subscriber(broker.port(), "bench/rig/boards/#", "bench");
        Stream stream;
        runFor(milliseconds(2000));

        // Telemetry off: the GUI thread's own lateness.
        stream.measuring = true;
        runFor(milliseconds(10000));
        const double lateOff = percentile(stream.lateness, 0.99);
        // The samples so far belong to the run without telemetry; measuring stays on for the next
        // one.
        stream.lateness.clear();

        telemetry::Publisher publisher;
        // Lower bound for the missing count: what was recorded during the warm-up and the first
        // measurement is not expected to arrive.
        const TimePoint from = Clock::instance().now();
        publisher.setRecording(stream.recorder.path(), from);
        telemetry::PublisherSettings settings;
        settings.enabled = true;
        settings.host = QStringLiteral("127.0.0.1");
        settings.port = broker.port();
        settings.prefix = kPrefix;
        publisher.configure(settings);
        Received received;
        // Telemetry on, at the default interval.
        const auto until = Clock_::now() + milliseconds(20000);
        // Delays use each message's own arrival time, so collecting only every 200 ms does not
        // lengthen them.
        while (Clock_::now() < until) {
            runFor(milliseconds(200));
            received.take(subscriber, true);
        }
        const double lateOn = percentile(stream.lateness, 0.99);
        const double delayP99 = percentile(received.delays, 0.99);
        const double delayP50 = percentile(received.delays, 0.5);
        stream.measuring = false;

        // Thirty seconds without a broker, then back.
        broker.stop();
        // The stream keeps recording meanwhile, so roughly 30 × 6,400 = 192,000 readings pile up.
        runFor(milliseconds(30000));
        broker.start();
        // Upper bound for the missing count. Recording goes on during the catch-up, so without it
        // there would nearly always be fresh readings still on their way.
        const std::int64_t back = record::toMicros(Clock::instance().now());
        const auto returned = Clock_::now();
        // Stays at -1 if the backlog has not cleared within 120 seconds.
        double backlogSeconds = -1;
        while (Clock_::now() - returned < std::chrono::seconds(120)) {
            runFor(milliseconds(250));
            received.take(subscriber, false);
            if (received.missing(stream, record::toMicros(from), back) == 0) {
                backlogSeconds = std::chrono::duration<double>(Clock_::now() - returned).count();
                break;
            }
        }
        const std::size_t stillMissing = received.missing(stream, record::toMicros(from), back);
        stream.timer.stop();

        state.counters["e2e_p50_ms"] = delayP50;
        state.counters["e2e_p99_ms"] = delayP99;
        state.counters["gui_late_p99_off_ms"] = lateOff;
        state.counters["gui_late_p99_on_ms"] = lateOn;
        state.counters["backlog_s"] = backlogSeconds;
        state.counters["missing"] = static_cast<double>(stillMissing);
        // The nominal rate from the constants, 32 × 2 × 1000 / 10 = 6,400, not a measured one.
        state.counters["readings_per_s"] =
            static_cast<double>(stream.ids.size() * kReadingsPerTick * 1000 / kTickMs);
        state.counters["received"] = static_cast<double>(received.keys.size());
        if (stillMissing != 0) {
            state.SkipWithError("readings recorded before the broker's return never arrived");
        }
    }
}
// One pass already waits 62 seconds before the catch-up starts, so the count is fixed rather than
// left to the library.
BENCHMARK(BM_TelemetryFourBoards)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    return pravik::bench::runBenchmarks(argc, argv);
}
