#include "protocol/protocol_runner.h"

#include "protocol/operations.h"
#include "protocol/send_action.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <algorithm>

#include "board/gen2_board.h"
#include "board/gen3_board.h"
#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "platform/prompter.h"
#include "platform/storage.h"

namespace pravik::protocol {

namespace {

// A member's value in an action, as the run log writes it.
QJsonValue loggedValue(const ValueMember& member, const SetAction& action) {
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

// What a set action did and where, as the run log writes it: the place is the location on a
// generation-3 board, the channel, frequency group or valve (counted from 1, as files count
// them) on a generation-2 one, and what names a part of it (a socket's valve letter, a gain
// term, a sensor); "value" is what was sent, a list when the operation sends several.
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
        if (member.qualifier) {
            out.insert(QLatin1String(member.name), loggedValue(member, action));
        } else {
            values.append(loggedValue(member, action));
        }
    }
    out.insert(QStringLiteral("value"), values.size() == 1 ? values.first() : QJsonValue(values));
    return out;
}

const char* kindName(StepKind kind) {
    switch (kind) {
        case StepKind::set:
            return "set";
        case StepKind::ramp:
            return "ramp";
        case StepKind::wait:
            return "wait";
        case StepKind::waitUntil:
            return "waitUntil";
        case StepKind::repeat:
            return "repeat";
        case StepKind::loggingStart:
            return "loggingStart";
        case StepKind::loggingStop:
            return "loggingStop";
        case StepKind::prompt:
            return "prompt";
        case StepKind::note:
            return "note";
    }
    return "";
}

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

QJsonArray roundsJson(const std::vector<int>& rounds) {
    QJsonArray out;
    for (int round : rounds) {
        out.append(round);
    }
    return out;
}

}  // namespace

struct ProtocolRunner::Run {
    Protocol protocol;
    Schedule schedule;
    std::vector<QPointer<Board>> boards;
    std::vector<bool> touched;
    std::vector<bool> lost;
    RunLog log;
    SteadyTime start;
    TimePoint wallStart;
    // The end of the last variable step (the run's start before one) and the time paused since.
    SteadyTime anchorEnd;
    Millis pausedSinceAnchor{0};
    int index = -1;
    bool inStep = false;
    SteadyTime actualStart;
    Millis pausedInStep{0};
    std::optional<SteadyTime> pausedAt;
    bool pauseAfterStep = false;

    // The pending call: a planned one is made again after a pause, the rest belong to the step.
    Clock::CallId call = 0;
    Clock::CallId timeoutCall = 0;
    std::optional<Millis> plannedWithin;
    void (ProtocolRunner::*plannedFn)() = nullptr;

    // Step state.
    std::int64_t rampPoint = 0;
    std::optional<SteadyTime> holdSince;
    std::optional<double> seen;
    double seenLow = 0, seenHigh = 0;
    std::int64_t seenCount = 0;
    QMetaObject::Connection readings;
    std::uint64_t ask = 0;
    std::optional<bool> deferredAnswer;
    std::uint64_t logging = 0;
    QJsonObject line;

    int done = 0;
    QStringList problems;
    std::vector<QMetaObject::Connection> watches;

    // Stopping.
    bool stopping = false;
    // The safe state is queued; the run ends when the boards took it.
    bool draining = false;
    // The CSV file of the last logging step, if one started.
    QString loggedTo;
    RunOutcome outcome = RunOutcome::completed;
    QString message;
    std::vector<std::pair<QPointer<Board>, SetAction>> safeQueue;

    [[nodiscard]] const PlannedStep& planned() const {
        return schedule.steps[static_cast<std::size_t>(index)];
    }
    [[nodiscard]] const Step& step() const { return *planned().step; }
    [[nodiscard]] SteadyTime anchor() const {
        return (planned().anchor < 0 ? start : anchorEnd) + pausedSinceAnchor;
    }
    // The planned time of a moment within the current step.
    [[nodiscard]] SteadyTime plannedAt(Millis within) const {
        return anchor() + planned().offset + within;
    }
};

ProtocolRunner::ProtocolRunner(DeviceModel& model, QObject* parent)
    : QObject(parent), _model(model) {}

ProtocolRunner::~ProtocolRunner() {
    if (!_run) {
        return;
    }
    // Nothing scheduled survives the runner, so whatever the safe state has to send goes now,
    // unpaced.
    _closing = true;
    if (_run->stopping) {
        cancelCall();
        sendSafeState(false);
    } else {
        if (_run->inStep) {
            _run->line.insert(QStringLiteral("outcome"), QStringLiteral("aborted"));
        }
        stop(RunOutcome::aborted, QStringLiteral("the program closed during the run"));
    }
}

