/*
 * Drives one client connection through its phases on socket and timer events. Bytes go from the
 * socket through m_pending into http-parser, whose callbacks fill m_request. The complete request
 * goes to the handler coroutine; its response is written, the sending side is shut and leftover
 * input is drained before the object deletes itself. m_phase decides what an event may do. The
 * parser callbacks only record state and stop the parser; process() acts on that once the parser
 * has returned.
 */
#include "engine/http/http_connection.h"

#include <QTcpSocket>

#include <http_parser.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>

namespace kelto {

namespace {
// Caps what the socket holds unread, so a client that keeps sending while the handler runs is held
// back by TCP instead of filling memory.
constexpr qint64 kReadBufferBytes = qint64{64} * 1024;
constexpr QByteArrayView kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

HttpConnection* connectionOf(http_parser* parser) { return static_cast<HttpConnection*>(parser->data); }
}  // namespace

HttpConnection::HttpConnection(QTcpSocket* socket, const LoopbackHttpServerConfig& config, Clock& clock,
                               std::shared_ptr<const LoopbackHttpHooks> hooks, QObject* parent)
    : QObject(parent),
      m_socket(socket),
      m_config(config),
      m_clock(clock),
      m_hooks(std::move(hooks)),
      m_parser(std::make_unique<http_parser>()) {
    http_parser_init(m_parser.get(), HTTP_REQUEST);
    // The callbacks are static functions called from C; this pointer is how they find their
    // connection.
    m_parser->data = this;
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    // Catches the client closing in any phase. The abort() calls below also arrive here, which is
    // why finish() must tolerate being entered again.
    connect(m_socket, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState) finish();
    });
}

void HttpConnection::start() {
    watch(m_config.headerIdleTimeoutMs, true);
    // Bytes may have arrived with the connection itself.
    if (m_socket->bytesAvailable() > 0) onReadyRead();
}

HttpConnection::~HttpConnection() = default;

const http_parser_settings& HttpConnection::settings() {
    // Built once and shared by the connections; the init call nulls the callbacks that are not set
    // here.
    static const http_parser_settings s = [] {
        http_parser_settings v;
        http_parser_settings_init(&v);
        v.on_url = &HttpConnection::onUrl;
        v.on_header_field = &HttpConnection::onHeaderField;
        v.on_header_value = &HttpConnection::onHeaderValue;
        v.on_headers_complete = &HttpConnection::onHeadersComplete;
        v.on_body = &HttpConnection::onBody;
        v.on_message_complete = &HttpConnection::onMessageComplete;
        return v;
    }();
    return s;
}

// ---- timers ---------------------------------------------------------------

// One timer watches the current phase: an idle bound (restarted by every byte)
// or a total bound. It fires at the earliest moment the bound can be over and
// re-arms itself for the rest when bytes came in meanwhile.
void HttpConnection::watch(qint64 timeoutMs, bool idle) {
    m_watchMs = timeoutMs;
    m_watchIdle = idle;
    m_lastActivityMicros = m_clock.monotonicMicros();
    scheduleCheck(timeoutMs);
}

void HttpConnection::scheduleCheck(qint64 ms) {
    m_timer = m_clock.singleShot(
        std::max<qint64>(ms, 0), [this] { onTimer(); }, this);
}

void HttpConnection::touch() {
    // Under a total bound the start time stays put, so incoming bytes cannot extend it.
    if (m_watchIdle) m_lastActivityMicros = m_clock.monotonicMicros();
}

void HttpConnection::onTimer() {
    // With an idle bound of 5000 ms and the last byte at 3000 ms, the check at 5000 ms finds 2000
    // ms elapsed and re-arms for the remaining 3000.
    const qint64 elapsedMs = (m_clock.monotonicMicros() - m_lastActivityMicros) / 1000;
    if (elapsedMs < m_watchMs) {
        scheduleCheck(std::max<qint64>(m_watchMs - elapsedMs, 1));
        return;
    }
    switch (m_phase) {
        case Phase::Headers: abortNow(); break;
        case Phase::Body: failBody(HttpBodyFailure::IdleTimeout); break;
        case Phase::Replying:
        case Phase::Draining: abortNow(); break;
        // No bound applies to the handler's own running time; startHandler() cancels the timer.
        case Phase::Handling:
        case Phase::Done: break;
    }
}

