#pragma once

// Requests, replies and events over one Jorv transport: ids "1", "2", … per
// client, at most 128 pending calls, a time-out per call, and one way of
// failing and closing.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

#include "app/jorv/jorv_completer.h"
#include "app/jorv/jorv_failure.h"
#include "app/jorv/jorv_transport.h"
#include "engine/json.h"

namespace kelto {

class JorvClient final : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxPending = 128;
    static constexpr qint64 kDefaultTimeoutMs = 30'000;
    static constexpr qint64 kShutdownReplyMs = 1'000;

    explicit JorvClient(std::unique_ptr<JorvTransport> transport, QObject* parent = nullptr);
    ~JorvClient() override;  // NOLINT(bugprone-exception-escape): see the definition

    // The reply's value; a JorvFailure otherwise.
    QCoro::Task<Json> call(QString method, Json params = Json::object(), qint64 timeoutMs = kDefaultTimeoutMs);
    // One sequence however often called: fail pending calls with
    // "SERVICE_CLOSED", ask the service to shut down (1 s), close the transport.
    QCoro::Task<void> close();

    bool isClosed() const { return m_closed; }
    int pendingCount() const { return int(m_pending.size()); }

signals:
    // Each event line (and "service.failed"), on a later event-loop turn, in order.
    // The name hides QObject's event handler, which nobody calls on a client.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverloaded-virtual"
#endif
    void event(const Json& event);
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
    // No events after this one.
    void eventsClosed();

private:
    void receive(Json message);
    void fail(const JorvFailure& failure);
    void post(Json event);
    QCoro::Task<void> closeBody();

    std::unique_ptr<JorvTransport> m_transport;
    QHash<QString, JorvCompleter<Json>> m_pending;
    int m_nextId = 0;
    bool m_closed = false;
    bool m_listening = true;
    bool m_eventsClosed = false;
    std::optional<JorvCompleter<bool>> m_closing;
};

}  // namespace kelto
