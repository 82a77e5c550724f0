#pragma once
// One long-lived worker thread that runs its tasks one at a time, in the
// order they were queued. Awaiting a task resumes on the awaiting thread, so
// replies reach the interface thread.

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

private:
    QString m_label;
    std::atomic<int> m_pending{0};
    QThreadPool m_pool;
};

}  // namespace kelto
