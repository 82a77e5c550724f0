#pragma once

// Background work for the interface thread: runs a pure function on the
// shared thread pool and hands back its value, or rethrows the very exception
// it threw (QFuture would wrap ours in QUnhandledException).
//
// g++ 12 destroys some temporaries of a co_await expression twice: await a
// named local (a task or future), never a temporary lambda or string.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <type_traits>
#include <utility>

#include "engine/outcome.h"

namespace kelto {

// `pool` defaults to the shared one; a pool of one thread runs its work in
// the order it was queued.
template <typename Fn>
auto runOnWorker(Fn fn, QThreadPool* pool = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    auto work = [fn = std::move(fn)]() mutable { return captureOutcome(fn); };
    auto future = QtConcurrent::run(pool ? pool : QThreadPool::globalInstance(), std::move(work));
    Outcome<R> outcome = co_await future;
    co_return outcome.take();
}

}  // namespace kelto
