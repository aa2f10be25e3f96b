/*
 * Holds back the reply to a client's request until a board has identified or a sensor condition
 * has held, driven by the board's signals and by timed calls on the shared clock. Each wait also
 * checks once at the end of its constructor, so something already true is answered without waiting
 * for a signal. Whichever comes first of success, timeout and loss of the board sends the reply
 * and calls end(), which marks the wait done, drops its connections and pending calls and
 * schedules its deletion. The _done flag keeps later events from sending a second reply.
 */
#include "remote/remote_waits.h"

#include <QCoreApplication>

#include <algorithm>
#include <utility>

#include "board/records.h"
#include "platform/post_to_thread.h"
#include "store/reading_store.h"
#include "util/text.h"

namespace pravik::remote {

namespace {

double waitSeconds(SteadyTime::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

QString waitSecondsText(Millis duration) {
    return QString::number(static_cast<double>(duration.count()) / 1000.0, 'g', 6) +
           QStringLiteral(" s");
}

// A wait ends inside a signal of the board it watches; it is deleted once that signal is over.
void deleteWhenIdle(QObject* wait) {
    // The parent may delete the wait before the posted call runs. The QPointer is null by then,
    // and deleting null does nothing.
    postToThreadOf(QCoreApplication::instance(),
                   [wait = QPointer<QObject>(wait)] { delete wait.data(); });
}

}  // namespace

// ---- Identification ------------------------------------------------------------------------

IdentificationWait::IdentificationWait(Board& board, Millis timeout, Describe describe, Reply reply,
                                       QObject* parent)
    : QObject(parent),
      _board(&board),
      _port(board.port()),
      _timeout(timeout),
      _describe(describe),
      _reply(std::move(reply)) {
    connect(&board, &Board::identityChanged, this, &IdentificationWait::check);
    // Qt clears QPointers before it emits destroyed, so _board is already null here. The message
    // therefore uses the copied _port, and end() skips the disconnect.
    connect(&board, &QObject::destroyed, this, [this] {
        if (_done) {
            return;
        }
        _reply.error(code::failed,
                     QStringLiteral("%1 closed before the board identified").arg(quoted(_port)));
        end();
    });
    _timeoutCall = Clock::instance().callAfter(timeout, this, [this] {
        // This call has fired, so its id is forgotten before end() would try to cancel it.
        _timeoutCall = 0;
        if (_done) {
            return;
        }
        _reply.error(code::failed,
                     QStringLiteral("the board at %1 did not identify within %2; it stays "
                                    "connected (see listBoards, or disconnect it)")
                         .arg(quoted(_port), waitSecondsText(_timeout)));
        end();
    });
    // Must come last: if the board has already identified, end() runs inside this constructor and
    // has to find the timeout call to cancel it.
    check();
}

// Covers a wait deleted with its parent before it ended: the pending call captures this and must
// not outlive it. No reply is sent from here.
IdentificationWait::~IdentificationWait() {
    if (_timeoutCall != 0) {
        Clock::instance().cancel(_timeoutCall);
    }
}

void IdentificationWait::check() {
    const Board* board = _board.data();
    if (_done || board == nullptr) {
        return;
    }
    // Information may be missing or partial at first; the wait then stays as it is until the next
    // identityChanged.
    const DeviceInfo* info = board->info();
    if (info == nullptr || !info->isFullyIdentified()) {
        return;
    }
    Json out = Json::object();
    out["port"] = _port.toStdString();
    out["board"] = _describe(*board);
    _reply.result(out);
    end();
}

void IdentificationWait::end() {
    _done = true;
    if (!_board.isNull()) {
        QObject::disconnect(_board.data(), nullptr, this, nullptr);
    }
    if (_timeoutCall != 0) {
        Clock::instance().cancel(_timeoutCall);
        _timeoutCall = 0;
    }
    deleteWhenIdle(this);
}

// ---- Conditions ----------------------------------------------------------------------------

ConditionWait::ConditionWait(Board& board, const SeriesKey& series, const protocol::WaitUntil& wait,
                             Reply reply, QObject* parent)
    : QObject(parent),
      _board(&board),
      _port(board.port()),
      _series(series),
      _wait(wait),
      _reply(std::move(reply)),
      _start(Clock::instance().steadyNow()) {
    connect(&board, &Board::readingsAdded, this, [this](const SeriesKey& added, int) {
        if (added == _series) {
            evaluate(true);
        }
    });
    connect(&board, &QObject::destroyed, this, [this] {
        if (_done) {
            return;
        }
        _reply.error(code::failed,
                     QStringLiteral("board %1 was disconnected while waiting").arg(quoted(_port)));
        end();
    });
    // Without a timeout the wait lasts until the condition is met or the board goes away. The call
    // is armed before the first evaluate(), so that an immediate answer can cancel it.
    if (wait.timeout) {
        _timeoutCall = Clock::instance().callAfter(*wait.timeout, this, [this] {
            _timeoutCall = 0;
            if (!_done) {
                answer(false);
            }
        });
    }
    // As the step does: the value stored already counts, so a condition met now answers now.
    evaluate(true);
}

ConditionWait::~ConditionWait() {
    for (const Clock::CallId call : {_holdCall, _timeoutCall}) {
        if (call != 0) {
            Clock::instance().cancel(call);
        }
    }
}

int ConditionWait::countFor(const QObject& session) {
    const auto waits = session.findChildren<ConditionWait*>(Qt::FindDirectChildrenOnly);
    // Finished waits remain children until their posted deletion runs, so they are left out of the
    // count.
    return static_cast<int>(std::count_if(waits.begin(), waits.end(),
                                          [](const ConditionWait* wait) { return !wait->_done; }));
}

void ConditionWait::evaluate(bool fresh) {
    const Board* board = _board.data();
    if (_done || board == nullptr) {
        return;
    }
    const ReadingList* list = board->readings(_series);
    if (list == nullptr || list->empty()) {
        return;
    }
    const double value = list->back().value();
    if (fresh) {
        // The first reading sets both bounds; starting from the initial 0 would report a lowest of
        // 0 for the values 5 and 7.
        _lowest = _readings == 0 ? value : std::min(_lowest, value);
        _highest = _readings == 0 ? value : std::max(_highest, value);
        ++_readings;
        _last = value;
    }
    Clock& clock = Clock::instance();
    // The hold's start lives in _holdSince between calls, and advance() works on it in place.
    switch (_wait.advance(value, clock.steadyNow(), _holdSince)) {
        case protocol::ConditionState::broken:
            if (_holdCall != 0) {
                clock.cancel(_holdCall);
                _holdCall = 0;
            }
            return;
        case protocol::ConditionState::met:
            answer(true);
            return;
        case protocol::ConditionState::holding:
            // One call is enough for a hold, as readings arriving meanwhile leave its start alone.
            // With a 5 s hold begun 2 s ago, 3000 ms are left. Rounding up keeps the call from
            // coming early: 1.2 ms becomes 2 ms, not 1 ms.
            if (_holdCall == 0) {
                const auto left =
                    std::chrono::ceil<Millis>(*_holdSince + _wait.hold - clock.steadyNow());
                _holdCall = clock.callAfter(std::max(left, Millis{0}), this, [this] {
                    // Cleared first so that a condition still holding can arm another call. The
                    // value was counted when it arrived, hence false.
                    _holdCall = 0;
                    evaluate(false);
                });
            }
            return;
    }
}

void ConditionWait::answer(bool met) {
    Json seen = Json::object();
    seen["readings"] = _readings;
    // With no reading seen, last, lowest and highest are null, which tells them apart from a
    // measured 0.
    seen["last"] = _last ? Json(*_last) : Json(nullptr);
    seen["lowest"] = _readings > 0 ? Json(_lowest) : Json(nullptr);
    seen["highest"] = _readings > 0 ? Json(_highest) : Json(nullptr);
    Json out = Json::object();
    out["met"] = met;
    out["elapsed"] = waitSeconds(Clock::instance().steadyNow() - _start);
    out["seen"] = std::move(seen);
    _reply.result(out);
    end();
}

void ConditionWait::end() {
    _done = true;
    if (!_board.isNull()) {
        QObject::disconnect(_board.data(), nullptr, this, nullptr);
    }
    for (Clock::CallId* call : {&_holdCall, &_timeoutCall}) {
        if (*call != 0) {
            Clock::instance().cancel(*call);
            *call = 0;
        }
    }
    deleteWhenIdle(this);
}

}  // namespace pravik::remote
