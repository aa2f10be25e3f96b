#include "link/port_scan.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <coroutine>
#include <exception>

#include "platform/log_categories.h"
#include "platform/post_to_thread.h"

namespace pravik {

QCoro::Task<std::optional<QStringList>> scanPorts(std::shared_ptr<SerialBackend> backend) {
    struct Awaiter {
        std::shared_ptr<SerialBackend> backend;
        std::optional<QStringList> result;

        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) {
            // The worker sees only its own copy of the backend; the result is stored on the
            // application's thread, just before the coroutine resumes there. Under the thread
            // sanitizer the hand-over to the pool is shown to it as postToThreadOf shows its own.
#if defined(__SANITIZE_THREAD__)
            const std::lock_guard starting(detail::handOverMutex);
#endif
            QThreadPool::globalInstance()->start([this, handle, backend = backend] {
#if defined(__SANITIZE_THREAD__)
                { const std::lock_guard started(detail::handOverMutex); }
#endif
                std::optional<QStringList> ports;
                try {
                    ports = backend->listPorts();
                } catch (const std::exception& error) {
                    qCWarning(lcLink) << "Port scan failed:" << error.what();
                }
                postToThreadOf(QCoreApplication::instance(),
                               [this, handle, ports = std::move(ports)]() mutable {
                                   result = std::move(ports);
                                   handle.resume();
                               });
            });
        }
        std::optional<QStringList> await_resume() {
            return std::move(result);
        }
    };
    Awaiter awaiter{std::move(backend), std::nullopt};
    co_return co_await awaiter;
}

}  // namespace pravik