// ---- reading --------------------------------------------------------------

void HttpConnection::onReadyRead() {
    switch (m_phase) {
        case Phase::Headers:
        case Phase::Body: {
            const QByteArray chunk = m_socket->readAll();
            if (chunk.isEmpty()) return;
            touch();
            m_pending += chunk;
            process();
            break;
        }
        case Phase::Draining: drainInput(); break;
        case Phase::Handling:
        case Phase::Replying:
        case Phase::Done:
            // Left in the socket's bounded buffer; one request per connection.
            break;
    }
}

void HttpConnection::process() {
    // One chunk may hold the head and the body, so parsing goes on after the pause between them.
    while ((m_phase == Phase::Headers || m_phase == Phase::Body) && !m_pending.isEmpty()) {
        qsizetype offered = m_pending.size();
        if (m_phase == Phase::Headers) {
            // Offers no more than the head may still take: with a limit of 8192 and 8000 bytes
            // parsed, 192 bytes, however many have arrived.
            offered = std::min<qsizetype>(offered, qsizetype(m_config.maxHeaderBytes - m_headerBytes));
            if (offered <= 0) {
                abortNow();
                return;
            }
        }
        const size_t parsed = http_parser_execute(m_parser.get(), &settings(), m_pending.constData(), size_t(offered));
        const auto error = HTTP_PARSER_ERRNO(m_parser.get());
        if (m_phase == Phase::Headers) m_headerBytes += qint64(parsed);
        // What the parser did not consume stays at the front and is offered again in the next
        // round.
        m_pending.remove(0, qsizetype(parsed));

        // Must come before the error test: the callback that set the flag returned -1, so the
        // parser reports an error too, and the connection would be dropped without a reply.
        if (m_bodyTooLarge) {
            failBody(HttpBodyFailure::TooLarge);
            return;
        }
        if (error == HPE_PAUSED) {
            // Without lifting the pause the next http_parser_execute call would consume nothing.
            http_parser_pause(m_parser.get(), 0);
            if (m_messageComplete) {
                startHandler();
                return;
            }
            if (m_headersComplete && m_phase == Phase::Headers) {
                if (!afterHeaders()) return;
                continue;
            }
        } else if (error != HPE_OK || (m_phase == Phase::Headers && m_headerBytes >= m_config.maxHeaderBytes)) {
            // Malformed input or a head over the limit: no reply.
            abortNow();
            return;
        }
    }
}

// Judges the head alone. The hook may refuse it, then a declared length over the limit fails, and
// only after both is "100 Continue" sent, so a client holding its body back is not asked for one
// already refused. Returns false once a reply was started, and process() must then stop.
bool HttpConnection::afterHeaders() {
    m_phase = Phase::Body;
    m_request.method = http_method_str(http_method(m_parser->method));
    m_request.versionMajor = m_parser->http_major;
    m_request.versionMinor = m_parser->http_minor;

    if (m_hooks->headersReceived) {
        if (auto refusal = m_hooks->headersReceived(m_request)) {
            respond(*refusal);
            return false;
        }
    }
    // A chunked body declares no length; its size is checked piece by piece in onBody().
    if (m_request.contentLength && *m_request.contentLength > quint64(m_config.maxBodyBytes)) {
        failBody(HttpBodyFailure::TooLarge);
        return false;
    }
    const bool bodyFollows = m_request.chunked || (m_request.contentLength && *m_request.contentLength > 0);
    if (bodyFollows && m_request.expectsContinue()) {
        m_socket->write(kContinue.data(), kContinue.size());
        m_socket->flush();
    }
    watch(m_config.bodyIdleTimeoutMs, true);
    return true;
}

