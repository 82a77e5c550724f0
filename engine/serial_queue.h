#pragma once
// One long-lived worker thread that runs its tasks one at a time, in the
// order they were queued. Awaiting a task resumes on the awaiting thread, so
// replies reach the interface thread.

#include <QSemaphore>
#include <QThreadPool>

#include <atomic>
#include <type_traits>

#include "engine/worker.h"

namespace kelto {

class SerialQueue {
public:
    explicit SerialQueue(QString label) : m_label(std::move(label)) {
        m_pool.setMaxThreadCount(1);
        m_pool.setExpiryTimeout(-1);
        m_pool.setObjectName(m_label);
    }
    const QString& label() const { return m_label; }
    // Tasks queued or running; read on the queue's thread, a task that sees
    // more than itself knows that others wait behind it.
    int pending() const { return m_pending.load(); }

    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
        m_pending.fetch_add(1);
        return runOnWorker(
            [fn = std::move(fn), pending = &m_pending]() mutable {
                // Counted down however fn ends.
                struct Done {
                    std::atomic<int>* pending;
                    ~Done() { pending->fetch_sub(1); }
                } done{pending};
                return fn();
            },
            &m_pool);
    }

    // Runs fn on the queue after what is queued before it and blocks the
    // calling thread until it has run: only for a step that must be done
    // before the caller goes on (the clean-exit mark while quitting). fn
    // must not throw.
    template <typename Fn>
    void runAndWait(Fn fn) {
        QSemaphore done;
        m_pending.fetch_add(1);
        // QThreadPool::start never runs it on the waiting thread (a QFuture's
        // wait may), so the queue's order holds.
        m_pool.start([&fn, &done, pending = &m_pending] {
            fn();
            pending->fetch_sub(1);
            done.release();
        });
        done.acquire();
    }

private:
    QString m_label;
    std::atomic<int> m_pending{0};
    QThreadPool m_pool;
};

}  // namespace kelto
