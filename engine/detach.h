#pragma once

// Fire-and-forget tasks. A QCoro task that nobody awaits still runs to its
// end, but a failure it ends with would vanish; `detach` runs it to its end
// and writes that failure as a diagnostic, "Kelto <what> failed: <failure>".
//
// The failure text goes to standard error: callers word `what` so that no
// secret is part of it, and detach only tasks whose failures carry none.

#include <QCoroTask>
#include <QString>

#include <exception>
#include <utility>

namespace kelto {

namespace detail {
void reportDetachedFailure(const QString& what, const std::exception_ptr& failure);

template <typename T>
QCoro::Task<void> runDetached(QCoro::Task<T> task, QString what) {
    try {
        co_await task;
    } catch (...) {
        reportDetachedFailure(what, std::current_exception());
    }
}
}  // namespace detail

// Starts nothing by itself: QCoro tasks run from their creation; this only
// takes over the end of `task`.
template <typename T>
void detach(QCoro::Task<T> task, QString what) {
    detail::runDetached(std::move(task), std::move(what));
}

}  // namespace kelto
