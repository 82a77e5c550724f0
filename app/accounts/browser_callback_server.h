#pragma once
// The one-shot server a browser sign-in waits on: 127.0.0.1, a port the
// system chooses, the loopback server's limits. The first complete request
// decides; a malformed one is dropped by the server and the wait goes on.
// Once the answer to it was written (or its connection went) the server
// closes, dropping every other connection.
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "engine/failure.h"
#include "engine/http/http_request.h"
#include "engine/http/http_response.h"

namespace kelto {

class LoopbackHttpServer;

// The wait for the first request passed its time limit.
class CallbackTimeout : public Failure {
public:
    explicit CallbackTimeout(qint64 timeoutMs);
};

class BrowserCallbackServer : public QObject {
    Q_OBJECT
public:
    explicit BrowserCallbackServer(QObject* parent = nullptr);
    ~BrowserCallbackServer() override;

    bool listen();
    quint16 port() const;
    QString errorString() const;
    bool isListening() const;

    // The first complete request, also one that came before the wait began;
    // none when the server was closed first. Fails with CallbackTimeout after
    // `timeoutMs` on the current clock. One caller at a time.
    QCoro::Task<std::optional<HttpRequest>> firstRequest(qint64 timeoutMs);
    // Answers the first request, waits until the answer is out (or its
    // connection went), then closes the server.
    QCoro::Task<void> answer(HttpResponse response);
    // Stops listening and drops every connection; waits end.
    void close();

    struct State;

private:
    std::shared_ptr<State> m_state;
    LoopbackHttpServer* m_server;
};

}  // namespace kelto
