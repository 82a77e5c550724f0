#pragma once

// The one small HTTP/1.1 server of our own, for every loopback endpoint of
// Kelto. It listens on 127.0.0.1 only and takes one request per connection.
// http-parser does the parsing; the server bounds everything a client controls:
//
// - the header phase: at most `maxHeaderBytes` before the blank line and no
//   more than `headerIdleTimeoutMs` without a byte; either breach, and any
//   malformed input, closes the connection without a reply;
// - after the head, `headersReceived` may refuse the request before a byte of
//   the body is read; otherwise "100 Continue" goes out when the client asked
//   for it;
// - the body: at most `maxBodyBytes` (a declared Content-Length above it is
//   refused at once, a chunked body as soon as it passes it) and no more than
//   `bodyIdleTimeoutMs` without a byte; `bodyFailed` words the reply;
// - a reply sent before the request was read to its end is followed by a
//   half-close and a bounded drain of what the client still sends, so the
//   reply is not lost to a reset.
//
// Every wait runs on the configured clock (Clock::current() by default).

#include <QCoroTask>
#include <QHostAddress>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/http/http_request.h"
#include "engine/http/http_response.h"

class QTcpServer;

namespace kelto {

class HttpConnection;

struct LoopbackHttpServerConfig {
    quint16 port = 0;  // 0: chosen by the system
    qint64 maxHeaderBytes = qint64{16} * 1024;
    qint64 headerIdleTimeoutMs = 5000;
    qint64 maxBodyBytes = qint64{1024} * 1024;
    qint64 bodyIdleTimeoutMs = 5000;
    // After an early reply: how long and how much the server keeps reading
    // (and dropping) before it cuts the connection.
    qint64 drainTimeoutMs = 2000;
    qint64 maxDrainBytes = qint64{4} * 1024 * 1024;
    // Connections beyond this many are closed as soon as they are accepted.
    int maxConnections = 32;
    Clock* clock = nullptr;  // nullptr: Clock::current() at construction
};

enum class HttpBodyFailure {
    TooLarge,     // more than maxBodyBytes, declared or read
    IdleTimeout,  // no byte of the body for bodyIdleTimeoutMs
};

struct LoopbackHttpHooks {
    // Called once the head is complete, before any of the body is read. A
    // response refuses the request; nullopt lets the body be read.
    std::function<std::optional<HttpResponse>(const HttpRequest& head)> headersReceived;
    // Answers a complete request. A throw becomes an empty 500. Absent: 404.
    std::function<QCoro::Task<HttpResponse>(HttpRequest request)> handler;
    // Words the reply to a body that could not be read. Absent: an empty 413
    // for TooLarge and an empty 408 for IdleTimeout.
    std::function<HttpResponse(const HttpRequest& head, HttpBodyFailure failure)> bodyFailed;
    // Called once for every request that reached `handler`, with its head:
    // `written` is true once the handler's reply was handed to the system in
    // full, false when the connection went first (closed by either side).
    std::function<void(const HttpRequest& head, bool written)> replyFinished;
};

class LoopbackHttpServer : public QObject {
    Q_OBJECT
public:
    explicit LoopbackHttpServer(LoopbackHttpServerConfig config = {}, LoopbackHttpHooks hooks = {},
                                QObject* parent = nullptr);
    ~LoopbackHttpServer() override;

    // Binds 127.0.0.1 on the configured port; false with errorString() set
    // when that fails.
    bool listen();
    bool isListening() const;
    quint16 port() const;
    QHostAddress address() const;
    QString errorString() const;

    // Stops listening and drops every open connection without a reply.
    void close();

    // Connections accepted and not yet gone.
    int connectionCount() const;
    const LoopbackHttpServerConfig& config() const { return m_config; }
    Clock& clock() const { return *m_clock; }

signals:
    void connectionFinished();

private:
    void acceptPending();

    LoopbackHttpServerConfig m_config;
    Clock* m_clock;
    std::shared_ptr<const LoopbackHttpHooks> m_hooks;
    QTcpServer* m_server;
    QSet<HttpConnection*> m_connections;
};

}  // namespace kelto
