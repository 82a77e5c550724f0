#pragma once

// One accepted connection of a LoopbackHttpServer: reads one request through
// http-parser within the server's bounds, answers it once and closes.
// Internal to engine/http.

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

#include "engine/clock.h"
#include "engine/http/loopback_http_server.h"

class QTcpSocket;
struct http_parser;
struct http_parser_settings;

namespace kelto {

class HttpConnection : public QObject {
    Q_OBJECT
public:
    HttpConnection(QTcpSocket* socket, const LoopbackHttpServerConfig& config, Clock& clock,
                   std::shared_ptr<const LoopbackHttpHooks> hooks, QObject* parent);
    ~HttpConnection() override;

    // Starts reading; call once the finished signal is connected.
    void start();
    // Drops the connection without a reply.
    void abortNow();

signals:
    // Emitted once, when the connection is gone; the object deletes itself
    // later.
    void finished(HttpConnection* connection);

private:
    enum class Phase { Headers, Body, Handling, Replying, Draining, Done };

    void onReadyRead();
    void onBytesWritten();
    void process();
    bool afterHeaders();
    void startHandler();
    void failBody(HttpBodyFailure failure);
    void respond(const HttpResponse& response);
    void startDrain();
    void drainInput();
    void finish();
    void tellReplyFinished(bool written);

    void watch(qint64 timeoutMs, bool idle);
    void scheduleCheck(qint64 ms);
    void onTimer();
    void touch();

    static QCoro::Task<void> runHandler(QPointer<HttpConnection> self, std::shared_ptr<const LoopbackHttpHooks> hooks,
                                        HttpRequest request);

    // http-parser call-backs.
    static int onUrl(http_parser* parser, const char* at, size_t length);
    static int onHeaderField(http_parser* parser, const char* at, size_t length);
    static int onHeaderValue(http_parser* parser, const char* at, size_t length);
    static int onHeadersComplete(http_parser* parser);
    static int onBody(http_parser* parser, const char* at, size_t length);
    static int onMessageComplete(http_parser* parser);
    static const http_parser_settings& settings();

    QTcpSocket* m_socket;
    const LoopbackHttpServerConfig m_config;
    Clock& m_clock;
    std::shared_ptr<const LoopbackHttpHooks> m_hooks;
    std::unique_ptr<http_parser> m_parser;

    Phase m_phase = Phase::Headers;
    QByteArray m_pending;  // received, not yet parsed
    qint64 m_headerBytes = 0;
    qint64 m_trailerBytes = 0;
    qint64 m_drainedBytes = 0;
    bool m_lastWasValue = false;
    bool m_headersComplete = false;
    bool m_messageComplete = false;
    bool m_bodyTooLarge = false;
    HttpRequest m_request;
    // The head of the request the handler got, until replyFinished was told.
    std::optional<HttpRequest> m_handledHead;

    Timer m_timer;
    qint64 m_watchMs = 0;
    bool m_watchIdle = true;
    qint64 m_lastActivityMicros = 0;
};

}  // namespace kelto
