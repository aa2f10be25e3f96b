/*
 * Ends a protocol run and brings its boards to their safe state. Alarms, lost boards and closing
 * boards all lead to stop(), which takes effect once per run: it closes the open step's log line,
 * sends the safe state unless the run completed, and normally waits for the boards' queues to
 * empty before finish() writes the summary and emits the signal. The shared state is the Run
 * behind _run, whose stopping, draining and lost flags let repeated or nested calls return early.
 * stop() can destroy that Run before it returns, so callers must not touch _run afterwards.
 */
#include <QJsonArray>

#include <algorithm>
#include <utility>

#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "protocol/run_state.h"

namespace pravik::protocol {

namespace {

// The empty string is reached only by a value outside the enum. Without a default case, the
// compiler can point out an outcome added later and not named here.
const char* outcomeName(RunOutcome outcome) {
    switch (outcome) {
        case RunOutcome::completed:
            return "completed";
        case RunOutcome::aborted:
            return "aborted";
        case RunOutcome::failed:
            return "failed";
    }
    return "";
}

}  // namespace

// True means that this call ended the run. If the run drives boards A and B and only C stopped,
// the result is false and the steps go on.
bool ProtocolRunner::endForStoppedBoards(const QList<Board*>& stopped, const QString& why) {
    if (!_run || _run->stopping) {
        return false;
    }
    const bool drives = std::any_of(
        _run->boards.begin(), _run->boards.end(),
        [&](const QPointer<Board>& b) { return b != nullptr && stopped.contains(b.data()); });
    if (!drives) {
        return false;
    }
    if (_run->inStep) {
        // Set before stop(), which fills in "failed" only where the line has no outcome yet.
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("alarm"));
    }
    stop(RunOutcome::failed, why);
    return true;
}

// The connections are kept in run.watches for finish() to cut; the lambdas that log commands read
// _run unchecked and must not outlive the run. They capture the board's index rather than its
// pointer, since the index still finds the alias and the lost flag once the Board is destroyed.
void ProtocolRunner::watchBoards() {
    Run& run = *_run;
    for (std::size_t i = 0; i < run.boards.size(); ++i) {
        Board* board = run.boards[i];
        if (board == nullptr) {
            continue;
        }
        run.watches.push_back(
            connect(board, &Board::portFailed, this, [this, i] { boardLost(i); }));
        run.watches.push_back(
            connect(board, &QObject::destroyed, this, [this, i] { boardLost(i); }));
        run.watches.push_back(
            connect(board, &Board::aboutToClose, this, [this, i] { boardClosing(i); }));
        // Commands wait their turn in the board's queue: the log says when each really left.
        run.watches.push_back(
            connect(board, &Board::commandLeft, this,
                    [this, i](const QString& command, CommandSource source, TimePoint at) {
                        if (source == CommandSource::protocol) {
                            _run->log.write({{"event", "left"},
                                             {"board", _run->protocol.boards[i].alias},
                                             {"command", command},
                                             {"time", formatIsoLocal(at)}});
                        }
                    }));
        run.watches.push_back(
            connect(board, &Board::commandDropped, this,
                    [this, i](const QString& command, CommandSource source, const QString& why) {
                        if (source == CommandSource::protocol) {
                            _run->log.write({{"event", "dropped"},
                                             {"board", _run->protocol.boards[i].alias},
                                             {"command", command},
                                             {"why", why}});
                        }
                    }));
    }
    run.watches.push_back(connect(&_model, &DeviceModel::boardsChanged, this, [this] {
        // _run is tested on each pass because boardLost() may have finished the run in the pass
        // before. The lookup by port also catches a board that still exists but is no longer the
        // model's entry there.
        for (std::size_t i = 0; _run && i < _run->boards.size(); ++i) {
            const Board* board = _run->boards[i];
            if (!_run->lost[i] && (board == nullptr || _model.find(board->port()) != board)) {
                boardLost(i);  // may end the run
            }
        }
    }));
}

