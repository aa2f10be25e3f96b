#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "platform/clock.h"

namespace pravik {

// A signal that fires once, awaitable with a deadline on the program clock. Waiters keep the
// shared state alive, so the owner may go away (a port closed mid-wait) without dangling them.
class OneShot {
  public:
    void fire();
    [[nodiscard]] bool fired() const { return _state->fired; }
    // Completes with true when fired before the timeout, false when the timeout passed first.
    [[nodiscard]] QCoro::Task<bool> wait(Millis timeout);

  private:
    struct State {
        bool fired = false;
        std::vector<std::function<void()>> waiters;
    };
    std::shared_ptr<State> _state = std::make_shared<State>();
};

}  // namespace pravik
