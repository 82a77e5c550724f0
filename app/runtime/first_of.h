#pragma once

// QCoro has no "first of several": a one-shot race that several sources
// settle and one coroutine awaits. The first settle() wins; co_await gives its
// index. Resumption is posted to the event loop so that a source firing from
// inside a signal handler never runs the awaiting coroutine re-entrantly.

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <functional>
#include <iterator>
#include <list>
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

// A signal that completes once; listeners added later run at once. A
// listener stays only as long as the `Listening` it returned: a wait that
// ends drops its listener, so many short waits on one long-lived signal
// keep nothing behind.
class OneShotSignal {
    struct Entry {
        std::function<void()> listener;
    };
    struct Shared {
        bool completed = false;
        std::list<Entry> entries;
    };

public:
    class Listening {
    public:
        Listening() = default;
        Listening(Listening&& other) noexcept { *this = std::move(other); }
        Listening& operator=(Listening&& other) noexcept {
            if (this != &other) {
                remove();
                m_shared = std::move(other.m_shared);
                m_entry = other.m_entry;
                other.m_shared.reset();
            }
            return *this;
        }
        Listening(const Listening&) = delete;
        Listening& operator=(const Listening&) = delete;
        ~Listening() { remove(); }
        void remove() {
            auto shared = m_shared.lock();
            m_shared.reset();
            if (!shared || shared->completed) return;
            shared->entries.erase(m_entry);
        }

    private:
        friend class OneShotSignal;
        Listening(const std::shared_ptr<Shared>& shared, std::list<Entry>::iterator entry)
            : m_shared(shared), m_entry(entry) {}
        std::weak_ptr<Shared> m_shared;
        std::list<Entry>::iterator m_entry;
    };

    void complete() {
        if (m_shared->completed) return;
        m_shared->completed = true;
        auto entries = std::move(m_shared->entries);
        m_shared->entries.clear();
        for (auto& entry : entries) entry.listener();
    }
    bool isCompleted() const { return m_shared->completed; }
    [[nodiscard]] Listening onComplete(std::function<void()> listener) {
        if (m_shared->completed) {
            listener();
            return {};
        }
        m_shared->entries.push_back({std::move(listener)});
        return Listening(m_shared, std::prev(m_shared->entries.end()));
    }
    // Listeners waiting now.
    std::size_t listenerCount() const { return m_shared->entries.size(); }

private:
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

}  // namespace kelto
