#pragma once
// One long-lived worker thread that runs its tasks one at a time, in the
// order they were queued. Awaiting a task resumes on the awaiting thread, so
// replies reach the interface thread.

#include <QAbstractEventDispatcher>
#include <QMetaObject>
#include <QPointer>
#include <QRunnable>
#include <QThreadPool>

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "engine/outcome.h"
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

    // A task hands its outcome back through one call posted to the awaiting
    // thread's event dispatcher rather than a future and its watcher: queues
    // that take thousands of tasks in a burst keep that thread free.
    template <typename Fn>
    auto run(Fn fn) -> QCoro::Task<std::invoke_result_t<Fn>> {
        using R = std::invoke_result_t<Fn>;
        auto job = counted(std::move(fn));
        QPointer<QAbstractEventDispatcher> home = QAbstractEventDispatcher::instance();
        std::shared_ptr<Hop<R>> hop;
        if (home) {
            hop = std::make_shared<Hop<R>>();
            m_pool.start(new Job<decltype(job), R>(std::move(job), hop, std::move(home)));
            Awaiter<R> awaiter{hop};
            co_await awaiter;
        } else {
            // No event loop here to resume on: the pool's future does it.
            auto work = runOnWorker(std::move(job), &m_pool);
            auto waiting = awaitOutcome(std::move(work));
            Outcome<R> outcome = co_await waiting;
            hop = std::make_shared<Hop<R>>();
            hop->outcome.emplace(std::move(outcome));
        }
        Outcome<R> outcome = std::move(*hop->outcome);
        if constexpr (std::is_void_v<R>) {
            outcome.take();
        } else {
            R value = outcome.take();
            co_return value;
        }
    }

private:
    template <typename R>
    struct Hop {
        std::optional<Outcome<R>> outcome;
        std::coroutine_handle<> waiter;
    };

    template <typename R>
    struct Awaiter {
        std::shared_ptr<Hop<R>> hop;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { hop->waiter = handle; }
        void await_resume() const noexcept {}
        // A coroutine destroyed while it waits is not resumed.
        ~Awaiter() { hop->waiter = nullptr; }
    };

    template <typename Fn, typename R>
    class Job final : public QRunnable {
    public:
        Job(Fn fn, std::shared_ptr<Hop<R>> hop, QPointer<QAbstractEventDispatcher> home)
            : m_fn(std::move(fn)), m_hop(std::move(hop)), m_home(std::move(home)) {}
        void run() override {
            m_hop->outcome.emplace(captureOutcome(m_fn));
            QMetaObject::invokeMethod(
                m_home.data(),
                [hop = m_hop] {
                    if (auto waiter = std::exchange(hop->waiter, nullptr)) waiter.resume();
                },
                Qt::QueuedConnection);
        }

    private:
        Fn m_fn;
        std::shared_ptr<Hop<R>> m_hop;
        QPointer<QAbstractEventDispatcher> m_home;
    };

    // `fn`, counted in `pending` from now until it ends however it ends.
    template <typename Fn>
    auto counted(Fn fn) {
        m_pending.fetch_add(1);
        return [fn = std::move(fn), pending = &m_pending]() mutable {
            struct Done {
                std::atomic<int>* pending;
                ~Done() { pending->fetch_sub(1); }
            } done{pending};
            return fn();
        };
    }

    QString m_label;
    std::atomic<int> m_pending{0};
    QThreadPool m_pool;
};

}  // namespace kelto
