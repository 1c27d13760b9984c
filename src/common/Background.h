#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <type_traits>
#include <utility>

namespace hv {

// Runs blocking `work` on `pool`, then `then(result)` (or `then()` for void work) on the main thread,
// provided `context` still exists by then. `context` must live in the main thread: the check happens
// there, so a receiver destroyed meanwhile gets nothing. A pool of one thread runs the work in the
// order it was given.
template <typename Work, typename Then>
void runInBackground(QThreadPool& pool, QObject* context, Work work, Then then) {
    QPointer<QObject> guard(context);
    pool.start([guard, work = std::move(work), then = std::move(then)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, then = std::move(then)]() mutable {
                    if (guard)
                        then();
                },
                Qt::QueuedConnection);
        } else {
            auto result = work();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [guard, then = std::move(then), result = std::move(result)]() mutable {
                    if (guard)
                        then(std::move(result));
                },
                Qt::QueuedConnection);
        }
    });
}

// The same on the global thread pool.
template <typename Work, typename Then> void runInBackground(QObject* context, Work work, Then then) {
    runInBackground(*QThreadPool::globalInstance(), context, std::move(work), std::move(then));
}

} // namespace hv
