#pragma once

// Background work for the interface thread: runs a pure function on the
// workers' pool and hands back its value, or rethrows the very exception it
// threw (QFuture would wrap ours in QUnhandledException).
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

// The pool background work runs on, as many threads as processors. Not Qt's
// global pool: Qt's raster engine blends large fills and images there in
// pieces while the painting thread waits for them, so disk work holding its
// threads held the interface's paints. Gone, once its work is done, with
// the application.
QThreadPool* workerPool();

// The pool for work a frame waits for (a frame drawn ahead while the
// window paints what lies beneath it): a few threads of its own, so that
// it queues neither behind background work nor among the pieces Qt's
// raster engine blends on its global pool, which then waited for it.
QThreadPool* framePool();

// `pool` defaults to the workers'; a pool of one thread runs its work in
// the order it was queued.
template <typename Fn>
auto runOnWorker(Fn fn, QThreadPool* pool = nullptr) -> QCoro::Task<std::invoke_result_t<Fn>> {
    using R = std::invoke_result_t<Fn>;
    auto work = [fn = std::move(fn)]() mutable { return captureOutcome(fn); };
    auto future = QtConcurrent::run(pool ? pool : workerPool(), std::move(work));
    Outcome<R> outcome = co_await future;
    co_return outcome.take();
}

}  // namespace kelto