CheckResult ProtocolRunner::start(Protocol protocol) {
    CheckResult result = checkProtocol(protocol, _model);
    if (!result.ok() || _run) {
        if (_run) {
            result.problems.push_back({{}, QStringLiteral("A protocol is running already")});
        }
        return result;
    }
    _lastLoggedTo.clear();
    _run = std::make_unique<Run>();
    Run& run = *_run;
    run.protocol = std::move(protocol);
    run.schedule = planSchedule(run.protocol);
    run.boards = result.boards;
    run.touched.assign(run.boards.size(), false);
    run.lost.assign(run.boards.size(), false);
    Clock& clock = Clock::instance();
    run.start = clock.steadyNow();
    run.anchorEnd = run.start;
    run.wallStart = clock.now();
    const QString error = run.log.open(_logFolder, run.wallStart);
    _runLogPath = run.log.path();
    if (!error.isEmpty()) {
        // The run is worth more than its log: it goes on and says once that it has none.
        run.problems << error;
    }
    run.log.write({{"event", "start"},
                   {"protocol", run.protocol.name},
                   {"time", formatIsoLocal(run.wallStart)},
                   {"steps", static_cast<qint64>(run.schedule.steps.size())},
                   {"planned ms", run.schedule.total
                                      ? QJsonValue(static_cast<qint64>(run.schedule.total->count()))
                                      : QJsonValue()}});
    watchBoards();
    scheduleStep();
    return result;
}

bool ProtocolRunner::isPaused() const {
    return _run && _run->pausedAt.has_value();
}

const Schedule& ProtocolRunner::schedule() const {
    return _run ? _run->schedule : _noSchedule;
}

Millis ProtocolRunner::sinceStart(SteadyTime at) const {
    return std::chrono::duration_cast<Millis>(at - _run->start);
}

RunProgress ProtocolRunner::progress() const {
    RunProgress out;
    if (!_run) {
        return out;
    }
    const Run& run = *_run;
    const SteadyTime now = Clock::instance().steadyNow();
    out.elapsed = sinceStart(now);
    out.paused = run.pausedAt.has_value();
    out.conditionValue = run.seen;
    if (run.index < 0 || run.index >= static_cast<int>(run.schedule.steps.size())) {
        return out;
    }
    const PlannedStep& planned = run.planned();
    out.step = run.index;
    out.number = planned.step->number;
    out.rounds = planned.rounds;
    if (run.schedule.total && planned.latestStart) {
        const SteadyTime at = run.pausedAt ? *run.pausedAt : now;
        const Millis into =
            std::max(Millis{0}, std::chrono::duration_cast<Millis>(at - run.plannedAt(Millis{0})));
        out.remaining = std::max(Millis{0}, *run.schedule.total - *planned.latestStart - into);
    }
    return out;
}

void ProtocolRunner::callAt(SteadyTime when, void (ProtocolRunner::*fn)()) {
    Clock& clock = Clock::instance();
    const Millis delay = std::max(Millis{0}, std::chrono::ceil<Millis>(when - clock.steadyNow()));
    _run->call = clock.callAfter(delay, this, [this, fn] {
        _run->call = 0;
        _run->plannedWithin.reset();
        (this->*fn)();
    });
}

void ProtocolRunner::cancelCall() {
    Clock& clock = Clock::instance();
    if (_run->call != 0) {
        clock.cancel(_run->call);
        _run->call = 0;
    }
    if (_run->timeoutCall != 0) {
        clock.cancel(_run->timeoutCall);
        _run->timeoutCall = 0;
    }
}

void ProtocolRunner::scheduleStep() {
    Run& run = *_run;
    if (run.index + 1 >= static_cast<int>(run.schedule.steps.size())) {
        // The run ends when its last step does: a wait at the end is waited out too.
        const PlannedStep* last = run.index >= 0 ? &run.planned() : nullptr;
        if (last == nullptr || last->variable) {
            stop(RunOutcome::completed, {});
            return;
        }
        run.plannedWithin = last->duration.value_or(Millis{0});
        run.plannedFn = &ProtocolRunner::complete;
    } else {
        ++run.index;
        run.plannedWithin = Millis{0};
        run.plannedFn = &ProtocolRunner::beginStep;
    }
    // A step that ended during a pause (a logging start finishing) leaves the next one to resume.
    if (!run.pausedAt) {
        callAt(run.plannedAt(*run.plannedWithin), run.plannedFn);
    }
    if (run.pauseAfterStep) {
        run.pauseAfterStep = false;
        pause();
    }
}

