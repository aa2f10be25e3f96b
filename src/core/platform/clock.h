#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <qcoro/qcorotask.h>

namespace pravik {

// Wall-clock instant with the microsecond resolution that readings and log lines carry.
using TimePoint = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;
using Millis = std::chrono::milliseconds;
// Monotonic instant for deadlines and durations: unlike TimePoint it never jumps when the system
// time is set, so a wait can neither end early nor last for ever. Where the system can tell, it
// includes the time the machine was suspended.
using SteadyTime = std::chrono::steady_clock::time_point;

// The one source of "now" and of every delay in the program. The program runs on RealClock; tests
// install a VirtualClock and advance it, so multi-second waits are tested instantly and never
// flake.
class Clock {
  public:
    using CallId = std::uint64_t;

    virtual ~Clock() = default;

    [[nodiscard]] virtual TimePoint now() const = 0;
    // For deadlines; moves with now() on a virtual clock.
    [[nodiscard]] virtual SteadyTime steadyNow() const = 0;

    // Runs fn once after delay on the GUI thread, unless cancelled first or context is gone.
    virtual CallId callAfter(Millis delay, QObject* context, std::function<void()> fn) = 0;
    virtual void cancel(CallId id) = 0;

    // Awaitable delay; the coroutine resumes on the GUI thread.
    [[nodiscard]] QCoro::Task<> sleep(Millis delay);

    // The clock the program uses; tests swap in their own with setInstance().
    static Clock& instance();
    static void setInstance(Clock* clock);  // nullptr restores the real clock
};

class RealClock final : public Clock {
  public:
    // A timer counts its interval in an int of milliseconds (about 24.8 days); a longer delay (a
    // protocol may wait 30 days) is waited out in steps of at most this.
    static constexpr Millis kLongestTimer{std::chrono::hours{24}};

    // longestTimer: tests shorten the step to see a long delay waited out in several.
    explicit RealClock(Millis longestTimer = kLongestTimer);
    ~RealClock() override;
    [[nodiscard]] TimePoint now() const override;
    [[nodiscard]] SteadyTime steadyNow() const override;
    CallId callAfter(Millis delay, QObject* context, std::function<void()> fn) override;
    void cancel(CallId id) override;

  private:
    Millis _longestTimer;
    QObject _owner;  // parent of the pending timers so they die with the clock
    std::map<CallId, QPointer<QTimer>> _timers;
    CallId _nextId = 1;
};

class VirtualClock final : public Clock {
  public:
    explicit VirtualClock(TimePoint start = TimePoint{std::chrono::seconds{1'700'000'000}});
    [[nodiscard]] TimePoint now() const override { return _now; }
    [[nodiscard]] SteadyTime steadyNow() const override { return _steadyStart + (_now - _start); }
    CallId callAfter(Millis delay, QObject* context, std::function<void()> fn) override;
    void cancel(CallId id) override;

    // Moves time forward, firing every due call in deadline order with now() set to its deadline.
    void advance(Millis by);
    // Moves time forward at once, as a suspended machine or a busy GUI thread lives it: the calls
    // that fell due on the way fire afterwards, late, in deadline order, with now() at the end.
    void jump(Millis by);
    [[nodiscard]] std::size_t pendingCalls() const { return _pending.size(); }

  private:
    struct Pending {
        TimePoint due;
        CallId id;
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    TimePoint _start;
    TimePoint _now;
    // Arbitrary, like the real clock's epoch; only differences mean something.
    SteadyTime _steadyStart = SteadyTime{} + std::chrono::hours(1);
    CallId _nextId = 1;
    std::multimap<std::pair<TimePoint, CallId>, Pending> _pending;
};

// Installs a VirtualClock for the lifetime of a test scope.
class ScopedVirtualClock {
  public:
    ScopedVirtualClock() { Clock::setInstance(&clock); }
    ~ScopedVirtualClock() { Clock::setInstance(nullptr); }
    ScopedVirtualClock(const ScopedVirtualClock&) = delete;
    ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
    VirtualClock clock;
};

// A restartable single-shot timer on the program clock: debounces and throttles use it so tests
// can drive them with virtual time.
class ClockTimer : public QObject {
    Q_OBJECT
  public:
    explicit ClockTimer(QObject* parent = nullptr) : QObject(parent) {}
    ~ClockTimer() override { stop(); }

    void start(Millis delay);
    void stop();
    [[nodiscard]] bool isActive() const { return _id != 0; }

  signals:
    void timeout();

  private:
    Clock* _clock = nullptr;
    Clock::CallId _id = 0;
};

// ISO 8601 local time as the event log writes it: milliseconds, then microseconds only when not 0.
[[nodiscard]] QString formatIsoLocal(TimePoint t);
// Milliseconds since the Unix epoch, as QDateTime counts them.
[[nodiscard]] qint64 toMSecsSinceEpoch(TimePoint t);

}  // namespace pravik
