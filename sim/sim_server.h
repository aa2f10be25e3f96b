#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <random>
#include <vector>

#include "sim/pty_port.h"
#include "sim/sim_board.h"
#include "sim/sim_options.h"

namespace pravik::sim {

// Puts each simulated board on its own pseudo-terminal, publishes the ports as links and moves
// the boards' time forward on the event loop.
class SimServer : public QObject {
    Q_OBJECT

  public:
    explicit SimServer(SimOptions options, QObject* parent = nullptr);
    ~SimServer() override;
    SimServer(const SimServer&) = delete;
    SimServer& operator=(const SimServer&) = delete;

    [[nodiscard]] bool start(QString* error);
    // Unplugs every board: closes the ports and removes their links. Safe to call twice. The
    // first call tells on standard error how many value lines each board streamed, so a
    // benchmark can check that the program stored every one.
    void shutdown();

    // The boards stop streaming values; commands are still answered.
    void silence() { _tickTimer.stop(); }

    // One "<link path> <board type>" line per board, in board order.
    [[nodiscard]] QStringList announcements() const;

  private:
    struct Endpoint {
        std::unique_ptr<SimBoard> board;
        std::unique_ptr<PtyPort> port;
        QString linkName;
        QString linkPath;
        int lockFd = -1;  // held for as long as the link is served; see publish()
        QElapsedTimer clock;
        qint64 lastTickNs = 0;
        int connection = 0;  // counts plug-ins, so a late banner never reaches a newer session
        std::uint64_t streamedLines = 0;  // value lines sent, for benchmarks to check against
    };

    [[nodiscard]] bool publish(Endpoint& endpoint, int& nextNumber, QString* error);
    void onConnected(Endpoint& endpoint);
    void onLine(Endpoint& endpoint, const QByteArray& line);
    void send(Endpoint& endpoint, const std::vector<std::string>& lines);
    void tick();
    void logCommand(const Endpoint& endpoint, const QByteArray& line);

    SimOptions _options;
    std::vector<std::unique_ptr<Endpoint>> _endpoints;
    QFile _log;
    QTimer _tickTimer;
    std::mt19937_64 _rng;
};

}  // namespace pravik::sim