void ProtocolRunner::complete() {
    if (_run->inStep) {
        endStep(QStringLiteral("done"));  // a wait ran out
    } else {
        stop(RunOutcome::completed, {});
    }
}

void ProtocolRunner::beginStep() {
    Run& run = *_run;
    const Step& step = run.step();
    run.inStep = true;
    run.actualStart = Clock::instance().steadyNow();
    run.pausedInStep = Millis{0};
    run.line = QJsonObject{
        {"step", step.number},
        {"kind", kindName(step.kind)},
        {"planned ms", static_cast<qint64>(sinceStart(run.plannedAt(Millis{0})).count())},
        {"actual ms", static_cast<qint64>(sinceStart(run.actualStart).count())}};
    if (!run.planned().rounds.empty()) {
        run.line.insert(QStringLiteral("rounds"), roundsJson(run.planned().rounds));
    }
    emit stepStarted(run.index);
    emit progressChanged();
    switch (step.kind) {
        case StepKind::set: {
            QString why;
            const Board* board = run.boards[step.set.board];
            const std::uint64_t queued = board != nullptr ? board->commandsQueued() : 0;
            if (!send(step.set, &why)) {
                stop(RunOutcome::failed, why);
                return;
            }
            // Some operations only store what the board gets later, or never: the log says so
            // rather than calling them sent.
            const char* const mayOnlyStore = operationRow(step.set.operation).mayOnlyStore;
            const bool reached =
                mayOnlyStore == nullptr || (board != nullptr && board->commandsQueued() != queued);
            run.line.insert(reached ? QStringLiteral("sent") : QStringLiteral("stored"),
                            sentObject(step.set, run.protocol.boards[step.set.board].generation));
            if (!reached) {
                run.line.insert(QStringLiteral("why"), QString::fromUtf8(mayOnlyStore));
            }
            endStep(QStringLiteral("done"));
            return;
        }
        case StepKind::ramp:
            run.rampPoint = 0;
            run.line.insert(
                QStringLiteral("sent"),
                QJsonObject{{"operation", operationName(step.ramp.action.operation)},
                            {"from", step.ramp.from},
                            {"to", step.ramp.to},
                            {"points", static_cast<qint64>(rampPointCount(step.ramp))}});
            sendRampPoint();
            return;
        case StepKind::wait:
            run.plannedWithin = step.wait.duration;
            run.plannedFn = &ProtocolRunner::complete;
            callAt(run.plannedAt(*run.plannedWithin), run.plannedFn);
            return;
        case StepKind::waitUntil: {
            const WaitUntil& wait = step.waitUntil;
            run.seen.reset();
            run.seenCount = 0;
            run.holdSince.reset();
            if (Board* board = run.boards[wait.board]) {
                run.readings = connect(board, &Board::readingsAdded, this,
                                       [this](const SeriesKey& series, int) {
                                           const WaitUntil& w = _run->step().waitUntil;
                                           if (series == SeriesKey{w.location, w.sensor}) {
                                               evaluateCondition();
                                           }
                                       });
            }
            if (wait.timeout) {
                Clock& clock = Clock::instance();
                run.timeoutCall = clock.callAfter(*wait.timeout, this, [this] {
                    _run->timeoutCall = 0;
                    conditionTimedOut();
                });
            }
            evaluateCondition();
            return;
        }
        case StepKind::loggingStart:
            startLogging();
            return;
        case StepKind::loggingStop:
            _model.protocolLogger().stop();
            endStep(QStringLiteral("done"));
            return;
        case StepKind::prompt: {
            const std::uint64_t ask = ++run.ask;
            run.deferredAnswer.reset();
            run.line.insert(QStringLiteral("text"), step.prompt.text);
            if (step.prompt.timeout) {
                run.timeoutCall =
                    Clock::instance().callAfter(*step.prompt.timeout, this, [this, ask] {
                        _run->timeoutCall = 0;
                        promptTimedOut(ask);
                    });
            }
            if (_prompter == nullptr) {
                if (!step.prompt.timeout) {
                    promptAnswered(ask, true);
                }
                return;
            }
            QPointer<ProtocolRunner> self(this);
            PromptRequest question{.title = QStringLiteral("Step %1").arg(step.number),
                                   .text = step.prompt.text,
                                   .confirmLabel = QStringLiteral("Continue"),
                                   .cancelLabel = QStringLiteral("Abort")};
            // Several protocols may have been opened in a day: the question names which one.
            if (!run.protocol.name.isEmpty()) {
                question.title = QStringLiteral("%1 · step %2").arg(run.protocol.name, step.number);
            }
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
            return;
        }
        case StepKind::note:
            run.line.insert(QStringLiteral("text"), step.note.text);
            endStep(QStringLiteral("done"));
            return;
        case StepKind::repeat:
            // Unrolled by the schedule: never a step of its own.
            endStep(QStringLiteral("done"));
            return;
    }
}

