/*
 * Delays each requested refresh until the interval since the last one has passed; requests made
 * meanwhile join the pending one.
 */
#include "widgets/refresh_scheduler.h"

#include <algorithm>

namespace pravik::ui {

RefreshScheduler::RefreshScheduler(QObject* parent, std::function<void()> refresh)
    : QObject(parent), _refresh(std::move(refresh)) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &RefreshScheduler::run);
}

void RefreshScheduler::schedule() {
    if (_timer.isActive()) {
        return;
    }
    // Before any run this gives a delay of 0; 10 ms after one, 20.
    const qint64 since = _sinceLast.isValid() ? _sinceLast.elapsed() : kIntervalMs;
    _timer.start(static_cast<int>(std::max<qint64>(0, kIntervalMs - since)));
}

void RefreshScheduler::run() {
    _sinceLast.start();
    ++_runs;
    _refresh();
}

}  // namespace pravik::ui
