/*
 * Runs queued coroutines strictly one at a time. An enqueued write joins a shared deque, and a
 * single detached drain takes entries from its front until none is left, so the next write starts
 * a drain only when none is running. Waiting for idle uses the same queue: a marker entry
 * completes a future once everything ahead of it has ended.
 */
#include "app/shell/session_write_chain.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>

#include <exception>

#include "app/ui/safe_asr_error_message.h"
#include "engine/detach.h"
#include "engine/diagnostics.h"

namespace kelto {

namespace {

// Holds the state itself, so queued writes outlive the chain's owner.
QCoro::Task<void> drain(std::shared_ptr<detail::SessionWriteChainState> state) {
    state->running = true;
    while (!state->pending.empty()) {
        // Moved out and popped before it runs, so a write may enqueue others meanwhile. The local
        // keeps the lambda's captures alive until its coroutine ends.
        SessionWriteChain::Write write = std::move(state->pending.front());
        state->pending.pop_front();
        try {
            QCoro::Task<void> running = write();
            co_await running;
        } catch (const std::exception& error) {
            diagnostic(state->failureLabel + QStringLiteral(" failed: ") + redactErrorSecrets(errorTextForm(error)));
        }
        // Failed writes count as ended too; otherwise isIdle() would stay false after the first
        // failure.
        ++state->ended;
    }
    state->running = false;
}

}  // namespace

SessionWriteChain::SessionWriteChain(QString failureLabel)
    : m_state(std::make_shared<detail::SessionWriteChainState>()) {
    m_state->failureLabel = std::move(failureLabel);
}

SessionWriteChain::~SessionWriteChain() = default;

void SessionWriteChain::enqueue(Write write) {
    m_state->pending.push_back(std::move(write));
    ++m_state->enqueued;
    ++m_state->writes;
    if (!m_state->running) detach(drain(m_state), QStringLiteral("session write chain"));
}

QCoro::Task<void> SessionWriteChain::idle() const {
    if (isIdle()) co_return;
    // A last link completes a future: its waiter resumes from the event
    // loop, never inside the chain's own run.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    // The marker raises enqueued but not writes: two saves and one idle() give enqueued 3, writes
    // 2.
    m_state->pending.push_back([promise]() -> QCoro::Task<void> {
        promise->finish();
        co_return;
    });
    ++m_state->enqueued;
    if (!m_state->running) detach(drain(m_state), QStringLiteral("session write chain"));
    co_await done;
}

bool SessionWriteChain::isIdle() const { return m_state->ended == m_state->enqueued; }

}  // namespace kelto
