#pragma once

#include <QJsonObject>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "board/board.h"
#include "platform/clock.h"
#include "protocol/protocol.h"
#include "protocol/protocol_runner.h"
#include "protocol/run_log.h"
#include "protocol/schedule.h"

// A run as the runner's parts share it: protocol_runner.cpp keeps its time (the steps at their
// planned times, pauses), run_steps.cpp does what each step does, run_stop.cpp ends it (a board
// lost, the safe state, the summary).
namespace pravik::protocol {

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

// What a set action did and where, as the run log writes it: the place is the location on a
// generation-3 board, the channel, frequency group or valve (counted from 1, as files count
// them) on a generation-2 one, and what names a part of it (a socket's valve letter, a gain
// term, a sensor); "value" is what was sent, a list when the operation sends several.
[[nodiscard]] QJsonObject sentObject(const SetAction& action, Generation generation);

}  // namespace pravik::protocol