void ProtocolRunner::addSeen() {
    Run& run = *_run;
    if (run.step().kind != StepKind::waitUntil) {
        return;
    }
    QJsonObject seen{{"readings", static_cast<qint64>(run.seenCount)}};
    if (run.seen) {
        seen.insert(QStringLiteral("last"), *run.seen);
        seen.insert(QStringLiteral("lowest"), run.seenLow);
        seen.insert(QStringLiteral("highest"), run.seenHigh);
    }
    run.line.insert(QStringLiteral("seen"), seen);
    run.seen.reset();
}

void ProtocolRunner::endStep(const QString& outcome) {
    Run& run = *_run;
    disconnect(run.readings);
    if (run.timeoutCall != 0) {
        Clock::instance().cancel(run.timeoutCall);
        run.timeoutCall = 0;
    }
    if (run.call != 0) {
        Clock::instance().cancel(run.call);
        run.call = 0;
    }
    addSeen();
    run.line.insert(QStringLiteral("outcome"), outcome);
    run.log.write(run.line);
    run.inStep = false;
    ++run.done;
    if (run.planned().variable) {
        run.anchorEnd = Clock::instance().steadyNow();
        run.pausedSinceAnchor = Millis{0};
    }
    scheduleStep();
}

bool ProtocolRunner::send(const SetAction& action, QString* why) {
    Run& run = *_run;
    Board* board = run.boards[action.board];
    const QString alias = run.protocol.boards[action.board].alias;
    if (board == nullptr || run.lost[action.board]) {
        *why = QStringLiteral("board \"%1\" is gone").arg(alias);
        return false;
    }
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
    run.plannedWithin = protocol::rampPoint(ramp, run.rampPoint).offset;
    run.plannedFn = &ProtocolRunner::sendRampPoint;
    callAt(run.plannedAt(*run.plannedWithin), &ProtocolRunner::sendRampPoint);
}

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
    if (run.pausedAt) {
        return;
    }
    switch (wait.advance(value, Clock::instance().steadyNow(), run.holdSince)) {
        case ConditionState::broken:
            if (run.call != 0) {
                Clock::instance().cancel(run.call);
                run.call = 0;
            }
            return;
        case ConditionState::met:
            endStep(QStringLiteral("met"));
            return;
        case ConditionState::holding:
            if (run.call == 0) {
                callAt(*run.holdSince + wait.hold, &ProtocolRunner::evaluateCondition);
            }
            return;
    }
}

void ProtocolRunner::conditionTimedOut() {
    Run& run = *_run;
    const Step& step = run.step();
    switch (step.waitUntil.onTimeout) {
        case TimeoutAction::continueRun:
            endStep(QStringLiteral("timed out, continued"));
            return;
        case TimeoutAction::pause:
            run.pauseAfterStep = true;
            endStep(QStringLiteral("timed out, paused"));
            return;
        case TimeoutAction::abort:
            run.line.insert(QStringLiteral("outcome"), QStringLiteral("timed out"));
            stop(RunOutcome::aborted, QStringLiteral("the condition was not met within %1")
                                          .arg(durationText(step.waitUntil.timeout)));
            return;
    }
}