// One disconnection can arrive as portFailed, destroyed and boardsChanged; the lost flag lets the
// first through and drops the rest.
void ProtocolRunner::boardLost(std::size_t board) {
    if (!_run || _run->lost[board]) {
        return;
    }
    // Marked before stop(), because sendSafeState() and finishOnceSent() read the flag to leave
    // this board out.
    _run->lost[board] = true;
    if (_run->stopping) {
        // The safe state skips it, or no longer waits for it.
        if (_run->draining) {
            // A lost board may never report an empty queue, so the wait is checked again without
            // it.
            finishOnceSent();
        }
        return;
    }
    if (_run->inStep) {
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("board lost"));
    }
    stop(RunOutcome::failed,
         QStringLiteral("board \"%1\" disconnected").arg(_run->protocol.boards[board].alias));
}

// Unlike boardLost(), this leaves the lost flag unset, so sendSafeState() still counts the board
// as reachable.
void ProtocolRunner::boardClosing(std::size_t board) {
    if (!_run || _run->stopping || _run->lost[board]) {
        return;
    }
    if (_run->inStep) {
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("board disconnected"));
    }
    // The safe state goes out before the port closes, to this board as to the others.
    stop(RunOutcome::failed,
         QStringLiteral("board \"%1\" was disconnected").arg(_run->protocol.boards[board].alias));
}

void ProtocolRunner::stop(RunOutcome outcome, const QString& why) {
    Run& run = *_run;
    if (run.stopping) {
        return;
    }
    // Raised first, so that a stop() reached from the calls below returns at once and the first
    // outcome and reason stand.
    run.stopping = true;
    run.outcome = outcome;
    cancelCall();
    disconnect(run.readings);
    // Empty when the index lies outside the schedule, where there is no step to take a number
    // from.
    const QString number = run.index >= 0 && run.index < static_cast<int>(run.schedule.steps.size())
                               ? run.step().number
                               : QString();
    if (run.inStep) {
        if (!run.line.contains(QStringLiteral("outcome"))) {
            run.line.insert(QStringLiteral("outcome"), QStringLiteral("failed"));
        }
        run.line.insert(QStringLiteral("why"), why);
        addSeen();
        run.log.write(run.line);
        run.inStep = false;
    }
    switch (outcome) {
        case RunOutcome::completed:
            run.message = QStringLiteral("Protocol completed in %1")
                              .arg(durationText(sinceStart(Clock::instance().steadyNow())));
            break;
        case RunOutcome::aborted:
            run.message = QStringLiteral("Aborted at step %1: %2").arg(number, why);
            break;
        case RunOutcome::failed:
            run.message = QStringLiteral("Step %1 failed: %2").arg(number, why);
            break;
    }
    // A completed run sends no safe state and records no problem here; it only waits for commands
    // still queued.
    if (outcome == RunOutcome::completed) {
        finishOnceSent();
        return;
    }
    run.problems << run.message;
    // Filled before the log entry, which reports the queue's size, and emptied by sendSafeState()
    // after it.
    queueSafeState();
    run.log.write({{"event", "safe state"},
                   {"why", run.message},
                   {"actions", static_cast<qint64>(run.safeQueue.size())}});
    sendSafeState(!_closing);
}

// What the safe state sends, fixed as the run stops: the protocol's own list, or each touched
// board's default. A board that is gone is skipped.
void ProtocolRunner::queueSafeState() {
    Run& run = *_run;
    // Presence decides, not length: a protocol whose own list is empty sends nothing, and the
    // defaults are not used instead.
    if (run.protocol.safeState) {
        for (const SetAction& action : *run.protocol.safeState) {
            run.safeQueue.emplace_back(run.boards[action.board], action);
        }
    } else {
        for (std::size_t i = 0; i < run.boards.size(); ++i) {
            if (run.touched[i] && run.boards[i] != nullptr) {
                for (const SetAction& action : defaultSafeState(i, *run.boards[i])) {
                    run.safeQueue.emplace_back(run.boards[i], action);
                }
            }
        }
    }
}

