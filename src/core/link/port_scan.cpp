#include "link/port_scan.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <coroutine>
#include <exception>

#include "platform/log_categories.h"
#include "platform/post_to_thread.h"

namespace pravik {

namespace {

// Runs list on the backend on a thread of the global pool and resumes on the application's
// thread with what it gave, or none when it threw (said as a warning).
template <typename Result, typename List>
QCoro::Task<std::optional<Result>> listOnPool(std::shared_ptr<SerialBackend> backend, List list) {
    struct Awaiter {
        std::shared_ptr<SerialBackend> backend;
        List list;
        std::optional<Result> result;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            // The worker sees only its own copy of the backend; the result is stored on the
            // application's thread, just before the coroutine resumes there. Under the thread
            // sanitizer the hand-over to the pool is shown to it as postToThreadOf shows its own.
#if defined(__SANITIZE_THREAD__)
            const std::lock_guard starting(detail::handOverMutex);
#endif
            QThreadPool::globalInstance()->start([this, handle, backend = backend, list = list] {
#if defined(__SANITIZE_THREAD__)
                { const std::lock_guard started(detail::handOverMutex); }
#endif
                std::optional<Result> found;
                try {
                    found = list(*backend);
                } catch (const std::exception& error) {
                    qCWarning(lcLink) << "Port scan failed:" << error.what();
                }
                postToThreadOf(QCoreApplication::instance(),
                               [this, handle, found = std::move(found)]() mutable {
                                   result = std::move(found);
                                   handle.resume();
                               });
            });
        }
        std::optional<Result> await_resume() {
            return std::move(result);
        }
    };
    Awaiter awaiter{std::move(backend), std::move(list), std::nullopt};
    co_return co_await awaiter;
}

}  // namespace

QCoro::Task<std::optional<QStringList>> scanPorts(std::shared_ptr<SerialBackend> backend) {
    return listOnPool<QStringList>(std::move(backend),
                                   [](SerialBackend& ports) { return ports.listPorts(); });
}

QCoro::Task<std::optional<std::vector<PortListing>>> describePorts(
    std::shared_ptr<SerialBackend> backend) {
    return listOnPool<std::vector<PortListing>>(
        std::move(backend), [](SerialBackend& ports) { return ports.describePorts(); });
}

}  // namespace pravik
