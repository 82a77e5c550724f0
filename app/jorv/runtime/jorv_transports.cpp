/*
 * Wraps a guest call in a numbered envelope tied to one session and carries it either through the
 * service controller or over a messenger channel. Each transport counts its own ids, starting at
 * 1. Incoming notifications leave through the shared event signal, and a refused call on the
 * messenger path surfaces as a thrown JorvFailure.
 */
#include <QPointer>

#include "app/jorv/jorv_failure.h"
#include "app/jorv/runtime/jorv_runner_transport.h"
#include "app/jorv/runtime/jorv_runtime_transport.h"
#include "app/jorv/runtime/jorv_session_transport.h"

namespace kelto {

JorvRuntimeTransport::~JorvRuntimeTransport() = default;

Json jorvGuestEnvelope(const QString& sessionId, qint64 id, const QString& method, Json input) {
    Json request = Json::object();
    request["id"] = id;
    request["method"] = method.toStdString();
    // Input that is not an object, such as null or a list, is replaced by an empty object, so the
    // envelope keeps its shape.
    request["input"] = input.is_object() ? std::move(input) : Json::object();
    Json envelope = Json::object();
    envelope["sessionId"] = sessionId.toStdString();
    envelope["request"] = std::move(request);
    return envelope;
}

JorvSessionTransport::JorvSessionTransport(JorvServiceController* controller, QString sessionId, QObject* parent)
    : JorvRuntimeTransport(parent), m_controller(controller), m_sessionId(std::move(sessionId)) {
    connect(controller, &JorvServiceController::events, this, [this](const Json& event) {
        const std::string name = event.value("event", "");
        const auto session = event.find("sessionId");
        const bool ours = session != event.end() && session->is_string() &&
                          jsonToQString(session->get_ref<const std::string&>()) == m_sessionId;
        // Events of other sessions stop here, but the two named ones pass whatever session they
        // carry, even none.
        if (ours || name == "account.changed" || name == "service.failed") emit this->event(event);
    });
}

QCoro::Task<Json> JorvSessionTransport::request(QString method, Json input) {
    // The QPointer turns null once the controller is destroyed, so a late call fails with an
    // exception.
    if (!m_controller) throw JorvFailure::sessionUnavailable();
    auto calling = m_controller->call(QStringLiteral("guest.call"),
                                      jorvGuestEnvelope(m_sessionId, ++m_nextId, method, std::move(input)));
    Json value = co_await calling;
    co_return value;
}

JorvRunnerTransport::JorvRunnerTransport(Messenger* messenger, QString sessionId, QObject* parent)
    : JorvRuntimeTransport(parent),
      m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface),
      m_sessionId(std::move(sessionId)) {
    // The handler holds a guarded pointer, so a notification arriving after destruction is
    // ignored.
    QPointer<JorvRunnerTransport> self(this);
    m_channel.setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (self && !self->m_closed && method == QLatin1String("notify") && arguments.is_object())
            emit self->event(arguments);
        co_return Json();
    });
}

JorvRunnerTransport::~JorvRunnerTransport() { close(); }

void JorvRunnerTransport::close() {
    // An explicit close followed by the destructor's own close clears the handler just once.
    if (m_closed) return;
    m_closed = true;
    m_channel.setMethodCallHandler(nullptr);
}

QCoro::Task<Json> JorvRunnerTransport::request(QString method, Json input) {
    const Json envelope = jorvGuestEnvelope(m_sessionId, ++m_nextId, method, std::move(input));
    auto invoking = m_channel.invokeMethod(QStringLiteral("request"), envelope);
    const Json reply = co_await invoking;
    // Success needs a boolean true in "ok"; a success without "value" yields null.
    if (reply.is_object() && reply.value("ok", Json()) == Json(true)) {
        Json value = reply.value("value", Json());
        co_return value;
    }
    QString code;
    if (reply.is_object()) {
        const auto error = reply.find("error");
        if (error != reply.end() && error->is_object()) {
            const auto found = error->find("code");
            if (found != error->end() && !found->is_null()) code = jsonTextForm(*found);
        }
    }
    // An absent, null or empty code falls back to the generic one.
    throw JorvFailure(code.isEmpty() ? QStringLiteral("REQUEST_FAILED") : code);
}

}  // namespace kelto
