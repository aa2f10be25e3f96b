/*
 * Turns a protocol into a flat list of planned steps, and durations into text. planSchedule()
 * walks the steps in run order, unrolling repeats, and places each at an offset from an anchor:
 * the run's start or the end of the latest step of variable length. Alongside it sums the shortest
 * and the longest run; the longest is gone for good once a step may wait forever. The text
 * functions share no state with the planner.
 */
#include "protocol/schedule.h"

#include "board/board.h"

#include <algorithm>

namespace pravik::protocol {

namespace {

// The position in the plan is the anchor plus an offset. A wait of 10 s, a prompt with a 60 s
// timeout and a wait of 5 s start at 0 s and 10 s from the run's start and at 0 s from the
// prompt's end; the shortest run is 15 s and the total 75 s.
class Planner {
  public:
    explicit Planner(Schedule& schedule) : _schedule(schedule) {}

    void walk(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            if (step.kind == StepKind::repeat) {
                // A slot for this repeat's round, rewritten on each pass and copied into the steps
                // planned inside it. With times at 0 the body is never planned.
                _rounds.push_back(0);
                for (int round = 1; round <= step.repeat.times; ++round) {
                    _rounds.back() = round;
                    walk(step.repeat.steps);
                }
                _rounds.pop_back();
                continue;
            }
            add(step);
        }
    }

    // Must follow walk(): _offset then holds the time planned since the last anchor, which _latest
    // does not include yet.
    void finish() {
        _schedule.total = _latest ? std::optional<Millis>(*_latest + _offset) : std::nullopt;
        _schedule.shortest = _shortest;
    }

  private:
    void add(const Step& step) {
        PlannedStep planned;
        // Points into the protocol, which must outlive the schedule and keep its steps in place.
        planned.step = &step;
        planned.rounds = _rounds;
        planned.anchor = _anchor;
        planned.offset = _offset;
        planned.latestStart = _latest ? std::optional<Millis>(*_latest + _offset) : std::nullopt;
        switch (step.kind) {
            case StepKind::set:
                planned.duration = plannedDuration(step.set);
                break;
            case StepKind::ramp:
                // The last value goes out at the ramp's end and needs its pause too.
                planned.duration = step.ramp.duration + Board::kCommandPause;
                break;
            case StepKind::wait:
                planned.duration = step.wait.duration;
                break;
            case StepKind::waitUntil:
                planned.variable = true;
                planned.duration = step.waitUntil.timeout;
                break;
            case StepKind::prompt:
                planned.variable = true;
                planned.duration = step.prompt.timeout;
                break;
            case StepKind::loggingStart:
            case StepKind::loggingStop:
            case StepKind::note:
            case StepKind::repeat:
                planned.duration = Millis{0};
                break;
        }
        // A wait until counts only its hold, a prompt nothing. The dereference relies on the
        // switch giving a duration to each step that is not variable.
        _shortest += planned.variable
                         ? (step.kind == StepKind::waitUntil ? step.waitUntil.hold : Millis{0})
                         : *planned.duration;
        if (planned.variable) {
            // What follows is planned from this step's end, whenever that comes.
            _anchor = static_cast<int>(_schedule.steps.size());
            // Without a latest start or a timeout the longest case has no end, and the steps after
            // it get no latestStart either.
            _latest = planned.latestStart && planned.duration
                          ? std::optional<Millis>(*planned.latestStart + *planned.duration)
                          : std::nullopt;
            _offset = Millis{0};
        } else {
            _offset += *planned.duration;
        }
        // Pushed last, so the size taken as the anchor above is this step's own index.
        _schedule.steps.push_back(std::move(planned));
    }

    Schedule& _schedule;
    std::vector<int> _rounds;
    int _anchor = -1;
    Millis _offset{0};
    // The anchor's end from the run's start in the longest case; none after an open end.
    std::optional<Millis> _latest = Millis{0};
    Millis _shortest{0};
};

}  // namespace

int commandCount(const SetAction& action) {
    switch (action.operation) {
        case Operation::setFlowControlGains:
            return 3;  // one per term
        case Operation::chooseFlowControlType:
            return 2;  // its sensor, then the type
        default:
            return 1;
    }
}

Millis plannedDuration(const SetAction& action) {
    return commandCount(action) * Board::kCommandPause;
}

Schedule planSchedule(const Protocol& protocol) {
    Schedule schedule;
    Planner planner(schedule);
    planner.walk(protocol.steps);
    planner.finish();
    return schedule;
}

QString durationText(std::optional<Millis> duration) {
    if (!duration) {
        return QStringLiteral("open-ended");
    }
    // Rounds up, so 1 ms shows as 0:01 and not 0:00, and 61,500 ms becomes 62 s, shown as 1:02.
    const std::int64_t totalSeconds = (duration->count() + 999) / 1000;
    const std::int64_t hours = totalSeconds / 3600;
    const std::int64_t minutes = totalSeconds / 60 % 60;
    const std::int64_t seconds = totalSeconds % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

}  // namespace pravik::protocol

namespace pravik::protocol {

// Rounds to the nearest smaller unit before choosing the larger one, so 3,599,600 ms becomes 3600
// s and reads "1 h", not "60 min". A negative duration counts as 0.
QString spokenDuration(Millis duration) {
    const std::int64_t ms = std::max<std::int64_t>(duration.count(), 0);
    if (ms < 60'000) {
        // Seconds to the millisecond the files are read to, without trailing zeros.
        return QStringLiteral("%1 s").arg(
            QString::number(static_cast<double>(ms) / 1000.0, 'g', 8));
    }
    const std::int64_t seconds = (ms + 500) / 1000;
    const auto pair = [](std::int64_t big, const char* bigUnit, std::int64_t small,
                         const char* smallUnit) {
        QString text = QStringLiteral("%1 %2").arg(big).arg(QLatin1String(bigUnit));
        if (small > 0) {
            text += QStringLiteral(" %1 %2").arg(small).arg(QLatin1String(smallUnit));
        }
        return text;
    };
    if (seconds < 3600) {
        return pair(seconds / 60, "min", seconds % 60, "s");
    }
    const std::int64_t minutes = (seconds + 30) / 60;
    if (minutes < 24 * 60) {
        return pair(minutes / 60, "h", minutes % 60, "min");
    }
    const std::int64_t hours = (minutes + 30) / 60;
    return pair(hours / 24, "d", hours % 24, "h");
}

QString plannedDurationText(Millis shortest, std::optional<Millis> longest) {
    const QString expected = spokenDuration(shortest);
    if (!longest) {
        return QStringLiteral("about %1, open-ended").arg(expected);
    }
    // Without a variable step both sums are equal, and one figure is enough.
    if (*longest <= shortest) {
        return expected;
    }
    return QStringLiteral("about %1, at most %2").arg(expected, spokenDuration(*longest));
}

}  // namespace pravik::protocol
