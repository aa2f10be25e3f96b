#pragma once

#include <QString>

#include <cstdint>

#include "alarm/evaluator.h"
#include "alarm/limit.h"
#include "platform/clock.h"
#include "store/reading_store.h"

namespace pravik::alarm {

enum class AlarmKind {
    limit,         // a series crossed its limit
    disconnected,  // a board went away while its pumps or control loops ran
};

// One raised alarm as the window lists it and the alarm log keeps it. The board's name, ID and
// port are taken when it is raised: the board may be gone by the time someone looks.
struct Alarm {
    std::uint64_t id = 0;
    TimePoint time{};
    AlarmKind kind = AlarmKind::limit;
    QString boardName;
    QString boardId;  // empty for a board without one
    QString port;
    // A limit alarm's series, the bound it crossed and the value that crossed it.
    SeriesKey series;
    Bound bound = Bound::upper;
    double limit = 0;
    double value = 0;
    Action action = Action::notify;
    // What was done, as a sentence ("Pumps and control loops switched off on this board.").
    QString taken;
    bool acknowledged = false;
    // A limit alarm that waits to be acknowledged takes the further crossings of its bound: one
    // alarm for the episode, however noisy the signal. The latest crossing's time and value; the
    // first one's stay in time and value.
    int crossings = 1;
    TimePoint latestTime{};
    double latestValue = 0;
};

}  // namespace pravik::alarm
