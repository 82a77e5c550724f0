/*
 * Pairs the replies of one transport with the coroutines waiting in call, through a table keyed by
 * request id. call enters a completer, sends the request and waits; receive takes the completer
 * out and settles it, or hands a message with an event name to post. Transport errors, the end of
 * the stream, close and destruction all go through fail, which takes effect once and fails the
 * waiting calls. close then sends a shutdown request, closes the transport and queues eventsClosed
 * behind the events already posted.
 */
#include "app/jorv/jorv_client.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <utility>

#include "engine/clock.h"
#include "engine/json_read.h"

namespace kelto {

namespace {

// A missing or null code, or an error that is no object, becomes SERVICE_ERROR. A code or message
// of another JSON type is turned into text rather than rejected.
JorvFailure failureOfReply(const Json& reply) {
    const auto error = reply.find("error");
    if (error == reply.end() || !error->is_object()) return JorvFailure(QStringLiteral("SERVICE_ERROR"));
    const auto code = error->find("code");
    const auto message = error->find("message");
    const QString codeText =
        code == error->end() || code->is_null() ? QStringLiteral("SERVICE_ERROR") : jsonTextForm(*code);
    const QString messageText = message == error->end() || message->is_null() ? QString() : jsonTextForm(*message);
    return JorvFailure(codeText, messageText);
}

}  // namespace

JorvClient::JorvClient(std::unique_ptr<JorvTransport> transport, QObject* parent)
    : QObject(parent), m_transport(std::move(transport)) {
    // The transport's handlers can outlast the client, so they hold a guarded pointer that turns
    // null with it.
    QPointer<JorvClient> self(this);
    JorvTransportHandlers handlers;
    handlers.message = [self](Json message) {
        if (self && self->m_listening) self->receive(std::move(message));
    };
    handlers.error = [self](const JorvFailure&) {
        if (!self || !self->m_listening) return;
        // fail must come before close, which itself fails with serviceClosed: the first failure is
        // the one that waiters see.
        self->fail(JorvFailure::serviceFailed());
        auto closing = self->close();
        Q_UNUSED(closing);
    };
    handlers.end = [self] {
        if (!self || !self->m_listening) return;
        self->fail(JorvFailure::serviceClosed());
        auto closing = self->close();
        Q_UNUSED(closing);
    };
    m_transport->listen(std::move(handlers));
}

// NOLINTNEXTLINE(bugprone-exception-escape): failing the waiters throws only when memory runs out
JorvClient::~JorvClient() {
    // Cleared first, so that nothing the transport reports during destruction is handled.
    m_listening = false;
    fail(JorvFailure::serviceClosed());
}

QCoro::Task<Json> JorvClient::call(QString method, Json params, qint64 timeoutMs) {
    if (m_closed) throw JorvFailure::serviceClosed();
    if (m_pending.size() >= kMaxPending) throw JorvFailure::requestLimit();
    const QString id = QString::number(++m_nextId);
    // Copies share one state: the table, the timer and the writer each hold one, and a reply, the
    // time-out or a failed write can end the wait.
    JorvCompleter<Json> reply;
    m_pending.insert(id, reply);
    // Started before the write, so time spent sending counts too. When it fires, the service may
    // or may not have acted on the request.
    Timer timer =
        Clock::current().singleShot(timeoutMs, [reply]() mutable { reply.fail(JorvFailure::resultUnknown()); });

    Json request = Json::object();
    request["id"] = id.toStdString();
    request["method"] = method.toStdString();
    request["params"] = params.is_object() ? std::move(params) : Json::object();
    JorvCompleter<bool> written;
    // The lambda captures nothing; its arguments are kept in the coroutine's frame, which can
    // outlive this call.
    auto write = [](JorvTransport* transport, Json request, JorvCompleter<Json> reply,
                    JorvCompleter<bool> written) -> QCoro::Task<void> {
        try {
            auto sending = transport->send(std::move(request));
            co_await sending;
            written.complete(true);
        } catch (...) {
            written.fail(std::current_exception());
            // Without this, a request that could not be sent would wait for its time-out.
            reply.fail(std::current_exception());
        }
    };
    auto writing = write(m_transport.get(), std::move(request), reply, written);
    Q_UNUSED(writing);

    QPointer<JorvClient> self(this);
    std::exception_ptr error;
    Json value;
    try {
        auto waiting = reply.take();
        value = co_await waiting;
        // A reply can overtake the end of its own write, so success also requires the write to
        // have finished.
        auto flushing = written.wait();
        co_await flushing;
    } catch (...) {
        error = std::current_exception();
    }
    // The client may be gone after the wait. receive and fail take entries out themselves, so one
    // still here was settled by the time-out or a failed write. Removing it frees its place, and a
    // late reply then finds no match.
    if (self) {
        const auto it = self->m_pending.constFind(id);
        if (it != self->m_pending.cend() && it->isCompleted()) self->m_pending.erase(it);
    }
    if (error) std::rethrow_exception(error);
    co_return value;
}

void JorvClient::receive(Json message) {
    if (m_closed) return;
    const auto name = message.find("event");
    if (name != message.end() && name->is_string()) return post(std::move(message));
    const auto id = message.find("id");
    // Ids are sent as strings, so a numeric id matches nothing and the message is dropped.
    if (id == message.end() || !id->is_string()) return;
    const auto pending = m_pending.find(jsonToQString(id->get_ref<const std::string&>()));
    if (pending == m_pending.end()) return;
    JorvCompleter<Json> reply = pending.value();
    m_pending.erase(pending);
    const auto ok = message.find("ok");
    // Only the boolean true is success; 1 or "true" leads to the failure branch. A success without
    // a value yields null.
    if (ok != message.end() && ok->is_boolean() && ok->get<bool>()) {
        const auto value = message.find("value");
        reply.complete(value == message.end() ? Json() : std::move(*value));
    } else {
        reply.fail(failureOfReply(message));
    }
}

void JorvClient::fail(const JorvFailure& failure) {
    if (m_closed) return;
    // Set before the waiters are failed, so a caller that retries at once is refused. The table is
    // emptied first as well, so the loop does not walk a hash that resumed calls may change.
    m_closed = true;
    auto pending = std::move(m_pending);
    m_pending.clear();
    for (auto& reply : pending) reply.fail(failure);
    Json event = Json::object();
    event["event"] = "service.failed";
    event["code"] = failure.code().toStdString();
    post(std::move(event));
}

void JorvClient::post(Json event) {
    if (m_eventsClosed) return;
    // Queued, so receivers do not run in the middle of receive or fail. Qt drops the queued call
    // if the client is destroyed first, which keeps the captured pointer valid.
    QMetaObject::invokeMethod(
        this, [this, event = std::move(event)] { emit this->event(event); }, Qt::QueuedConnection);
}

// Closing is best effort.
QCoro::Task<void> JorvClient::close() {
    return awaitOnce(m_closing, [this] { return closeBody(); });
}

QCoro::Task<void> JorvClient::closeBody() {
    QPointer<JorvClient> self(this);
    fail(JorvFailure::serviceClosed());
    Json shutdown = Json::object();
    shutdown["id"] = "shutdown";
    shutdown["method"] = "service.shutdown";
    shutdown["params"] = Json::object();
    JorvCompleter<bool> sent;
    auto send = [](JorvTransport* transport, Json line, JorvCompleter<bool> sent) -> QCoro::Task<void> {
        try {
            auto sending = transport->send(std::move(line));
            co_await sending;
        } catch (...) {
            // A service that cannot take the line is closed below all the same.
        }
        // Completed after a failed send too, so closing does not sit out the full second. What is
        // awaited is the write, not an answer: the id "shutdown" has no table entry.
        sent.complete(true);
    };
    auto sending = send(m_transport.get(), std::move(shutdown), sent);
    Q_UNUSED(sending);
    auto settling = sent.settledWithin(Clock::current(), kShutdownReplyMs);
    co_await settling;
    if (!self) co_return;
    // Cleared before the transport closes, so the end caused by this close is not taken for a
    // failure.
    m_listening = false;
    auto closing = m_transport->close();
    co_await closing;
    if (!self) co_return;
    // Blocks further posts before the last signal is queued, so no event can follow it.
    m_eventsClosed = true;
    QMetaObject::invokeMethod(
        this, [this] { emit eventsClosed(); }, Qt::QueuedConnection);
}

}  // namespace kelto
