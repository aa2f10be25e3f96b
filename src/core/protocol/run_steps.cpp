/*
 * Carries out the steps of a run that act on a board, wait for a reading, ask the user or start
 * logging. Each step adds what it did to the run's current log line and leaves through endStep or
 * stop, either at once or later from a timer, a board signal or an asynchronous reply. The state
 * between those calls lives in the shared Run, so a late callback must first show that it still
 * belongs to the current step. Set and ramp steps share send, which checks the board before
 * anything goes out.
 */
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/prompter.h"
#include "platform/storage.h"
#include "protocol/operations.h"
#include "protocol/run_state.h"
#include "protocol/send_action.h"

namespace pravik::protocol {

namespace {

// A member's value in an action, as the run log writes it.
QJsonValue loggedValue(const ValueMember& member, const SetAction& action) {
    // The slot says which field of the action a member fills. An unset sensor is logged as JSON
    // null.
    switch (member.slot) {
        case Slot::number:
            return member.kind == ValueKind::whole ? QJsonValue(wholeNumber(action.number))
                                                   : QJsonValue(action.number);
        case Slot::kp:
            return action.kp;
        case Slot::ki:
            return action.ki;
        case Slot::kd:
            return action.kd;
        case Slot::on:
            return action.on;
        case Slot::shape:
            return text(action.shape);
        case Slot::controlType:
            return static_cast<int>(action.controlType);
        case Slot::valveType:
            return static_cast<int>(action.valveType);
        case Slot::valve:
            return QString(QLatin1Char(letter(action.valve)));
        case Slot::term:
            return QString(QLatin1Char(letter(action.term)));
        case Slot::sensor:
            return action.sensor ? QJsonValue(sensorName(*action.sensor)) : QJsonValue();
    }
    return {};
}

}  // namespace

// The operation's row decides the shape of the object: a generation-3 board gets a location, any
// other one an address counted from 1, so index 0 is logged as 1. An operation with no address
// gets none.
QJsonObject sentObject(const SetAction& action, Generation generation) {
    const OperationRow& row = operationRow(action.operation);
    QJsonObject out{{"operation", row.name}};
    if (generation == Generation::gen3) {
        out.insert(QStringLiteral("location"), action.location.text());
    } else if (row.address != Address::none) {
        out.insert(QLatin1String(addressName(row.address)), action.index + 1);
    }
    QJsonArray values;
    for (const ValueMember& member : row.members) {
        // A qualifier is logged under its own name beside the value, the other members in row
        // order without names.
        if (member.qualifier) {
            out.insert(QLatin1String(member.name), loggedValue(member, action));
        } else {
            values.append(loggedValue(member, action));
        }
    }
    // One value is logged bare and several as a list; an operation without values gets an empty
    // list.
    out.insert(QStringLiteral("value"), values.size() == 1 ? values.first() : QJsonValue(values));
    return out;
}

// On false, *why holds a text ready for the run's message and the caller is expected to stop the
// run. The board pointer is a QPointer and turns null when the board object is destroyed, so it is
// tested along with the lost flag.
bool ProtocolRunner::send(const SetAction& action, QString* why) {
    Run& run = *_run;
    Board* board = run.boards[action.board];
    const QString alias = run.protocol.boards[action.board].alias;
    if (board == nullptr || run.lost[action.board]) {
        *why = QStringLiteral("board \"%1\" is gone").arg(alias);
        return false;
    }
    // Set before the attempt, so the board counts as touched even if sendAction then refuses.
    run.touched[action.board] = true;
    const bool gen3 = run.protocol.boards[action.board].generation == Generation::gen3;
    const CommandSourceScope source(CommandSource::protocol);
    if (!sendAction(*board, gen3 ? Generation::gen3 : Generation::gen2, action)) {
        *why = QStringLiteral("board \"%1\" has not identified as generation %2")
                   .arg(alias)
                   .arg(gen3 ? 3 : 2);
        return false;
    }
    return true;
}

void ProtocolRunner::beginSet() {
    Run& run = *_run;
    const Step& step = run.step();
    QString why;
    const Board* board = run.boards[step.set.board];
    // Taken before send, because the only sign that a command went out is that this counter has
    // moved.
    const std::uint64_t queued = board != nullptr ? board->commandsQueued() : 0;
    if (!send(step.set, &why)) {
        stop(RunOutcome::failed, why);
        return;
    }
    // Some operations only store what the board gets later, or never: the log says so
    // rather than calling them sent.
    const char* const mayOnlyStore = operationRow(step.set.operation).mayOnlyStore;
    // An operation that never merely stores counts as sent without looking at the counter. For the
    // others, 12 queued before and 12 after means the value was only stored, and 13 after means it
    // was sent.
    const bool reached =
        mayOnlyStore == nullptr || (board != nullptr && board->commandsQueued() != queued);
    run.line.insert(reached ? QStringLiteral("sent") : QStringLiteral("stored"),
                    sentObject(step.set, run.protocol.boards[step.set.board].generation));
    if (!reached) {
        run.line.insert(QStringLiteral("why"), QString::fromUtf8(mayOnlyStore));
    }
    endStep(QStringLiteral("done"));
}

// The log line describes the whole ramp once, with its ends and number of points; the single
// points are not logged here. The first point goes out at once.
void ProtocolRunner::beginRamp() {
    Run& run = *_run;
    const Step& step = run.step();
    run.rampPoint = 0;
    run.line.insert(QStringLiteral("sent"),
                    QJsonObject{{"operation", operationName(step.ramp.action.operation)},
                                {"from", step.ramp.from},
                                {"to", step.ramp.to},
                                {"points", static_cast<qint64>(rampPointCount(step.ramp))}});
    sendRampPoint();
}

// Sends one point and books the next, so a ramp of three points runs this three times, with
// rampPoint 0, 1 and 2. After the third the counter reaches 3 and the step ends without a further
// wait.
void ProtocolRunner::sendRampPoint() {
    Run& run = *_run;
    const Ramp& ramp = run.step().ramp;
    SetAction action = ramp.action;
    action.number = protocol::rampPoint(ramp, run.rampPoint).value;
    QString why;
    if (!send(action, &why)) {
        stop(RunOutcome::failed, why);
        return;
    }
    if (++run.rampPoint >= rampPointCount(ramp)) {
        endStep(QStringLiteral("done"));
        return;
    }
    // The next time comes from the plan and not from the current time, so a point sent late does
    // not push back the ones after it. The offset and the function are stored as well as booked,
    // since the pending call alone could not be booked again after a pause.
    run.plannedWithin = protocol::rampPoint(ramp, run.rampPoint).offset;
    run.plannedFn = &ProtocolRunner::sendRampPoint;
    callAt(run.plannedAt(*run.plannedWithin), &ProtocolRunner::sendRampPoint);
}

void ProtocolRunner::beginWaitUntil() {
    Run& run = *_run;
    const WaitUntil& wait = run.step().waitUntil;
    // What an earlier wait saw must not count here, above all holdSince, which would make a new
    // hold look partly served.
    run.seen.reset();
    run.seenCount = 0;
    run.holdSince.reset();
    if (Board* board = run.boards[wait.board]) {
        run.readings =
            connect(board, &Board::readingsAdded, this, [this](const SeriesKey& series, int) {
                // The signal fires for each series of the board, so those the condition does not
                // watch are filtered out.
                const WaitUntil& w = _run->step().waitUntil;
                if (series == SeriesKey{w.location, w.sensor}) {
                    evaluateCondition();
                }
            });
    }
    // Armed before the first evaluation because that one can end the step straight away; arming
    // afterwards would start a timeout for a step already over.
    if (wait.timeout) {
        armConditionTimeout(*wait.timeout);
    }
    // The board may already have a reading that meets the condition, and waiting for the next
    // signal would delay the step.
    evaluateCondition();
}

// Runs at the start of the wait, on each new reading of the watched series and when a hold is due
// to end. It judges only the newest reading; with no reading yet it leaves the step waiting, and
// the timeout, if set, still runs.
void ProtocolRunner::evaluateCondition() {
    Run& run = *_run;
    const WaitUntil& wait = run.step().waitUntil;
    const Board* board = run.boards[wait.board];
    if (board == nullptr) {
        return;
    }
    const ReadingList* list = board->readings().find(SeriesKey{wait.location, wait.sensor});
    if (list == nullptr || list->empty()) {
        return;
    }
    const double value = list->back().value();
    run.seenLow = run.seenCount == 0 ? value : std::min(run.seenLow, value);
    run.seenHigh = run.seenCount == 0 ? value : std::max(run.seenHigh, value);
    ++run.seenCount;
    run.seen = value;
    emit progressChanged();
    // During a pause the extremes and the display keep following the readings, but the condition
    // makes no progress and cannot end the step.
    if (run.pausedAt) {
        return;
    }
    switch (wait.advance(value, Clock::instance().steadyNow(), run.holdSince)) {
        case ConditionState::broken:
            // The hold was interrupted, so its pending end is cancelled; a later hold has to book
            // its own.
            if (run.call != 0) {
                Clock::instance().cancel(run.call);
                run.call = 0;
            }
            return;
        case ConditionState::met:
            endStep(QStringLiteral("met"));
            return;
        case ConditionState::holding:
            // One booked call is enough for a hold, however many readings arrive meanwhile. A hold
            // of 30 s that began at second 100 is checked again at second 130, even if no new
            // reading comes by then.
            if (run.call == 0) {
                callAt(*run.holdSince + wait.hold, &ProtocolRunner::evaluateCondition);
            }
            return;
    }
}

void ProtocolRunner::addSeen() {
    Run& run = *_run;
    if (run.step().kind != StepKind::waitUntil) {
        return;
    }
    QJsonObject seen{{"readings", static_cast<qint64>(run.seenCount)}};
    // The lowest and highest are not cleared when a wait begins, so they mean something only once
    // a reading has set seen. A wait without readings logs a count of 0 and nothing else.
    if (run.seen) {
        seen.insert(QStringLiteral("last"), *run.seen);
        seen.insert(QStringLiteral("lowest"), run.seenLow);
        seen.insert(QStringLiteral("highest"), run.seenHigh);
    }
    run.line.insert(QStringLiteral("seen"), seen);
    run.seen.reset();
}

void ProtocolRunner::armConditionTimeout(Millis after) {
    _run->timeoutCall = Clock::instance().callAfter(after, this, [this] {
        // The call has fired, so its id is cleared before the handler runs and nothing tries to
        // cancel it later.
        _run->timeoutCall = 0;
        conditionTimedOut();
    });
}

void ProtocolRunner::conditionTimedOut() {
    Run& run = *_run;
    const Step& step = run.step();
    switch (step.waitUntil.onTimeout) {
        case TimeoutAction::continueRun:
            endStep(QStringLiteral("timed out, continued"));
            return;
        case TimeoutAction::pause:
            // Set before endStep, so that the request to pause is in place by the time the step
            // ends.
            run.pauseAfterStep = true;
            endStep(QStringLiteral("timed out, paused"));
            return;
        case TimeoutAction::abort:
            // The outcome goes into the step's line before stop, while that line is still the
            // current one.
            run.line.insert(QStringLiteral("outcome"), QStringLiteral("timed out"));
            stop(RunOutcome::aborted, QStringLiteral("the condition was not met within %1")
                                          .arg(durationText(step.waitUntil.timeout)));
            return;
    }
}

void ProtocolRunner::askPrompt() {
    Run& run = *_run;
    const Step& step = run.step();
    // Each question gets a new number, and the answer and the timeout both carry it. Whichever
    // comes with an old number is ignored.
    const std::uint64_t ask = ++run.ask;
    run.deferredAnswer.reset();
    run.line.insert(QStringLiteral("text"), step.prompt.text);
    if (step.prompt.timeout) {
        armPromptTimeout(*step.prompt.timeout, ask);
    }
    // With nobody to ask, a prompt without a timeout is taken as confirmed at once, since it would
    // otherwise wait forever. One with a timeout waits for it and then follows the step's timeout
    // action.
    if (_prompter == nullptr) {
        if (!step.prompt.timeout) {
            promptAnswered(ask, true);
        }
        return;
    }
    // The answer may arrive after the runner has been destroyed; the QPointer is null by then and
    // the answer is dropped.
    QPointer<ProtocolRunner> self(this);
    PromptRequest question{.title = QStringLiteral("Step %1").arg(step.number),
                           .text = step.prompt.text,
                           .confirmLabel = QStringLiteral("Continue"),
                           .cancelLabel = QStringLiteral("Abort")};
    // Several protocols may have been opened in a day: the question names which one.
    if (!run.protocol.name.isEmpty()) {
        question.title = QStringLiteral("%1 · step %2").arg(run.protocol.name, step.number);
    }
    // The deadline and its text are for the person reading the question; the runner acts on its
    // own timeout call, armed above. As in promptTimedOut, each action other than abort means that
    // the run continues.
    if (step.prompt.timeout) {
        question.deadline = Clock::instance().steadyNow() + *step.prompt.timeout;
        question.atDeadline = step.prompt.onTimeout == TimeoutAction::abort
                                  ? QStringLiteral("the run is aborted")
                                  : QStringLiteral("the run continues");
    }
    _prompter->confirm(std::move(question)).then([self, ask](bool confirmed) {
        if (self) {
            self->promptAnswered(ask, confirmed);
        }
    });
}

void ProtocolRunner::promptAnswered(std::uint64_t ask, bool confirmed) {
    // An answer is dropped if the run is gone or stopping, the question is an older one, or the
    // step is already over.
    if (!_run || _run->stopping || ask != _run->ask || !_run->inStep) {
        return;
    }
    // The answer is kept instead of acted on, because acting on it would end the step or the run
    // in the middle of a pause.
    if (_run->pausedAt) {
        _run->deferredAnswer = confirmed;
        return;
    }
    if (confirmed) {
        endStep(QStringLiteral("confirmed"));
    } else {
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("declined"));
        stop(RunOutcome::aborted, QStringLiteral("the prompt was answered with Abort"));
    }
}

