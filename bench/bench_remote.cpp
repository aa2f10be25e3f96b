// The remote interface under a steady load of clients: four simulated boards (two of each
// generation) streaming every sensor, a RemoteServer on the loopback, and four clients on a
// thread of their own, so the GUI thread measured is the server's alone. Each client proves the
// token, subscribes to every series of every board and asks for the latest value of one series
// after another, 1,000 requests a second paced evenly (the server's per-client budget).
//
// Reports how late a 1 ms timer on the GUI thread fires (p50, p99, max), the requests sent and
// answered (busy refusals apart), the readings notifications received, and the resident memory
// (VmRSS) at the start, the middle and the end of the run.
//
// --seconds N sets how long the clients ask (default 60).

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench_support.h"
#include "remote/remote_server.h"
#include "streaming_rig.h"
#include "support/sim_process.h"

namespace pravik::bench {
namespace {

using Json = nlohmann::ordered_json;

constexpr int kClients = 4;
constexpr double kRequestsPerSecond = 1000;
int gSeconds = 60;

// VmRSS of this process in KiB, from /proc/self/status.
double vmRssKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').front().toDouble();
        }
    }
    return 0;
}

struct Counts {
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> results{0};
    std::atomic<std::uint64_t> errors{0};
    std::atomic<std::uint64_t> busy{0};
    std::atomic<std::uint64_t> notifications{0};
    std::atomic<int> ready{0};  // clients authenticated and subscribed
    std::atomic<int> failed{0};
};

// One client, living on the clients' thread: authenticates, learns the series from listBoards,
// subscribes to each, then asks for the latest value of one series after another.
class Client {
  public:
    Client(quint16 port, std::string token, Counts& counts)
        : _token(std::move(token)), _counts(counts) {
        QObject::connect(&_socket, &QWebSocket::textMessageReceived, &_socket,
                         [this](const QString& text) { onMessage(text); });
        QObject::connect(&_socket, &QWebSocket::connected, &_socket, [this] {
            request("authenticate", {{"token", _token}});
        });
        _socket.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(port)));
    }

    // Sends what is due by now: requests paced at the rate from the moment asking began.
    void pace() {
        if (_series.empty() || _stopped || !_since.isValid()) {
            return;
        }
        const auto due = static_cast<std::uint64_t>(static_cast<double>(_since.nsecsElapsed()) /
                                                    1e9 * kRequestsPerSecond);
        while (_asked < due) {
            request("latest", _series[_asked % _series.size()]);
            ++_asked;
            _counts.sent.fetch_add(1);
        }
    }
    void startAsking() { _since.start(); }
    void stop() { _stopped = true; }
    void close() { _socket.close(); }

  private:
    int request(const char* method, const Json& params) {
        const int id = _nextId++;
        const Json message{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
        _socket.sendTextMessage(QString::fromStdString(message.dump()));
        return id;
    }

    void onMessage(const QString& text) {
        const Json message = Json::parse(text.toStdString(), nullptr, false);
        if (message.is_discarded()) {
            return;
        }
        if (message.value("method", "") == "readings") {
            _counts.notifications.fetch_add(1);
            return;
        }
        const int id =
            message.contains("id") && message["id"].is_number() ? message["id"].get<int>() : 0;
        if (id == 0) {
            return;
        }
        if (id == _authenticate) {
            if (message.contains("error")) {
                _counts.failed.fetch_add(1);
                return;
            }
            _listBoards = request("listBoards", Json::object());
            return;
        }
        if (id == _listBoards) {
            subscribeAll(message["result"]);
            return;
        }
        if (id <= _lastSetupId) {
            if (message.contains("error")) {
                std::fprintf(stderr, "subscribe refused: %s\n", message.dump().c_str());
                _counts.failed.fetch_add(1);
            } else if (++_subscribed == static_cast<int>(_series.size())) {
                _counts.ready.fetch_add(1);
            }
            return;
        }
        if (message.contains("result")) {
            _counts.results.fetch_add(1);
        } else if (message["error"]["code"] == -32003) {
            _counts.busy.fetch_add(1);
        } else {
            _counts.errors.fetch_add(1);
        }
    }

    void subscribeAll(const Json& boards) {
        for (const Json& board : boards) {
            const std::string port = board["port"];
            const Json& sensors = board["inventory"]["sensors"];
            if (board["generation"] == 2) {
                for (const Json& sensor : sensors) {
                    _series.push_back({{"board", port}, {"sensor", sensor}});
                }
            } else {
                for (const Json& channel : sensors) {
                    for (const Json& sensor : channel["sensors"]) {
                        _series.push_back({{"board", port},
                                           {"location", channel["location"]},
                                           {"sensor", sensor}});
                    }
                }
            }
        }
        for (const Json& series : _series) {
            _lastSetupId = request("subscribe", series);
        }
    }

    QWebSocket _socket;
    std::string _token;
    Counts& _counts;
    int _nextId = 1;
    const int _authenticate = 1;
    int _listBoards = -1;
    int _lastSetupId = 0;
    int _subscribed = 0;
    std::vector<Json> _series;
    QElapsedTimer _since;
    std::uint64_t _asked = 0;
    bool _stopped = false;
};

