#pragma once
// One running task whose outcome several callers await: the first caller
// starts it, later callers join it and all get the same value or failure.
#include <QCoroTask>

#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include "engine/outcome.h"

namespace kelto {

template <typename T>
class SharedResult {
public:
    SharedResult() = default;

    static SharedResult start(QCoro::Task<T> task) {
        SharedResult result;
        result.m_state = std::make_shared<State>();
        drive(result.m_state, std::move(task));
        return result;
    }

    bool isValid() const { return bool(m_state); }
    bool isDone() const { return m_state && m_state->done; }
    bool operator==(const SharedResult& other) const { return m_state == other.m_state; }

    // Completes with the task's value, or rethrows its failure.
    QCoro::Task<T> wait() const {
        const auto state = m_state;
        if (!state->done) {
            Awaiter awaiter{state};
            co_await awaiter;
        }
        // A copy: QCoro moves from what co_return names, and others share this value.
        Outcome<T> outcome = *state->outcome;
        co_return outcome.take();
    }

private:
    struct State {
        bool done = false;
        std::optional<Outcome<T>> outcome;
        std::vector<std::coroutine_handle<>> waiters;
    };

    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> handle) { state->waiters.push_back(handle); }
        void await_resume() const noexcept {}
    };

    static QCoro::Task<void> drive(std::shared_ptr<State> state, QCoro::Task<T> task) {
        auto waiting = awaitOutcome(std::move(task));
        state->outcome.emplace(co_await waiting);
        state->done = true;
        auto waiters = std::move(state->waiters);
        state->waiters.clear();
        for (auto handle : waiters) handle.resume();
    }

    std::shared_ptr<State> m_state;
};

}  // namespace kelto
