#pragma once
// One long-lived worker thread that runs its tasks one at a time, in the
// order they were queued. Awaiting a task resumes on the awaiting thread, so
// replies reach the interface thread.

#include <QCoroFuture>
#include <QCoroTask>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <exception>
#include <optional>
#include <type_traits>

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
        using R = std::invoke_result_t<Fn>;
        struct Outcome {
            std::optional<R> value;
            std::exception_ptr error;
        };
        m_pending.fetch_add(1);
        auto future = QtConcurrent::run(&m_pool, [fn = std::move(fn), pending = &m_pending]() mutable -> Outcome {
            Outcome outcome;
            try {
                outcome = Outcome{fn(), nullptr};
            } catch (...) {
                outcome = Outcome{std::nullopt, std::current_exception()};
            }
            pending->fetch_sub(1);
            return outcome;
        });
        Outcome outcome = co_await future;
        if (outcome.error) std::rethrow_exception(outcome.error);
        co_return std::move(*outcome.value);
    }

private:
    QString m_label;
    std::atomic<int> m_pending{0};
    QThreadPool m_pool;
};

}  // namespace kelto