int HttpConnection::onUrl(http_parser* parser, const char* at, size_t length) {
    // A token that spans two reads arrives in pieces, so this and the header callbacks append
    // rather than assign.
    connectionOf(parser)->m_request.target.append(at, qsizetype(length));
    return 0;
}

int HttpConnection::onHeaderField(http_parser* parser, const char* at, size_t length) {
    auto* self = connectionOf(parser);
    if (self->m_headersComplete) {
        // A trailer of a chunked body: counted against the body limit, kept
        // nowhere.
        self->m_trailerBytes += qint64(length);
        if (qint64(self->m_request.body.size()) + self->m_trailerBytes > self->m_config.maxBodyBytes) {
            self->m_bodyTooLarge = true;
            return -1;
        }
        return 0;
    }
    auto& headers = self->m_request.headers;
    // A name piece after a value opens a new header; after another name piece it continues that
    // name. "Con" and "tent-Type" from two reads become one header.
    if (headers.isEmpty() || self->m_lastWasValue) headers.append(HttpHeader{});
    headers.last().name.append(at, qsizetype(length));
    self->m_lastWasValue = false;
    return 0;
}

int HttpConnection::onHeaderValue(http_parser* parser, const char* at, size_t length) {
    auto* self = connectionOf(parser);
    // After the head this is a trailer's value, counted in the same way as its name.
    if (self->m_headersComplete) return onHeaderField(parser, at, length);
    auto& headers = self->m_request.headers;
    if (headers.isEmpty()) headers.append(HttpHeader{});
    headers.last().value.append(at, qsizetype(length));
    self->m_lastWasValue = true;
    return 0;
}

int HttpConnection::onHeadersComplete(http_parser* parser) {
    auto* self = connectionOf(parser);
    self->m_headersComplete = true;
    self->m_request.chunked = (parser->flags & F_CHUNKED) != 0;
    // The parser's length counts as declared only with this flag. Otherwise contentLength stays
    // empty, which differs from a declared 0.
    if (!self->m_request.chunked && (parser->flags & F_CONTENTLENGTH) != 0) {
        self->m_request.contentLength = parser->content_length;
    }
    // This server never switches protocols: an Upgrade request is read as an
    // ordinary one.
    parser->upgrade = 0;
    // Stop here so the head is judged before any of the body is parsed.
    http_parser_pause(parser, 1);
    return 0;
}

int HttpConnection::onBody(http_parser* parser, const char* at, size_t length) {
    auto* self = connectionOf(parser);
    // Tested before appending, so the body cannot outgrow the limit. With a limit of 100 and 60
    // bytes held, a piece of 40 passes and one of 41 fails.
    if (qint64(self->m_request.body.size()) + qint64(length) > self->m_config.maxBodyBytes) {
        self->m_bodyTooLarge = true;
        return -1;
    }
    self->m_request.body.append(at, qsizetype(length));
    return 0;
}

int HttpConnection::onMessageComplete(http_parser* parser) {
    connectionOf(parser)->m_messageComplete = true;
    // Stops the parser at the end of the request, so bytes behind it are not read as a second one.
    http_parser_pause(parser, 1);
    return 0;
}

// ---- answering ------------------------------------------------------------

void HttpConnection::startHandler() {
    m_phase = Phase::Handling;
    m_timer.cancel();
    m_pending.clear();
    // Copied before m_request is moved away, because replyFinished needs the head later. The body
    // is dropped from the copy.
    m_handledHead = m_request;
    m_handledHead->body.clear();
    runHandler(QPointer<HttpConnection>(this), m_hooks, std::move(m_request));
}

// Static, with a guarded pointer, because the connection may be deleted while the handler is
// suspended. After the co_await only the frame's own copies are used, and `self` is tested first.
// No handler gives 404; a std::exception gives 500, with its text going only to the log.
QCoro::Task<void> HttpConnection::runHandler(QPointer<HttpConnection> self,
                                             std::shared_ptr<const LoopbackHttpHooks> hooks, HttpRequest request) {
    HttpResponse response = HttpResponse::empty(404);
    if (hooks->handler) {
        // `hooks`, and with it the handler, lives in this frame until its task
        // is done.
        try {
            QCoro::Task<HttpResponse> task = hooks->handler(std::move(request));
            response = co_await task;
        } catch (const std::exception& e) {
            qWarning("Kelto loopback server handler failed: %s", e.what());
            response = HttpResponse::empty(500);
        }
    }
    if (self) self->respond(response);
}

