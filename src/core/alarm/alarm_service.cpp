/*
 * Feeds new readings to the evaluator of their series' limit, performs the limit's action for each
 * crossing, and then either raises an alarm or counts the crossing into one that still waits. Port
 * failures take a shorter way to the same raise. Limits live in _watches with their evaluator
 * state, alarms in _alarms in the order raised, and _repeatsLogged holds the log throttle of
 * waiting alarms by alarm id. Signals go out in the middle of this work, so code that runs after
 * one must not count on boards or limits being unchanged.
 */
#include "alarm/alarm_service.h"

#include <algorithm>
#include <iterator>
#include <tuple>

#include "board/board.h"
#include "board/safe_state.h"
#include "model/device_model.h"
#include "platform/log_categories.h"
#include "protocol/protocol_runner.h"

namespace pravik::alarm {

AlarmService::AlarmService(DeviceModel& model, QObject* parent)
    : QObject(parent), _model(model), _log(std::make_unique<AlarmLog>()) {
    connect(&_model, &DeviceModel::readingsAdded, this, &AlarmService::readingsAdded);
    connect(&_model, &DeviceModel::boardsChanged, this, &AlarmService::watchBoards);
    // Boards already in the model get their connection here; later ones come through
    // boardsChanged.
    watchBoards();
}

AlarmService::~AlarmService() = default;

void AlarmService::setProtocolRunner(protocol::ProtocolRunner* runner) {
    _runner = runner;
}

void AlarmService::setLogFolder(const QString& folder) {
    // The old log object closes its file as it goes. Alarms already written stay in the old
    // folder, and the new file is opened with its first line.
    _log = std::make_unique<AlarmLog>(folder);
}

// ---- Limits -------------------------------------------------------------------------------------

QString AlarmService::boardKeyOf(const Board& board) {
    // A board without info, without an ID or with an empty ID goes by its port.
    const DeviceInfo* info = board.info();
    return info != nullptr && info->deviceId && !info->deviceId->isEmpty() ? *info->deviceId
                                                                           : board.port();
}

void AlarmService::setLimit(const LimitKey& key, const Limit& limit) {
    auto it = _watches.find(key);
    // A replaced limit keeps its place: with A at 0 and B at 1, setting A again leaves it at 0.
    // Its evaluator is new, though, so a value still past the bound can fire again.
    const std::uint64_t order = it != _watches.end() ? it->order : _nextOrder++;
    _watches.insert(key, Watch{limit, LimitEvaluator(limit), order});
    emit limitsChanged();
}

void AlarmService::removeLimit(const LimitKey& key) {
    if (_watches.remove(key) > 0) {
        emit limitsChanged();
    }
}

std::optional<Limit> AlarmService::limit(const LimitKey& key) const {
    const auto it = _watches.constFind(key);
    return it != _watches.cend() ? std::optional(it->limit) : std::nullopt;
}

std::vector<std::pair<LimitKey, Limit>> AlarmService::limits() const {
    // QHash has no order of its own, so the numbers given by setLimit and setLimits restore it.
    // They are unique, as _nextOrder only counts up.
    std::vector<std::tuple<std::uint64_t, LimitKey, Limit>> ordered;
    for (auto it = _watches.cbegin(); it != _watches.cend(); ++it) {
        ordered.emplace_back(it->order, it.key(), it->limit);
    }
    std::sort(ordered.begin(), ordered.end(),
              [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
    std::vector<std::pair<LimitKey, Limit>> out;
    out.reserve(ordered.size());
    for (auto& [order, key, limit] : ordered) {
        out.emplace_back(std::move(key), limit);
    }
    return out;
}

void AlarmService::setLimits(const std::vector<std::pair<LimitKey, Limit>>& limits) {
    _watches.clear();
    for (const auto& [key, limit] : limits) {
        // A key that occurs twice keeps its last limit and that one's later number.
        _watches.insert(key, Watch{limit, LimitEvaluator(limit), _nextOrder++});
    }
    emit limitsChanged();
}

// ---- Evaluating ---------------------------------------------------------------------------------

void AlarmService::readingsAdded(const QString& port, const SeriesKey& series, int count) {
    // Every chunk of every board passes here: without limits this is all it costs.
    if (_watches.isEmpty()) {
        return;
    }
    Board* board = _model.find(port);
    if (board == nullptr) {
        return;
    }
    const auto watch = _watches.find(keyOf(*board, series));
    if (watch == _watches.end()) {
        return;
    }
    const ReadingList* list = board->readings(series);
    if (list == nullptr || count <= 0) {
        return;
    }
    // Only the readings this chunk added; the trim may have taken some of them already.
    const std::size_t added = std::min(list->size(), static_cast<std::size_t>(count));
    // One steady time serves the whole chunk, so a hold is measured from chunk to chunk, and
    // setting the wall clock does not disturb it.
    const SteadyTime now = Clock::instance().steadyNow();
    // Crossings are collected before any is acted on. Actions and signals can reach code that
    // changes the limits or the readings, which could leave watch and list dangling, so the second
    // loop uses neither.
    std::vector<Crossing> crossings;
    // New readings sit at the end of the list: with 500 stored and a count of 20, i runs from 480
    // to 499. With a count of 50 but only 30 left after the trim, it runs from 0 to 29.
    for (std::size_t i = list->size() - added; i < list->size(); ++i) {
        if (auto crossing = watch->evaluator.feed((*list)[i].value(), now)) {
            crossings.push_back(*crossing);
        }
    }
    // Copied out for the same reason: watch may not survive the first action.
    const Action action = watch->limit.action;
    for (const Crossing& crossing : crossings) {
        // The board may not outlive what an earlier alarm's listeners did.
        Board* current = _model.find(port);
        if (current == nullptr) {
            return;
        }
        // The action first, on every crossing: the alarm's bookkeeping can wait, the pumps cannot.
        // Only a stop ends a protocol run and needs the reason; a flapping notify limit passes
        // here at a port's full rate.
        const bool stops = action == Action::stopBoard || action == Action::stopAll;
        const QString why =
            !stops ? QString()
                   : QStringLiteral("a limit alarm stopped board \"%1\" (%2 at %3: %4 %5 %6)")
                         .arg(current->displayName(), sensorName(series.sensor),
                              series.location.isBase() ? QStringLiteral("the base board")
                                                       : series.location.text(),
                              QString::number(crossing.value, 'g', 10),
                              crossing.bound == Bound::upper ? QStringLiteral("above")
                                                             : QStringLiteral("below"),
                              QString::number(crossing.limit, 'g', 10));
        QString taken = act(*current, action, why);
        // Looked up only after the action, because the pointer leads into _alarms and an alarm
        // added or erased in between could invalidate it.
        if (Alarm* waiting = waitingAlarm(port, series, crossing.bound)) {
            repeat(*waiting, crossing.value, std::move(taken));
            continue;
        }
        Alarm alarm = aboutBoard(*current);
        alarm.kind = AlarmKind::limit;
        alarm.series = series;
        alarm.bound = crossing.bound;
        alarm.limit = crossing.limit;
        alarm.value = crossing.value;
        alarm.action = action;
        alarm.taken = taken;
        raise(std::move(alarm));
    }
}

QString AlarmService::act(Board& board, Action action, const QString& why) {
    // The scope object lasts until act returns, so it spans the ending or pausing of a protocol as
    // well as the switching of boards.
    const CommandSourceScope source(CommandSource::alarm);
    // A stop holds: a protocol that drives a stopped board would switch it on again at its next
    // step, so its run ends (into its own safe state, as a failed step).
    const auto endRun = [&](const QList<Board*>& stopped) {
        return _runner != nullptr && _runner->endForStoppedBoards(stopped, why)
                   ? QStringLiteral(" The protocol run was ended.")
                   : QString();
    };
    switch (action) {
        case Action::notify:
            return QStringLiteral("Notified only.");
        case Action::stopBoard:
            // The board is switched off before the run is ended, so the pumps do not wait for the
            // runner.
            switchToSafeState(board);
            return QStringLiteral("Pumps and control loops switched off on this board.") +
                   endRun({&board});
        case Action::stopAll: {
            // One copy of the list serves both steps, so the boards switched off, the count in the
            // sentence and the boards named to the runner agree.
            const QList<Board*> boards = _model.boards();
            for (Board* each : boards) {
                switchToSafeState(*each);
            }
            return QStringLiteral("Pumps and control loops switched off on every board (%1).")
                       .arg(boards.size()) +
                   endRun(boards);
        }
        case Action::pauseProtocol:
            if (_runner == nullptr || !_runner->isRunning()) {
                return QStringLiteral("No protocol was running; notified only.");
            }
            // Further crossings during a pause end here, without a second call to pause.
            if (_runner->isPaused()) {
                return QStringLiteral("The protocol was paused already.");
            }
            _runner->pause();
            return QStringLiteral("The protocol was paused.");
    }
    // Reached only by a value outside the enumeration. The switch has no default, so compilers can
    // warn when a new action is not handled.
    return {};
}

// ---- Boards going away --------------------------------------------------------------------------

void AlarmService::watchBoards() {
    // A QPointer turns null when its board is deleted; dropping those keeps the list from growing
    // with every reconnection.
    std::erase_if(_watchedBoards, [](const QPointer<Board>& board) { return board == nullptr; });
    for (Board* board : _model.boards()) {
        // boardsChanged can come many times for the same board. Connecting it again each time
        // would raise several alarms for one port failure.
        const bool known = std::any_of(_watchedBoards.begin(), _watchedBoards.end(),
                                       [board](const QPointer<Board>& b) { return b == board; });
        if (!known) {
            _watchedBoards.emplace_back(board);
            connect(board, &Board::portFailed, this,
                    [this, watched = QPointer<Board>(board)] { portFailed(watched); });
        }
    }
}

void AlarmService::portFailed(const QPointer<Board>& board) {
    // The registry closes a failed board, but deletes it only later: its state still says what
    // ran when the port went.
    if (board == nullptr || !pumpsOrControlsRunning(*board)) {
        return;
    }
    Alarm alarm = aboutBoard(*board);
    alarm.kind = AlarmKind::disconnected;
    alarm.taken = QStringLiteral("The board disconnected while pumps or control loops ran.");
    raise(std::move(alarm));
}

// ---- Alarms -------------------------------------------------------------------------------------

Alarm AlarmService::aboutBoard(const Board& board) {
    // The id stays 0 until raise assigns one, and the fields of a limit alarm keep their defaults
    // unless the caller fills them.
    Alarm alarm;
    alarm.time = Clock::instance().now();
    alarm.boardName = board.displayName();
    alarm.boardId =
        board.info() != nullptr ? board.info()->deviceId.value_or(QString()) : QString();
    alarm.port = board.port();
    return alarm;
}

Alarm* AlarmService::waitingAlarm(const QString& port, const SeriesKey& series, Bound bound) {
    const auto it = std::find_if(_alarms.begin(), _alarms.end(), [&](const Alarm& a) {
        // The kind has to be compared too, since a disconnection alarm carries a default series
        // and bound. Upper and lower crossings of one series wait as separate alarms.
        return !a.acknowledged && a.kind == AlarmKind::limit && a.port == port &&
               a.series == series && a.bound == bound;
    });
    return it != _alarms.end() ? &*it : nullptr;
}

void AlarmService::repeat(Alarm& alarm, double value, QString taken) {
    ++alarm.crossings;
    alarm.latestTime = Clock::instance().now();
    alarm.latestValue = value;
    alarm.taken = std::move(taken);
    // The first repeat creates the entry with no lines counted.
    RepeatsLogged& logged = _repeatsLogged[alarm.id];
    const SteadyTime now = Clock::instance().steadyNow();
    // At 50 repeats a second, the first 100 are written within about two seconds, then one a
    // second. The interval runs from the last line written, and skipped repeats still show in the
    // next line's crossings count.
    if (logged.lines < kRepeatsLoggedInFull || now - logged.last >= kRepeatLogInterval) {
        ++logged.lines;
        logged.last = now;
        _log->writeRepeated(alarm);
    }
    emit alarmRepeated(alarm);
    emit alarmsChanged();
}

void AlarmService::raise(Alarm alarm) {
    alarm.id = _nextId++;
    // A new alarm's latest crossing is its first, so readers can use the latest fields without
    // checking crossings.
    alarm.latestTime = alarm.time;
    alarm.latestValue = alarm.value;
    qCWarning(lcModel).noquote() << "alarm" << alarm.id << "on" << alarm.port << ":" << alarm.taken;
    // Logged before the list is trimmed and before listeners run, so the record does not depend on
    // either.
    _log->writeAlarm(alarm);
    if (_alarms.size() >= kMaxAlarms) {
        // The list is in raising order, so the first acknowledged alarm found is the oldest. If 1
        // and 2 wait and 3 is acknowledged, 3 goes. With none acknowledged the front one goes,
        // although it still waits.
        auto oldest = std::find_if(_alarms.begin(), _alarms.end(),
                                   [](const Alarm& a) { return a.acknowledged; });
        const auto gone = oldest != _alarms.end() ? oldest : _alarms.begin();
        // Must come before the erase, which invalidates gone. A waiting alarm dropped here would
        // otherwise leave its throttle entry behind.
        _repeatsLogged.remove(gone->id);
        _alarms.erase(gone);
    }
    _alarms.push_back(alarm);
    emit alarmRaised(_alarms.back());
    emit alarmsChanged();
}

std::vector<Alarm> AlarmService::activeAlarms() const {
    std::vector<Alarm> active;
    std::copy_if(_alarms.begin(), _alarms.end(), std::back_inserter(active),
                 [](const Alarm& a) { return !a.acknowledged; });
    return active;
}

bool AlarmService::hasActive(const QString& port) const {
    // A board back on another port (a reset) still owes the alarms raised on its old one.
    const Board* board = _model.find(port);
    const DeviceInfo* info = board != nullptr ? board->info() : nullptr;
    const QString id = info != nullptr ? info->deviceId.value_or(QString()) : QString();
    return std::any_of(_alarms.begin(), _alarms.end(), [&](const Alarm& a) {
        // Without the check for an empty ID, all boards that have none would match each other's
        // alarms.
        return !a.acknowledged && (a.port == port || (!id.isEmpty() && a.boardId == id));
    });
}

void AlarmService::acknowledge(std::uint64_t id) {
    auto it =
        std::find_if(_alarms.begin(), _alarms.end(), [id](const Alarm& a) { return a.id == id; });
    // An unknown id or a second acknowledgement does nothing, so the log gets one such line per
    // alarm.
    if (it == _alarms.end() || it->acknowledged) {
        return;
    }
    it->acknowledged = true;
    // An acknowledged alarm takes no more repeats; the next crossing of its bound raises a new
    // alarm with its own count.
    _repeatsLogged.remove(id);
    _log->writeAcknowledged(id, Clock::instance().now());
    emit alarmAcknowledged(*it);
    emit alarmsChanged();
}

void AlarmService::acknowledgeAll() {
    bool any = false;
    // All alarms acknowledged together share one time in the log.
    const TimePoint now = Clock::instance().now();
    for (Alarm& alarm : _alarms) {
        if (!alarm.acknowledged) {
            alarm.acknowledged = true;
            _repeatsLogged.remove(alarm.id);
            _log->writeAcknowledged(alarm.id, now);
            emit alarmAcknowledged(alarm);
            any = true;
        }
    }
    // alarmAcknowledged goes out for each alarm, but alarmsChanged only once at the end, and not
    // at all if nothing waited.
    if (any) {
        emit alarmsChanged();
    }
}

}  // namespace pravik::alarm
