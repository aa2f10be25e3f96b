#pragma once

#include <QHashFunctions>
#include <QString>

#include <optional>

#include "platform/clock.h"
#include "store/reading_store.h"

namespace pravik::alarm {

// The longest hold a limit takes: a hold beyond a day is no guard but a slip of the pen, refused
// by the limit editor, the session file and the remote interface alike.
inline constexpr double kMaxHoldSeconds = 86400;

// What a limit does the moment it fires, besides raising the alarm.
enum class Action {
    notify,         // the alarm alone
    stopBoard,      // this board: pumps off, control loops off
    stopAll,        // every connected board, the same
    pauseProtocol,  // the running protocol holds; the boards keep what they do
};

// The action's name as the session file and the alarm log write it ("stopBoard"), and back;
// none for a name no action has.
[[nodiscard]] const char* actionName(Action action);
[[nodiscard]] std::optional<Action> actionFromName(QStringView name);

// A series' limit, in the series' unit. A bound counts as crossed once the value has stayed past
// it (above upper, below lower) for hold; after firing it waits until the value is back by the
// hysteresis (upper - hysteresis, lower + hysteresis), so a value that hovers at the bound fires
// once, not with every reading.
struct Limit {
    std::optional<double> lower;
    std::optional<double> upper;
    double hysteresis = 0;
    Millis hold{0};
    Action action = Action::notify;

    friend bool operator==(const Limit&, const Limit&) = default;
};

// Which series a limit watches: the board by its ID when it has one, else by its port, so a limit
// follows a board to another port the way its declared set-up does.
struct LimitKey {
    QString board;
    SeriesKey series;

    friend bool operator==(const LimitKey& a, const LimitKey& b) {
        return a.series == b.series && a.board == b.board;
    }
};

// A hysteresis for a limit on this series, from the noise of its latest readings (at most
// kNoiseReadings, none older than kNoiseWindow before the newest): three times the noise's
// standard deviation, estimated from the steps between neighbouring readings so that a slow
// drift does not count as noise, rounded up to two significant digits. None from fewer than
// kMinNoiseReadings readings or from a series without noise.
inline constexpr std::size_t kNoiseReadings = 300;
inline constexpr std::size_t kMinNoiseReadings = 10;
inline constexpr Millis kNoiseWindow{60'000};
[[nodiscard]] std::optional<double> suggestedHysteresis(const ReadingList& readings);

inline size_t qHash(const LimitKey& key, size_t seed = 0) {
    return qHashMulti(seed, key.board, key.series);
}

}  // namespace pravik::alarm
