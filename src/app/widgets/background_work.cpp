#include "widgets/background_work.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QPromise>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>

namespace pravik::ui {

namespace {

constexpr int kSteps = 1000;
// Work that ends sooner never shows a dialog, so a small export does not flash one.
constexpr int kShowAfterMs = 400;

}  // namespace

QString runWithProgress(QWidget* parent, const QString& label,
                        std::function<QString(const WorkProgress& progress)> work) {
    // Not the future's own cancel: a cancelled future drops its result, and what the work says
    // (cancelled, failed, or written after all) is the answer.
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    QFuture<QString> future =
        QtConcurrent::run([work = std::move(work), cancelled](QPromise<QString>& promise) {
            promise.setProgressRange(0, kSteps);
            const WorkProgress progress = [&promise, &cancelled](double done) {
                promise.setProgressValue(
                    static_cast<int>(std::lround(std::clamp(done, 0.0, 1.0) * kSteps)));
                return !cancelled->load();
            };
            promise.addResult(work(progress));
        });
    QProgressDialog dialog(label, QStringLiteral("Cancel"), 0, kSteps, parent);
    dialog.setObjectName(QStringLiteral("backgroundWorkProgress"));
    if (parent != nullptr) {
        dialog.setWindowTitle(parent->window()->windowTitle());
    }
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setMinimumDuration(kShowAfterMs);
    dialog.setAutoReset(false);
    dialog.setAutoClose(false);
    dialog.setValue(0);

    QEventLoop loop;
    QFutureWatcher<QString> watcher;
    QObject::connect(&watcher, &QFutureWatcher<QString>::progressValueChanged, &dialog,
                     &QProgressDialog::setValue);
    QObject::connect(&watcher, &QFutureWatcher<QString>::finished, &loop, &QEventLoop::quit);
    // The work stops at its next report and is still waited for: it may be writing a file.
    QObject::connect(&dialog, &QProgressDialog::canceled, &watcher, [&cancelled, &dialog] {
        cancelled->store(true);
        dialog.setLabelText(QStringLiteral("Cancelling…"));
    });
    watcher.setFuture(future);
    if (!future.isFinished()) {
        loop.exec();
    }
    future.waitForFinished();
    return future.result();
}

}  // namespace pravik::ui
