/*
 * Supplies the current time and delayed calls, either from the system through Qt timers or from a
 * simulated time that moves only on request. Clock::instance picks the implementation; sleep and
 * ClockTimer are both built on its callAfter, so they follow whichever clock is in use. Both
 * clocks drop a call from their pending map before running it, so a callback may schedule or
 * cancel freely.
 */
#include "platform/clock.h"

#include <QDateTime>
#include <QTimer>

#include <time.h>

#include <algorithm>

namespace pravik {

namespace {
// Not owned: whoever installs a clock keeps it alive until it is replaced or reset to null.
Clock* gInstalled = nullptr;
}

Clock& Clock::instance() {
    if (gInstalled != nullptr) {
        return *gInstalled;
    }
    static RealClock real;
    return real;
}

void Clock::setInstance(Clock* clock) {
    gInstalled = clock;
}

QCoro::Task<> Clock::sleep(Millis delay) {
    struct Awaiter {
        Clock* clock;
        Millis delay;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            // The null context means the resume depends on no QObject. Even a zero delay suspends,
            // because await_ready is false.
            clock->callAfter(delay, nullptr, [handle] { handle.resume(); });
        }
        void await_resume() const noexcept {}
    };
    Awaiter awaiter{this, delay};
    co_await awaiter;
}

RealClock::RealClock(Millis longestTimer) : _longestTimer(longestTimer) {}

RealClock::~RealClock() {
    for (auto& [id, timer] : _timers) {
        delete timer.data();
    }
}

TimePoint RealClock::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

SteadyTime RealClock::steadyNow() const {
#ifdef __linux__
    // The steady clock stops while the machine is suspended; this one goes on, so a CSV run's
    // row numbers and a deadline count the time that really passed.
    timespec boot{};
    if (::clock_gettime(CLOCK_BOOTTIME, &boot) == 0) {
        return SteadyTime{std::chrono::duration_cast<SteadyTime::duration>(
            std::chrono::seconds{boot.tv_sec} + std::chrono::nanoseconds{boot.tv_nsec})};
    }
#endif
    return std::chrono::steady_clock::now();
}

Clock::CallId RealClock::callAfter(Millis delay, QObject* context, std::function<void()> fn) {
    const CallId id = _nextId++;
    auto* timer = new QTimer(&_owner);
    timer->setSingleShot(true);
    timer->setTimerType(delay < Millis{1000} ? Qt::PreciseTimer : Qt::CoarseTimer);
    // Remembered separately because a null guard alone can't tell "no context was given" from "the
    // context has been destroyed"; only the latter suppresses fn.
    const bool hasContext = context != nullptr;
    QPointer<QObject> guard(context);
    // Only a delay longer than one timer takes is measured against its deadline; a shorter one
    // fires on its timer, as the timer's own precision allows.
    const bool stepped = delay > _longestTimer;
    const SteadyTime deadline = steadyNow() + delay;
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, id, timer, hasContext, guard, stepped, deadline, fn = std::move(fn)] {
                         if (stepped) {
                             // Rounds up, so with 0.4 ms left the timer is set for 1 ms more
                             // instead of firing before the deadline. With 24 h steps, a 60 h
                             // delay runs as 24, 24 and 12 h.
                             const auto left = std::chrono::ceil<Millis>(deadline - steadyNow());
                             if (left > Millis{0}) {
                                 timer->start(std::min(left, _longestTimer));
                                 return;
                             }
                         }
                         _timers.erase(id);
                         // Deletion is deferred because this lambda, and the fn it holds, belong
                         // to a connection of the timer that is still emitting.
                         timer->deleteLater();
                         if (!hasContext || guard) {
                             fn();
                         }
                     });
    _timers.emplace(id, timer);
    // A negative delay becomes 0, which still fires from the event loop and not inside this call.
    timer->start(std::clamp(delay, Millis{0}, _longestTimer));
    return id;
}

// An id that has already fired or been cancelled is no longer in the map, so cancelling it does
// nothing.
void RealClock::cancel(CallId id) {
    auto it = _timers.find(id);
    if (it == _timers.end()) {
        return;
    }
    if (it->second) {
        it->second->stop();
        it->second->deleteLater();
    }
    _timers.erase(it);
}

VirtualClock::VirtualClock(TimePoint start) : _start(start), _now(start) {}

Clock::CallId VirtualClock::callAfter(Millis delay, QObject* context, std::function<void()> fn) {
    const CallId id = _nextId++;
    const TimePoint due = _now + std::chrono::duration_cast<std::chrono::microseconds>(delay);
    // The id in the key makes calls with equal deadlines fire in the order they were scheduled.
    _pending.emplace(std::make_pair(due, id),
                     Pending{due, id, context != nullptr, context, std::move(fn)});
    return id;
}

void VirtualClock::cancel(CallId id) {
    for (auto it = _pending.begin(); it != _pending.end(); ++it) {
        if (it->second.id == id) {
            _pending.erase(it);
            return;
        }
    }
}

void VirtualClock::advance(Millis by) {
    const TimePoint target = _now + std::chrono::duration_cast<std::chrono::microseconds>(by);
    // Calls scheduled while firing (a coroutine's next sleep) are honoured if they fall in range.
    while (!_pending.empty() && _pending.begin()->first.first <= target) {
        // The extracted node keeps the call alive while fn changes the map. Example: advancing 10
        // s over a call due at 3 s that schedules another 5 s later fires at 3 s and 8 s.
        auto node = _pending.extract(_pending.begin());
        Pending& call = node.mapped();
        _now = call.due;
        if (!call.hasContext || call.context) {
            call.fn();
        }
    }
    _now = target;
}

void VirtualClock::jump(Millis by) {
    // Time moves before anything fires, so a callback that schedules a positive delay counts it
    // from the end of the jump and stays pending.
    _now += std::chrono::duration_cast<std::chrono::microseconds>(by);
    while (!_pending.empty() && _pending.begin()->first.first <= _now) {
        auto node = _pending.extract(_pending.begin());
        Pending& call = node.mapped();
        if (!call.hasContext || call.context) {
            call.fn();
        }
    }
}

void ClockTimer::start(Millis delay) {
    stop();
    // Kept so that stop() cancels on the clock that issued the id, even if another has been
    // installed since.
    _clock = &Clock::instance();
    _id = _clock->callAfter(delay, this, [this] {
        // Cleared before the signal so a slot sees the timer as inactive and can call start()
        // again.
        _id = 0;
        emit timeout();
    });
}

void ClockTimer::stop() {
    if (_id != 0 && _clock != nullptr) {
        _clock->cancel(_id);
    }
    _id = 0;
}

qint64 toMSecsSinceEpoch(TimePoint t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

QString formatIsoLocal(TimePoint t) {
    const auto micros = t.time_since_epoch().count();
    // Rounds down for times before 1970 too, keeping micro within 0 to 999: -1 µs gives ms = -1
    // and micro = 999.
    const qint64 ms = micros >= 0 ? micros / 1000 : (micros - 999) / 1000;
    const int micro = static_cast<int>(micros - ms * 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    if (micro != 0) {
        // Padded to three digits so the fraction reads on correctly: .345 with 7 µs becomes
        // .345007.
        text += QStringLiteral("%1").arg(micro, 3, 10, QLatin1Char('0'));
    }
    return text;
}

}  // namespace pravik