void HttpConnection::failBody(HttpBodyFailure failure) {
    if (m_hooks->bodyFailed) {
        respond(m_hooks->bodyFailed(m_request, failure));
    } else {
        respond(HttpResponse::empty(failure == HttpBodyFailure::TooLarge ? 413 : 408));
    }
}

void HttpConnection::respond(const HttpResponse& response) {
    // Only the first reply counts. A handler that finishes after the connection is done also ends
    // here.
    if (m_phase == Phase::Replying || m_phase == Phase::Draining || m_phase == Phase::Done) return;
    m_phase = Phase::Replying;
    m_pending.clear();
    if (m_socket->state() != QAbstractSocket::ConnectedState) {
        finish();
        return;
    }
    // Bounded like the drain that follows: a client that reads nothing cannot
    // hold the connection.
    watch(m_config.drainTimeoutMs, false);
    m_socket->write(response.serialize());
    m_socket->flush();
    if (m_socket->bytesToWrite() == 0) startDrain();
}

void HttpConnection::onBytesWritten() {
    // Also fires for "100 Continue" and for parts of a long reply, so both the phase and the empty
    // buffer are tested.
    if (m_phase == Phase::Replying && m_socket->bytesToWrite() == 0) startDrain();
}

// The reply is out. Half-close, then read and drop what the client still sends
// until it closes its side too: closing with unread bytes would make the
// kernel send a reset, and a client still sending could lose the reply to it.
void HttpConnection::startDrain() {
    // The total bound set in respond() keeps running: sending and draining share drainTimeoutMs.
    m_phase = Phase::Draining;
    tellReplyFinished(true);
    const auto fd = m_socket->socketDescriptor();
    // Shuts only the sending side, so the socket can still read and notice the client's close.
    if (fd >= 0) ::shutdown(int(fd), SHUT_WR);
    // Input may be waiting already, with no further readyRead to announce it.
    drainInput();
}

void HttpConnection::drainInput() {
    while (m_phase == Phase::Draining && m_socket->bytesAvailable() > 0) {
        m_drainedBytes += m_socket->skip(kReadBufferBytes);
        // The time bound alone would let a fast sender be read for its whole span, so the amount
        // is capped too.
        if (m_drainedBytes > m_config.maxDrainBytes) {
            abortNow();
            return;
        }
    }
    if (m_phase == Phase::Draining && m_socket->state() != QAbstractSocket::ConnectedState) finish();
}

void HttpConnection::tellReplyFinished(bool written) {
    // Empty when the request never reached startHandler(), so refusals and body failures are not
    // reported. Emptied before the hook runs, so after a full write the call from finish() reports
    // nothing more.
    if (!m_handledHead) return;
    const HttpRequest head = std::move(*m_handledHead);
    m_handledHead.reset();
    if (m_hooks->replyFinished) m_hooks->replyFinished(head, written);
}

void HttpConnection::abortNow() {
    if (m_phase == Phase::Done) return;
    m_socket->abort();
    // Normally abort() has already led to finish() through stateChanged; this covers a socket that
    // was unconnected before.
    finish();
}

void HttpConnection::finish() {
    if (m_phase == Phase::Done) return;
    // Set before abort(), which re-enters through stateChanged. Deletion is deferred because
    // callers further up the stack, such as process(), still touch the object.
    m_phase = Phase::Done;
    m_timer.cancel();
    if (m_socket->state() != QAbstractSocket::UnconnectedState) m_socket->abort();
    tellReplyFinished(false);
    emit finished(this);
    deleteLater();
}

}  // namespace kelto
