#pragma once

// QCoro has no "first of several": a one-shot race that several sources
// settle and one coroutine awaits. The first settle() wins; co_await gives its
// index. Resumption is posted to the event loop so that a source firing from
// inside a signal handler never runs the awaiting coroutine re-entrantly.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kelto {

struct FirstOfState {
    std::optional<int> winner;
    std::coroutine_handle<> waiter;
};

class FirstOf {
public:
    FirstOf() : m_state(std::make_shared<State>()) {}

    void settle(int index) const { settleState(m_state, index); }
    // A call-back that settles with `index`; harmless once the race is over.
    std::function<void()> settler(int index) const {
        std::weak_ptr<State> weak = m_state;
        return [weak, index] {
            if (auto state = weak.lock()) settleState(state, index);
        };
    }
    bool isSettled() const { return m_state->winner.has_value(); }
    std::optional<int> winner() const { return m_state->winner; }

    class Awaiter {
    public:
        explicit Awaiter(std::shared_ptr<FirstOfState> state);
        ~Awaiter();
        bool await_ready() const noexcept;
        void await_suspend(std::coroutine_handle<> handle);
        int await_resume() const;

    private:
        std::shared_ptr<FirstOfState> m_state;
    };
    Awaiter operator co_await() const { return Awaiter(m_state); }

private:
    using State = FirstOfState;
    static void settleState(const std::shared_ptr<State>& state, int index);
    std::shared_ptr<State> m_state;
};

inline FirstOf::Awaiter::Awaiter(std::shared_ptr<FirstOfState> state) : m_state(std::move(state)) {}
inline FirstOf::Awaiter::~Awaiter() { m_state->waiter = {}; }
inline bool FirstOf::Awaiter::await_ready() const noexcept { return m_state->winner.has_value(); }
inline void FirstOf::Awaiter::await_suspend(std::coroutine_handle<> handle) { m_state->waiter = handle; }
inline int FirstOf::Awaiter::await_resume() const { return m_state->winner.value_or(-1); }

inline void FirstOf::settleState(const std::shared_ptr<State>& state, int index) {
    if (state->winner) return;
    state->winner = index;
    if (!state->waiter) return;
    std::weak_ptr<State> weak = state;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            auto locked = weak.lock();
            if (!locked || !locked->waiter) return;
            auto handle = locked->waiter;
            locked->waiter = {};
            handle.resume();
        },
        Qt::QueuedConnection);
}

// A signal that completes once; listeners added later run at once.
class OneShotSignal {
public:
    void complete() {
        if (m_completed) return;
        m_completed = true;
        auto listeners = std::move(m_listeners);
        m_listeners.clear();
        for (auto& listener : listeners) listener();
    }
    bool isCompleted() const { return m_completed; }
    void onComplete(std::function<void()> listener) {
        if (m_completed) {
            listener();
            return;
        }
        m_listeners.push_back(std::move(listener));
    }

private:
    bool m_completed = false;
    std::vector<std::function<void()>> m_listeners;
};

}  // namespace kelto
