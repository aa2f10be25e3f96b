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

    // Every board resets as a USB board does in a brown-out: its port vanishes at once and,
    // kReenumerateGap later, it comes back in its power-on state on a new pseudo-terminal under a
    // new link name, told through announced(). Its ID stays: it is the same board.
    static constexpr int kReenumerateGapMs = 1000;
    void reenumerate();

  signals:
    // "<link path> <board type>" of a board back on a new port.
    void announced(const QString& line);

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

    [[nodiscard]] bool publish(Endpoint& endpoint, QString* error);
    // A fresh pseudo-terminal for the endpoint, published under the next free link name.
    [[nodiscard]] bool plugIn(Endpoint& endpoint, int index, QString* error);
    // Closes the endpoint's port and removes its link, as a pulled cable does.
    void unplug(Endpoint& endpoint);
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
    // The number the next link name tries first; names are not reused within a run, so a board
    // back after a reset is under another name, as a re-enumerated USB device often is.
    int _nextNumber = 0;
    bool _shutDown = false;  // no board comes back after shutdown()
};

}  // namespace pravik::sim
