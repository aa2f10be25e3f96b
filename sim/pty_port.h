#pragma once

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QTimer>
#include <deque>
#include <memory>
#include <random>

namespace pravik::sim {

// The board's end of one pseudo-terminal. The slave end is left to whoever opens the port: while
// nobody holds it open the master reports a hang-up, and the end of that hang-up is how a board
// notices that it was "plugged in".
class PtyPort : public QObject {
    Q_OBJECT

  public:
    explicit PtyPort(QObject* parent = nullptr);
    ~PtyPort() override;
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    [[nodiscard]] bool open(QString* error);
    // Closing the master is what an unplugged cable looks like from the program's side.
    void close();

    [[nodiscard]] const QString& slavePath() const { return _slavePath; }
    [[nodiscard]] bool isConnected() const { return _connected; }

    // Cuts every later write into random pieces sent with short pauses, the way a USB bridge
    // under load hands bytes over.
    void setRandomChunking(bool enabled, std::uint64_t seed);

    // Queued behind earlier writes; dropped while nobody has the port open.
    void write(const QByteArray& bytes);

  signals:
    void connected();
    void disconnected();
    // One received line without its line end and surrounding blanks (may be empty).
    void lineReceived(const QByteArray& line);

  private:
    void pollHangup();
    void readOpenEvents();
    void readAvailable();
    void flushPending();
    void setConnected(bool nowConnected);

    int _master = -1;
    QString _slavePath;
    bool _connected = false;
    // A close of the slave was seen and no connection change since (see readOpenEvents).
    bool _closeSeen = false;
    QTimer _pollTimer;
    QTimer _pieceTimer;
    std::unique_ptr<QSocketNotifier> _readNotifier;
    int _watch = -1;  // inotify on the slave device: sees a close and re-open between two polls
    std::unique_ptr<QSocketNotifier> _watchNotifier;
    QByteArray _received;
    std::deque<QByteArray> _pending;
    qsizetype _pendingBytes = 0;
    bool _randomChunking = false;
    std::mt19937_64 _rng;
};

}  // namespace pravik::sim
