/*
 * Relays between one guest view and the service controller. attach() opens the channel and sends
 * "start"; the guest then calls in with "ready", "failed" or "request", and matching service
 * events go out as "notify". Stopped and disposed are final states that shut off this traffic.
 * Coroutines here can outlive the object, so they work on copies or a QPointer and test it again
 * before using members after a wait.
 */
#include "app/jorv/jorv_guest_channel.h"

#include <exception>
#include <utility>

#include "app/jorv/jorv_failure.h"

namespace kelto {

namespace {

// Fire and forget: a guest or service that cannot take it changes nothing.
QCoro::Task<void> invokeQuietly(MethodChannel channel, QString method, Json arguments) {
    // Channel, method and arguments are by-value parameters, so they live in the coroutine frame
    // and the caller may return, or be destroyed, while the call is pending.
    try {
        auto invoking = channel.invokeMethod(method, arguments);
        co_await invoking;
    } catch (const std::exception&) {
        // Ignored.
    }
}

// An event that lacks the key passes, so events naming no session still reach the guest. A key
// that is present must be a string equal to `expected`; null or a number is rejected.
bool sameOrAbsent(const Json& event, const char* key, const QString& expected) {
    const auto it = event.find(key);
    if (it == event.end()) return true;
    return it->is_string() && jsonToQString(it->get_ref<const std::string&>()) == expected;
}

}  // namespace

JorvGuestChannel::JorvGuestChannel(QString instanceId, JorvServiceController* service, QString sessionId,
                                   Messenger* messenger, QObject* parent)
    : QObject(parent),
      m_instanceId(std::move(instanceId)),
      m_service(service),
      m_sessionId(std::move(sessionId)),
      m_messenger(messenger) {
    // A null service is accepted: no events are connected, and a "request" is then answered with
    // SESSION_UNAVAILABLE.
    if (service) m_events = connect(service, &JorvServiceController::events, this, &JorvGuestChannel::forward);
}

JorvGuestChannel::~JorvGuestChannel() { dispose(); }

// Also false before attach(). handle() asks twice, before and after its wait, because a stop or
// dispose can happen in between.
bool JorvGuestChannel::isCurrent(const QString& channel) const {
    return !m_disposed && !m_stopped && m_channel && m_channel->name() == channel;
}

void JorvGuestChannel::attach(const QString& viewId) {
    // The channel object is kept after a stop, so a second attach(), even with another viewId,
    // does nothing.
    if (m_disposed || m_stopped || m_channel) return;
    m_channel.emplace(QStringLiteral("kelto/kuv/") + viewId, m_messenger, ChannelSide::Interface);
    const QString name = m_channel->name();
    QPointer<JorvGuestChannel> self(this);
    m_channel->setMethodCallHandler([self, name](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!self) throw ChannelError(QStringLiteral("session_closed"), {});
        auto handling = self->handle(name, method, arguments);
        Json answer = co_await handling;
        co_return answer;
    });
    // Captures nothing: the lambda object is gone when attach() returns, while its coroutine may
    // still be suspended. What it needs is passed by value into the coroutine frame.
    auto start = [](QPointer<JorvGuestChannel> self, MethodChannel channel) -> QCoro::Task<void> {
        bool failed = false;
        try {
            auto starting = channel.invokeMethod(QStringLiteral("start"));
            co_await starting;
        } catch (const std::exception&) {
            failed = true;
        }
        // A guest that was stopped or disposed while "start" was pending keeps its first outcome.
        if (failed && self && self->isCurrent(channel.name())) self->stop(kStartFailedText);
    };
    auto starting = start(self, *m_channel);
    Q_UNUSED(starting);
}

QCoro::Task<Json> JorvGuestChannel::handle(QString channel, QString method, Json arguments) {
    // Unknown methods are refused first, so they get MethodNotImplemented even on a stopped
    // channel.
    const bool known =
        method == QLatin1String("ready") || method == QLatin1String("failed") || method == QLatin1String("request");
    if (!known) throw MethodNotImplemented(channel, method);
    if (!isCurrent(channel)) throw ChannelError(QStringLiteral("session_closed"), {});
    // Arguments that are not an object become {} and so fail below as session_mismatch.
    const Json args = arguments.is_object() ? arguments : Json::object();
    const auto session = args.find("sessionId");
    if (session == args.end() || !session->is_string() ||
        jsonToQString(session->get_ref<const std::string&>()) != m_sessionId)
        throw ChannelError(QStringLiteral("session_mismatch"), {});

    if (method == QLatin1String("ready")) {
        // A repeated "ready" is answered again but does not emit changed() again.
        if (!m_ready) {
            m_ready = true;
            emit changed();
        }
        co_return Json();
    }
    if (method == QLatin1String("failed")) {
        stop(kStoppedText);
        co_return Json();
    }

    // From here on failures travel as a normal reply, {"ok": false, "error": {...}}, not as a
    // channel error.
    QPointer<JorvGuestChannel> self(this);
    Json reply = Json::object();
    try {
        if (!m_service) throw JorvFailure::sessionUnavailable();
        Json params = Json::object();
        params["sessionId"] = m_sessionId.toStdString();
        params["request"] = args.value("request", Json());
        auto calling = m_service->call(QStringLiteral("guest.call"), std::move(params));
        Json value = co_await calling;
        // If the guest was stopped while the service worked, the value is dropped and the reply
        // carries SESSION_CHANGED.
        if (!self || !isCurrent(channel)) throw JorvFailure::sessionChanged();
        reply["ok"] = true;
        reply["value"] = std::move(value);
    } catch (const JorvFailure& failure) {
        reply = Json{{"ok", false},
                     {"error", {{"code", failure.code().toStdString()}, {"message", failure.message().toStdString()}}}};
    } catch (const std::exception&) {
        reply = Json{{"ok", false}, {"error", {{"code", "REQUEST_FAILED"}, {"message", "请求未完成"}}}};
    }
    co_return reply;
}

void JorvGuestChannel::stop(const QString& text) {
    if (m_stopped || m_disposed) return;
    // Set before changed() is emitted, so a slot that calls back in finds the stopped state and
    // the first text is kept.
    m_stopped = true;
    m_failure = text;
    emit changed();
    if (!m_service) return;
    auto closing = [](QPointer<JorvServiceController> service, QString sessionId) -> QCoro::Task<void> {
        if (!service) co_return;
        try {
            auto calling = service->call(QStringLiteral("session.close"), Json{{"sessionId", sessionId.toStdString()}});
            co_await calling;
        } catch (const std::exception&) {
            // The window centre closes the window; the service ends the session then.
        }
    };
    auto running = closing(m_service, m_sessionId);
    Q_UNUSED(running);
}

void JorvGuestChannel::forward(const Json& event) {
    // Events that arrive before attach() are dropped, not queued.
    if (m_disposed || m_stopped || !m_channel) return;
    if (!sameOrAbsent(event, "instanceId", m_instanceId) || !sameOrAbsent(event, "sessionId", m_sessionId)) return;
    auto notifying = invokeQuietly(*m_channel, QStringLiteral("notify"), event);
    Q_UNUSED(notifying);
}

void JorvGuestChannel::dispose() {
    if (m_disposed) return;
    m_disposed = true;
    disconnect(m_events);
    if (!m_channel) return;
    // Removed before "dispose" is sent, so calls the guest still makes while closing no longer
    // reach handle().
    m_channel->setMethodCallHandler(nullptr);
    auto disposing = invokeQuietly(*m_channel, QStringLiteral("dispose"), nullptr);
    Q_UNUSED(disposing);
}

}  // namespace kelto
