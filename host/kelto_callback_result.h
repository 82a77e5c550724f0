#pragma once
// The answer of a call-back style operation awaited by a channel handler:
// the first value given to callback() wins; wait() resumes on a later
// event-loop turn, never inside the call that gave the value.

#include <QCoreApplication>
#include <QCoroTask>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>

namespace kelto {

template <typename T>
class CallbackResult {
public:
    CallbackResult() : m_state(std::make_shared<State>()) {}

    std::function<void(T)> callback() const {
        return [state = m_state](T value) {
            if (state->value) return;
            state->value.emplace(std::move(value));
            if (!state->waiter) return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [state] {
                    if (auto handle = std::exchange(state->waiter, nullptr)) handle.resume();
                },
                Qt::QueuedConnection);
        };
    }

    bool isDone() const { return m_state->value.has_value(); }

    // One waiter.
    QCoro::Task<T> wait() const {
        const auto state = m_state;
        if (!state->value) {
            Awaiter awaiter{state};
            co_await awaiter;
        }
        T value = std::move(*state->value);
        co_return value;
    }

private:
    struct State {
        std::optional<T> value;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->value.has_value(); }
        void await_suspend(std::coroutine_handle<> handle) { state->waiter = handle; }
        void await_resume() const noexcept {}
    };
    std::shared_ptr<State> m_state;
};

}  // namespace kelto
