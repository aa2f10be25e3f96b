#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <mutex>
#endif

namespace pravik {

#if defined(__SANITIZE_THREAD__)
namespace detail {
inline std::mutex handOverMutex;
}  // namespace detail
#endif

// Runs the call on the receiver's thread, after everything this thread did before posting it.
//
// Qt's event queue guarantees that order with a lock of its own. The system's Qt is not built
// with ThreadSanitizer, so under it that lock is invisible and every value handed over would
// look like a race. In that build the poster holds a lock of ours until the call is queued, and
// the call takes it before it starts, which shows the sanitizer the order the queue guarantees.
// In every other build this is a plain queued call.
template <typename Call>
void postToThreadOf(QObject* receiver, Call call) {
#if defined(__SANITIZE_THREAD__)
    const std::lock_guard posting(detail::handOverMutex);
#endif
    QMetaObject::invokeMethod(
        receiver,
        [call = std::move(call)]() mutable {
#if defined(__SANITIZE_THREAD__)
            { const std::lock_guard received(detail::handOverMutex); }
#endif
            call();
        },
        Qt::QueuedConnection);
}

}  // namespace pravik