void ProtocolRunner::promptAnswered(std::uint64_t ask, bool confirmed) {
    if (!_run || _run->stopping || ask != _run->ask || !_run->inStep) {
        return;
    }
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

void ProtocolRunner::startLogging() {
    Run& run = *_run;
    const LoggingStart& logging = run.step().loggingStart;
    QString path =
        loggingPath(logging.path, QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(run.wallStart)));
    // The window has no working folder a user knows of, so a relative path means the data folder
    // for the window and pravik-run alike.
    if (QDir::isRelativePath(path)) {
        path = storagePath(path);
        QDir().mkpath(QFileInfo(path).absolutePath());
    }
    run.line.insert(QStringLiteral("sent"),
                    QJsonObject{{"path", path}, {"period s", logging.periodSeconds}});
    const std::uint64_t id = ++run.logging;
    QPointer<ProtocolRunner> self(this);
    CsvLogger& logger = _model.protocolLogger();
    run.loggedTo = path;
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

void ProtocolRunner::pause() {
    if (!_run || _run->stopping || _run->pausedAt) {
        return;
    }
    Run& run = *_run;
    run.pausedAt = Clock::instance().steadyNow();
    if (run.call != 0) {
        Clock::instance().cancel(run.call);
        run.call = 0;
    }
    if (run.timeoutCall != 0) {
        Clock::instance().cancel(run.timeoutCall);
        run.timeoutCall = 0;
    }
    run.holdSince.reset();
    run.log.write(
        {{"event", "pause"}, {"at ms", static_cast<qint64>(sinceStart(*run.pausedAt).count())}});
    emit progressChanged();
}

void ProtocolRunner::resume() {
    if (!_run || _run->stopping || !_run->pausedAt) {
        return;
    }
    Run& run = *_run;
    const SteadyTime now = Clock::instance().steadyNow();
    const Millis paused = std::chrono::duration_cast<Millis>(now - *run.pausedAt);
    run.pausedAt.reset();
    run.pausedSinceAnchor += paused;
    run.pausedInStep += paused;
    run.log.write({{"event", "resume"},
                   {"at ms", static_cast<qint64>(sinceStart(now).count())},
                   {"paused ms", static_cast<qint64>(paused.count())}});
    emit progressChanged();
    if (run.plannedWithin) {
        callAt(run.plannedAt(*run.plannedWithin), run.plannedFn);
        return;
    }
    if (!run.inStep) {
        return;
    }
    const Step& step = run.step();
    // A timeout runs on the time the step was not paused.
    const auto rearmTimeout = [&](std::optional<Millis> timeout, auto fn) {
        if (!timeout) {
            return;
        }
        const Millis left = std::max(
            Millis{0},
            std::chrono::ceil<Millis>(run.actualStart + *timeout + run.pausedInStep - now));
        run.timeoutCall = Clock::instance().callAfter(left, this, fn);
    };
    if (step.kind == StepKind::waitUntil) {
        rearmTimeout(step.waitUntil.timeout, [this] {
            _run->timeoutCall = 0;
            conditionTimedOut();
        });
        evaluateCondition();
    } else if (step.kind == StepKind::prompt) {
        const std::uint64_t ask = run.ask;
        if (run.deferredAnswer) {
            promptAnswered(ask, *std::exchange(run.deferredAnswer, std::nullopt));
            return;
        }
        rearmTimeout(step.prompt.timeout, [this, ask] {
            _run->timeoutCall = 0;
            promptTimedOut(ask);
        });
    }
}

void ProtocolRunner::abort() {
    if (!_run || _run->stopping) {
        return;
    }
    if (_run->inStep) {
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("aborted"));
    }
    stop(RunOutcome::aborted, QStringLiteral("aborted by the user"));
}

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
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("alarm"));
    }
    stop(RunOutcome::failed, why);
    return true;
}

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
        for (std::size_t i = 0; _run && i < _run->boards.size(); ++i) {
            const Board* board = _run->boards[i];
            if (!_run->lost[i] && (board == nullptr || _model.find(board->port()) != board)) {
                boardLost(i);  // may end the run
            }
        }
    }));
}

void ProtocolRunner::boardLost(std::size_t board) {
    if (!_run || _run->lost[board]) {
        return;
    }
    _run->lost[board] = true;
    if (_run->stopping) {
        // The safe state skips it, or no longer waits for it.
        if (_run->draining) {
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
    run.stopping = true;
    run.outcome = outcome;
    cancelCall();
    disconnect(run.readings);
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
    if (outcome == RunOutcome::completed) {
        finishOnceSent();
        return;
    }
    run.problems << run.message;
    // What the safe state sends, fixed now: the protocol's own list, or each touched board's
    // default. A board that is gone is skipped.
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
    run.log.write({{"event", "safe state"},
                   {"why", run.message},
                   {"actions", static_cast<qint64>(run.safeQueue.size())}});
    sendSafeState(!_closing);
}

void ProtocolRunner::sendSafeState(bool paced) {
    Run& run = *_run;
    // Every board's queue paces its own commands, so the boards reach their safe states side by
    // side. What still waited for a board (a ramp's next value) is dropped first: nothing queued
    // before the safe state may follow it.
    std::vector<Board*> stopping;
    const SafeStateScope safeStateCommands;
    for (const auto& [board, action] : std::exchange(run.safeQueue, {})) {
        if (board == nullptr || run.lost[action.board]) {
            continue;
        }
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
        finish();
        return;
    }
    finishOnceSent();
}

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
    for (std::size_t i = 0; i < _run->boards.size(); ++i) {
        const Board* board = _run->boards[i];
        if (board != nullptr && !_run->lost[i] && board->waitingCommands() > 0) {
            return;
        }
    }
    finish();
}

void ProtocolRunner::finish() {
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