void ProtocolRunner::sendSafeState(bool paced) {
    Run& run = *_run;
    // Every board's queue paces its own commands, so the boards reach their safe states side by
    // side. What still waited for a board (a ramp's next value) is dropped first: nothing queued
    // before the safe state may follow it.
    std::vector<Board*> stopping;
    const SafeStateScope safeStateCommands;
    for (const auto& [board, action] : std::exchange(run.safeQueue, {})) {
        // Checked again here, since a board can go between queueing and sending.
        if (board == nullptr || run.lost[action.board]) {
            continue;
        }
        // Only a board's first action drops what waits. For actions on boards A, B, A the third
        // must not clear A again, or it would discard the safe state command the first one queued.
        if (std::find(stopping.begin(), stopping.end(), board) == stopping.end()) {
            board->dropWaitingCommands(QStringLiteral("the safe state goes first"));
            stopping.push_back(board);
        }
        QString why;
        send(action, &why);
        QJsonObject line = sentObject(action, run.protocol.boards[action.board].generation);
        line.insert(QStringLiteral("event"), QStringLiteral("safe state sent"));
        line.insert(QStringLiteral("board"), run.protocol.boards[action.board].alias);
        run.log.write(line);
    }
    if (!paced) {
        for (std::size_t i = 0; i < run.boards.size(); ++i) {
            if (run.boards[i] != nullptr && !run.lost[i]) {
                run.boards[i]->sendWaitingNow();
            }
        }
        // finish() destroys the Run that run refers to, so nothing but the return may follow it.
        finish();
        return;
    }
    finishOnceSent();
}

// Called once to begin the wait, then again for each outgoingEmpty signal or lost board. If the
// queues are already empty, the first call finishes the run itself.
void ProtocolRunner::finishOnceSent() {
    if (!_run) {
        return;
    }
    Run& run = *_run;
    if (!run.draining) {
        // The run ends once every board took what it was sent, so a program that quits then (as
        // pravik-run does) leaves nothing unsent.
        run.draining = true;
        for (std::size_t i = 0; i < run.boards.size(); ++i) {
            if (run.boards[i] != nullptr && !run.lost[i]) {
                run.watches.push_back(connect(run.boards[i], &Board::outgoingEmpty, this,
                                              &ProtocolRunner::finishOnceSent));
            }
        }
    }
    // One reachable board with a waiting command keeps the run open: with counts 0, 2, 0 this
    // returns, and the second board's signal brings it back.
    for (std::size_t i = 0; i < _run->boards.size(); ++i) {
        const Board* board = _run->boards[i];
        if (board != nullptr && !_run->lost[i] && board->waitingCommands() > 0) {
            return;
        }
    }
    finish();
}

void ProtocolRunner::finish() {
    // _run is null from here on, so late calls to boardLost() or finishOnceSent() return, while
    // the local keeps the Run alive until the signal has gone out with its message.
    std::unique_ptr<Run> run = std::move(_run);
    // A protocol's log ends with its run, however the run ended.
    if (!run->loggedTo.isEmpty()) {
        _model.protocolLogger().stop();
        _lastLoggedTo = run->loggedTo;
    }
    for (const auto& watch : run->watches) {
        disconnect(watch);
    }
    disconnect(run->readings);
    const SteadyTime now = Clock::instance().steadyNow();
    QJsonArray problems;
    for (const QString& problem : run->problems) {
        problems.append(problem);
    }
    run->log.write(
        {{"summary", true},
         {"outcome", outcomeName(run->outcome)},
         {"steps done", run->done},
         {"steps", static_cast<qint64>(run->schedule.steps.size())},
         {"duration ms",
          static_cast<qint64>(std::chrono::duration_cast<Millis>(now - run->start).count())},
         {"problems", problems},
         {"message", run->message}});
    emit finished(run->outcome, run->message);
}

}  // namespace pravik::protocol
