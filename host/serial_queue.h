#pragma once
// One long-lived worker thread that runs its tasks one at a time, in the
// order they were queued. Awaiting a task resumes on the awaiting thread, so
// replies reach the interface thread.

#include <QThreadPool>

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

    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
        return runOnWorker(std::move(fn), &m_pool);
    }

private:
    QString m_label;
    QThreadPool m_pool;
};

}  // namespace kelto