void ProtocolRunner::armPromptTimeout(Millis after, std::uint64_t ask) {
    _run->timeoutCall = Clock::instance().callAfter(after, this, [this, ask] {
        _run->timeoutCall = 0;
        promptTimedOut(ask);
    });
}

void ProtocolRunner::promptTimedOut(std::uint64_t ask) {
    Run& run = *_run;
    if (ask != run.ask) {
        return;
    }
    ++run.ask;  // an answer that comes later is not heard
    if (run.step().prompt.onTimeout == TimeoutAction::abort) {
        run.line.insert(QStringLiteral("outcome"), QStringLiteral("timed out"));
        stop(RunOutcome::aborted, QStringLiteral("nobody answered the prompt within %1")
                                      .arg(durationText(run.step().prompt.timeout)));
        return;
    }
    endStep(QStringLiteral("timed out, continued"));
}

// The path is built from the run's wall-clock start and not from the current time. Starting is
// asynchronous, so this returns with the step still open and the continuation ends it.
void ProtocolRunner::startLogging() {
    Run& run = *_run;
    const LoggingStart& logging = run.step().loggingStart;
    QString path =
        loggingPath(logging.path, QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(run.wallStart)));
    // The window has no working folder a user knows of, so a relative path means the data folder
    // for the window and pravik-run alike.
    if (isRelativeFilePath(path)) {
        path = storagePath(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    run.line.insert(QStringLiteral("sent"),
                    QJsonObject{{"path", path}, {"period s", logging.periodSeconds}});
    const std::uint64_t id = ++run.logging;
    QPointer<ProtocolRunner> self(this);
    CsvLogger& logger = _model.protocolLogger();
    run.loggedTo = path;
    // Checks that the runner and its run still exist, that the run is not stopping and that no
    // later start has raised the number, in this order, since each test relies on the one before.
    // Success is then read from the logger itself.
    logger.start(path, QString::number(logging.periodSeconds)).then([self, id, &logger, path] {
        if (!self || !self->_run || self->_run->stopping || id != self->_run->logging) {
            return;
        }
        if (!logger.isLogging()) {
            const QString why = logger.startError();
            self->stop(RunOutcome::failed,
                       QStringLiteral("logging to %1 did not start").arg(path) +
                           (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
            return;
        }
        self->endStep(QStringLiteral("done"));
    });
}

}  // namespace pravik::protocol
