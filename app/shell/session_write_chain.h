#pragma once

// An ordered chain of writes (the account's session store has one, the
// preferences file another): each write starts after the previous one
// ended, a failure is written as a diagnostic ("Kelto session save failed:
// …") and the chain goes on. Writes
// still queued when the owner goes keep running to their end.

#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include <QCoroTask>

namespace kelto {

namespace detail {
// Shared by the chain and its running drain.
struct SessionWriteChainState {
    std::deque<std::function<QCoro::Task<void>()>> pending;
    bool running = false;
    quint64 enqueued = 0;
    quint64 ended = 0;
    quint64 writes = 0;
    QString failureLabel;
};
}  // namespace detail

class SessionWriteChain {
public:
    using Write = std::function<QCoro::Task<void>()>;

    // A failure is written as "Kelto <failureLabel> failed: …".
    explicit SessionWriteChain(QString failureLabel = QStringLiteral("session save"));
    SessionWriteChain(const SessionWriteChain&) = delete;
    SessionWriteChain& operator=(const SessionWriteChain&) = delete;
    ~SessionWriteChain();

    void enqueue(Write write);
    // Completes when every write enqueued before the call has ended.
    QCoro::Task<void> idle() const;
    bool isIdle() const;
    // Writes asked for since the chain was made.
    quint64 enqueuedWrites() const { return m_state->writes; }

private:
    std::shared_ptr<detail::SessionWriteChainState> m_state;
};

}  // namespace kelto