// The clients and their pacing timer, owned by the clients' thread.
class ClientThread {
  public:
    ClientThread(quint16 port, const std::string& token, Counts& counts) {
        _thread.start();
        _context.moveToThread(&_thread);
        run([this, port, token, &counts] {
            for (int i = 0; i < kClients; ++i) {
                _clients.push_back(std::make_unique<Client>(port, token, counts));
            }
            _timer = std::make_unique<QTimer>();
            _timer->setTimerType(Qt::PreciseTimer);
            _timer->setInterval(1);
            QObject::connect(_timer.get(), &QTimer::timeout, [this] {
                for (auto& client : _clients) {
                    client->pace();
                }
            });
            _timer->start();
        });
    }
    ~ClientThread() {
        run([this] {
            _timer.reset();
            for (auto& client : _clients) {
                client->close();
            }
            _clients.clear();
        });
        _thread.quit();
        _thread.wait();
    }

    void startAsking() {
        run([this] {
            for (auto& client : _clients) {
                client->startAsking();
            }
        });
    }
    void stopAsking() {
        run([this] {
            for (auto& client : _clients) {
                client->stop();
            }
        });
    }

  private:
    template <typename F>
    void run(F f) {
        QMetaObject::invokeMethod(&_context, std::move(f), Qt::BlockingQueuedConnection);
    }

    QThread _thread;
    QObject _context;
    std::vector<std::unique_ptr<Client>> _clients;
    std::unique_ptr<QTimer> _timer;
};

// How late a 1 ms timer on the GUI thread fires: each gap between two timeouts beyond 1 ms.
class TimerLateness {
  public:
    TimerLateness() {
        _timer.setTimerType(Qt::PreciseTimer);
        _timer.setInterval(1);
        QObject::connect(&_timer, &QTimer::timeout, [this] {
            const qint64 now = _clock.nsecsElapsed();
            if (_last >= 0) {
                _lateness.push_back(std::max(0.0, static_cast<double>(now - _last) / 1e6 - 1.0));
            }
            _last = now;
        });
        _clock.start();
        _timer.start();
    }
    void stop() { _timer.stop(); }
    [[nodiscard]] const std::vector<double>& lateness() const { return _lateness; }

  private:
    QTimer _timer;
    QElapsedTimer _clock;
    qint64 _last = -1;
    std::vector<double> _lateness;
};

void BM_RemoteClientsUnderStreaming(benchmark::State& state) {
    for (auto _ : state) {
        testing::SimProcess sim(fourStreamingBoards());
        DeviceModel model;
        const std::optional<QStringList> opened = openFourBoards(model, sim);
        if (!opened) {
            state.SkipWithError("the simulated boards did not identify");
            return;
        }
        const QStringList& ports = *opened;
        switchAllStreams(model, true);

        remote::RemoteServer server(model);
        QString error;
        if (!server.listen(QHostAddress(QHostAddress::LocalHost), 0, &error)) {
            state.SkipWithError(qPrintable(error));
            return;
        }
        runFor(std::chrono::seconds(3));  // streams under way

        Counts counts;
        auto clients = std::make_unique<ClientThread>(server.port(),
                                                      server.token().value().toStdString(), counts);
        testing::waitUntil([&] { return counts.ready.load() + counts.failed.load() == kClients; },
                           20000);
        if (counts.ready.load() != kClients) {
            state.SkipWithError("the clients could not subscribe");
            return;
        }
        const double rssStart = vmRssKiB();
        TimerLateness probe;
        clients->startAsking();
        runFor(std::chrono::milliseconds(gSeconds * 500));
        const double rssMiddle = vmRssKiB();
        runFor(std::chrono::milliseconds(gSeconds * 1000 - gSeconds * 500));
        clients->stopAsking();
        probe.stop();
        const double rssEnd = vmRssKiB();
        // What is still on its way is answered within moments.
        testing::waitUntil(
            [&] {
                return counts.results.load() + counts.errors.load() + counts.busy.load() ==
                       counts.sent.load();
            },
            10000);

        const std::vector<double>& lateness = probe.lateness();
        state.counters["late_p50_ms"] = percentile(lateness, 0.5);
        state.counters["late_p99_ms"] = percentile(lateness, 0.99);
        state.counters["late_max_ms"] = percentile(lateness, 1.0);
        state.counters["sent"] = static_cast<double>(counts.sent.load());
        state.counters["answered"] = static_cast<double>(counts.results.load());
        state.counters["errors"] = static_cast<double>(counts.errors.load());
        state.counters["busy"] = static_cast<double>(counts.busy.load());
        state.counters["notifications"] = static_cast<double>(counts.notifications.load());
        state.counters["rss_start_MiB"] = rssStart / 1024;
        state.counters["rss_middle_MiB"] = rssMiddle / 1024;
        state.counters["rss_end_MiB"] = rssEnd / 1024;

        clients.reset();
        server.close();
        switchAllStreams(model, false);
        for (const QString& port : ports) {
            model.closePort(port);
        }
    }
}
BENCHMARK(BM_RemoteClientsUnderStreaming)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pravik::bench

int main(int argc, char** argv) {
    // "--seconds N" is ours; the rest goes to the benchmark library.
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            pravik::bench::gSeconds = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        rest.push_back(argv[i]);
    }
    return pravik::bench::runBenchmarks<QApplication>(static_cast<int>(rest.size()), rest.data());
}
