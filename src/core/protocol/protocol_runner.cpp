/*
 * Drives a checked protocol from clock calls: scheduleStep picks what comes next and callAt books
 * it, beginStep opens the step's log line and hands over by kind, and endStep closes that line and
 * returns to scheduleStep until stop ends the run. A run's working state sits in _run, so a null
 * _run means idle. The pair plannedWithin and plannedFn remembers the timed call being waited for;
 * pause cancels the call but keeps the pair, and resume books it again from the shifted schedule.
 */
#include "protocol/protocol_runner.h"

#include <QJsonArray>

#include <algorithm>
#include <utility>

#include "logging/csv_logger.h"
#include "model/device_model.h"
#include "protocol/run_state.h"

namespace pravik::protocol {

namespace {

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

QJsonArray roundsJson(const std::vector<int>& rounds) {
    QJsonArray out;
    for (int round : rounds) {
        out.append(round);
    }
    return out;
}

}  // namespace

ProtocolRunner::ProtocolRunner(DeviceModel& model, QObject* parent)
    : QObject(parent), _model(model) {}

ProtocolRunner::~ProtocolRunner() {
    if (!_run) {
        return;
    }
    // Nothing scheduled survives the runner, so whatever the safe state has to send goes now,
    // unpaced.
    _closing = true;
    // A run already stopping has its outcome settled; only the safe state may still be waiting on
    // the clock, so the pending call is dropped and the sending is done here. A run still going
    // has to pass through stop, with the open step marked aborted first.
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
    // touched and lost run parallel to boards, one entry per board under the same index, and begin
    // as false because nothing has been sent yet.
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
    // Counts from the latest possible start of this step: with a total of 60 s, a latest start of
    // 20 s and 5 s into the step, 60 - 20 - 5 leaves 35 s. During a pause the time into the step
    // is measured up to pausedAt, so the figure stands still.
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
    // Rounded up so the call can't come before its time: 2.3 ms away is booked as 3 ms. A moment
    // already past gives a delay of zero.
    const Millis delay = std::max(Millis{0}, std::chrono::ceil<Millis>(when - clock.steadyNow()));
    _run->call = clock.callAfter(delay, this, [this, fn] {
        // Both are cleared before fn runs, because fn may book the next call and set them anew;
        // clearing afterwards would wipe that out.
        _run->call = 0;
        _run->plannedWithin.reset();
        (this->*fn)();
    });
}

// plannedWithin is left alone: after a pause it is what tells resume to book the call again.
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
        // Without steps, or after a variable step, the end is already reached. Otherwise it is
        // booked at the last step's planned duration; after a final wait that moment has just
        // passed, so the call comes with no delay and complete, finding inStep false, stops the
        // run.
        if (last == nullptr || last->variable) {
            stop(RunOutcome::completed, {});
            return;
        }
        run.plannedWithin = last->duration.value_or(Millis{0});
        run.plannedFn = &ProtocolRunner::complete;
    } else {
        // The index moves on first, since plannedAt works from the step the index points to.
        ++run.index;
        run.plannedWithin = Millis{0};
        run.plannedFn = &ProtocolRunner::beginStep;
    }
    // A step that ended during a pause (a logging start finishing) leaves the next one to resume.
    if (!run.pausedAt) {
        callAt(run.plannedAt(*run.plannedWithin), run.plannedFn);
    }
    // pause runs after the next call is booked: it cancels that call and keeps plannedWithin, so
    // resume starts the step that was due.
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
        case StepKind::set:
            beginSet();
            return;
        case StepKind::ramp:
            beginRamp();
            return;
        case StepKind::wait:
            // The end is counted from the planned start, not the actual one: a 1000 ms wait that
            // begins 40 ms late lasts 960 ms, and the next step is on time again.
            run.plannedWithin = step.wait.duration;
            run.plannedFn = &ProtocolRunner::complete;
            callAt(run.plannedAt(*run.plannedWithin), run.plannedFn);
            return;
        case StepKind::waitUntil:
            beginWaitUntil();
            return;
        case StepKind::loggingStart:
            startLogging();
            return;
        case StepKind::loggingStop:
            _model.protocolLogger().stop();
            endStep(QStringLiteral("done"));
            return;
        case StepKind::prompt:
            askPrompt();
            return;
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

void ProtocolRunner::endStep(const QString& outcome) {
    Run& run = *_run;
    disconnect(run.readings);
    cancelCall();
    addSeen();
    run.line.insert(QStringLiteral("outcome"), outcome);
    run.log.write(run.line);
    run.inStep = false;
    ++run.done;
    // How long a variable step takes isn't known beforehand, so later steps are planned from this
    // moment, and earlier pauses, already contained in it, no longer count.
    if (run.planned().variable) {
        run.anchorEnd = Clock::instance().steadyNow();
        run.pausedSinceAnchor = Millis{0};
    }
    scheduleStep();
}

void ProtocolRunner::pause() {
    if (!_run || _run->stopping || _run->pausedAt) {
        return;
    }
    Run& run = *_run;
    run.pausedAt = Clock::instance().steadyNow();
    cancelCall();
    // A hold has to be unbroken: the time a condition held before the pause is dropped and
    // counting begins anew afterwards.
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
    // Both sums must grow before anything is booked below: the first shifts the planned times, the
    // second gives a timeout back its paused time.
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
    const auto left = [&](Millis timeout) {
        // A 10 s timeout begun at 0 and paused from 4 s to 9 s gives 0 + 10 + 5 - 9 = 6 s left on
        // resume.
        return std::max(Millis{0}, std::chrono::ceil<Millis>(run.actualStart + timeout +
                                                             run.pausedInStep - now));
    };
    if (step.kind == StepKind::waitUntil) {
        if (step.waitUntil.timeout) {
            armConditionTimeout(left(*step.waitUntil.timeout));
        }
        evaluateCondition();
    } else if (step.kind == StepKind::prompt) {
        const std::uint64_t ask = run.ask;
        // An answer given during the pause was kept back and takes effect now. The exchange
        // empties the slot first, so it can't be used twice.
        if (run.deferredAnswer) {
            promptAnswered(ask, *std::exchange(run.deferredAnswer, std::nullopt));
            return;
        }
        if (step.prompt.timeout) {
            armPromptTimeout(left(*step.prompt.timeout), ask);
        }
    }
}

void ProtocolRunner::abort() {
    if (!_run || _run->stopping) {
        return;
    }
    // An interrupted step doesn't go through endStep, so its outcome is set here.
    if (_run->inStep) {
        _run->line.insert(QStringLiteral("outcome"), QStringLiteral("aborted"));
    }
    stop(RunOutcome::aborted, QStringLiteral("aborted by the user"));
}

}  // namespace pravik::protocol
