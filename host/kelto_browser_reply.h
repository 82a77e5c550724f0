#pragma once

// One answer that a browser call waits for and another event gives: the end
// of a load, the result a page posts back. The first settle wins; the waiter
// resumes on a later event-loop turn, never inside the call that settled it.

#include <QCoroTask>
#include <QTimer>

#include <coroutine>
#include <memory>
#include <optional>

#include "engine/json.h"
#include "engine/method_channel.h"

namespace kelto {

class KeltoBrowserReply {
public:
    KeltoBrowserReply() : m_state(std::make_shared<State>()) {}

    bool settled() const { return m_state->value || m_state->error; }
    void succeed(Json value) {
        if (settled()) return;
        m_state->value = std::move(value);
        resume();
    }
    void fail(ChannelError error) {
        if (settled()) return;
        m_state->error = std::move(error);
        resume();
    }

    QCoro::Task<Json> wait() const {
        const auto state = m_state;
        if (!state->value && !state->error) {
            Awaiter awaiter{state};
            co_await awaiter;
        }
        if (state->error) throw *state->error;
        Json value = *state->value;
        co_return value;
    }

private:
    struct State {
        std::optional<Json> value;
        std::optional<ChannelError> error;
        std::coroutine_handle<> waiter;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { state->waiter = handle; }
        void await_resume() const noexcept {}
    };
    void resume() {
        if (auto handle = std::exchange(m_state->waiter, {})) {
            QTimer::singleShot(0, [handle] { handle.resume(); });
        }
    }
    std::shared_ptr<State> m_state;
};

}  // namespace kelto
