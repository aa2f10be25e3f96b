/*
 * Lets coroutines wait for a one-time signal or a deadline, whichever comes first. wait()
 * registers both a clock call and a waiter in the shared state, and fire() runs the waiters in
 * order of registration, inside its own call.
 */
#include "platform/one_shot.h"

namespace pravik {

void OneShot::fire() {
    if (_state->fired) {
        return;
    }
    _state->fired = true;
    // Taken out before the loop: a resumed coroutine may destroy this object, and the list being
    // walked must outlive that.
    auto waiters = std::move(_state->waiters);
    for (auto& resume : waiters) {
        resume();
    }
}

QCoro::Task<bool> OneShot::wait(Millis timeout) {
    struct Awaiter {
        std::shared_ptr<State> state;
        Millis timeout;
        bool result = false;

        bool await_ready() const noexcept { return state->fired; }
        void await_suspend(std::coroutine_handle<> handle) {
            // Whichever comes first resumes the waiter; the other finds it done.
            auto done = std::make_shared<bool>(false);
            Clock* clock = &Clock::instance();
            const Clock::CallId timer = clock->callAfter(timeout, nullptr, [done, handle, this] {
                if (!*done) {
                    *done = true;
                    result = false;
                    handle.resume();
                }
            });
            // After a timeout this entry stays listed until fire(), so it checks done before
            // touching the awaiter, which may be gone by then.
            state->waiters.emplace_back([done, handle, this, clock, timer] {
                if (!*done) {
                    *done = true;
                    clock->cancel(timer);
                    result = true;
                    handle.resume();
                }
            });
        }
        // A signal fired before the wait never suspends and leaves result false, hence the second
        // test.
        bool await_resume() const noexcept { return result || state->fired; }
    };
    // A named awaiter: g++ 12 destroys temporaries inside co_await expressions twice.
    Awaiter awaiter{_state, timeout};
    const bool fired = co_await awaiter;
    co_return fired;
}

}  // namespace pravik
