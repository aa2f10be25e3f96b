#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <optional>

#include "board/board.h"
#include "platform/clock.h"
#include "protocol/protocol.h"
#include "remote/remote_methods.h"

// Requests that answer once something has happened at a board rather than at once: a board
// identifying after a connect, and a sensor's condition holding. Each lives as a child of the
// client's session, so a client that leaves takes its waits with it.
namespace pravik::remote {

// Answers once the board open under port has identified (its type and, for generation 3, its
// inventory), with {port, board} where board is describe(board); an error once timeout passed
// or the port closed first.
class IdentificationWait : public QObject {
    Q_OBJECT
  public:
    using Describe = Json (*)(const Board& board);
    // As long as a session's restore gives a board to identify.
    static constexpr Millis kDefaultTimeout{10000};
    static constexpr Millis kLongestTimeout{600000};

    IdentificationWait(Board& board, Millis timeout, Describe describe, Reply reply,
                       QObject* parent);
    ~IdentificationWait() override;

  private:
    void check();
    void end();

    QPointer<Board> _board;
    QString _port;
    Millis _timeout;
    Describe _describe;
    Reply _reply;
    Clock::CallId _timeoutCall = 0;
    bool _done = false;
};

// Answers once the series' newest value has met the condition for its hold, decided by
// protocol::WaitUntil::advance as a protocol's waitUntil step is, with
// {met, elapsed, seen: {readings, last, lowest, highest}} (the run log's form); met is false
// when the timeout passed first. An error when the board goes away meanwhile.
class ConditionWait : public QObject {
    Q_OBJECT
  public:
    // Waits one client may have going at once.
    static constexpr int kMaxPerClient = 16;

    ConditionWait(Board& board, const SeriesKey& series, const protocol::WaitUntil& wait,
                  Reply reply, QObject* parent);
    ~ConditionWait() override;

    // The waits going on for a client's session.
    [[nodiscard]] static int countFor(const QObject& session);

  private:
    // fresh: called for newly stored readings rather than for the end of a hold.
    void evaluate(bool fresh);
    void answer(bool met);
    void end();

    QPointer<Board> _board;
    QString _port;
    SeriesKey _series;
    protocol::WaitUntil _wait;
    Reply _reply;
    SteadyTime _start;
    std::optional<SteadyTime> _holdSince;
    Clock::CallId _holdCall = 0;
    Clock::CallId _timeoutCall = 0;
    std::optional<double> _last;
    double _lowest = 0;
    double _highest = 0;
    std::int64_t _readings = 0;
    bool _done = false;
};

}  // namespace pravik::remote
