#pragma once

// A value that is completed once, from outside, and awaited by any number of
// coroutines: pending replies, the key wait, process exits. The first
// complete() or fail() wins. Waiters resume on a later event-loop turn, never
// inside the call that completed it.

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "engine/outcome.h"

namespace kelto {

template <typename T>
class JorvCompleter {
public:
    JorvCompleter() : m_state(std::make_shared<State>()) {}

    bool isCompleted() const { return m_state->done; }
    bool complete(T value) {
        if (m_state->done) return false;
        m_state->value.emplace(std::move(value));
        finish(m_state);
        return true;
    }
    bool fail(const std::exception_ptr& error) {
        if (m_state->done) return false;
        m_state->error = error;
        finish(m_state);
        return true;
    }
    template <typename E>
    bool fail(const E& error) {
        return fail(std::make_exception_ptr(error));
    }

    // The value, or the failure rethrown.
    QCoro::Task<T> wait() const {
        const auto state = m_state;
        if (!state->done) {
            Awaiter awaiter{state};
            co_await awaiter;
        }
        if (state->error) std::rethrow_exception(state->error);
        T value = *state->value;
        co_return value;
    }

    // For the one waiter that owns the value: moves it out instead of copying.
    QCoro::Task<T> take() const {
        const auto state = m_state;
        if (!state->done) {
            Awaiter awaiter{state};
            co_await awaiter;
        }
        if (state->error) std::rethrow_exception(state->error);
        T value = std::move(*state->value);
        co_return value;
    }

    // True when completed (either way) within `ms` on `clock`.
    QCoro::Task<bool> settledWithin(Clock& clock, qint64 ms) const {
        const auto state = m_state;
        if (state->done) co_return true;
        JorvCompleter<bool> race;
        Timer timer = clock.singleShot(ms, [race]() mutable { race.complete(false); });
        state->listeners.push_back([race]() mutable { race.complete(true); });
        auto waiting = race.wait();
        const bool settled = co_await waiting;
        co_return settled;
    }

private:
    struct State {
        bool done = false;
        std::optional<T> value;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
        std::vector<std::function<void()>> listeners;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };
    static void finish(const std::shared_ptr<State>& state) {
        state->done = true;
        auto listeners = std::move(state->listeners);
        state->listeners.clear();
        for (auto& listener : listeners) listener();
        if (state->waiters.empty()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [state] {
                auto waiters = std::move(state->waiters);
                state->waiters.clear();
                for (auto handle : waiters) handle.resume();
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<State> m_state;
};

// Runs `body()` the first time `slot` is empty (a close, say); what it ends
// with is dropped. Every caller, the first too, waits for that one run to end.
template <typename Body>
QCoro::Task<void> awaitOnce(std::optional<JorvCompleter<bool>>& slot, Body body) {
    if (!slot) {
        slot.emplace();
        auto run = [](Body body, JorvCompleter<bool> done) -> QCoro::Task<void> {
            auto running = awaitOutcomeOf(std::move(body));
            co_await running;
            done.complete(true);
        };
        auto running = run(std::move(body), *slot);
        Q_UNUSED(running);
    }
    auto done = *slot;
    auto waiting = done.wait();
    co_await waiting;
}

}  // namespace kelto
