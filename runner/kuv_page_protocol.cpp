/*
 * Checks what a page posts, forwards valid requests to the bridge and sees that the answers reach
 * the right promise. receive() sorts a post by handler name; request() files it in m_pending under
 * the page's id and calls the bridge. The bridge's reply and the timer both end in settle(), where
 * the first to arrive removes the entry and answers. closeAll() empties the same table, so
 * whatever comes later finds nothing to answer.
 */
#include "runner/kuv_page_protocol.h"

#include <QPointer>

#include <cmath>

namespace kelto {

namespace {

const QString kSessionClosed = QStringLiteral("session_closed");

// Bad JSON, a failed check, a full table and a repeated id share this one answer, so the page is
// not told which rule it broke.
Json invalidRequest() {
    return KuvPageProtocol::failure(QStringLiteral("invalid_request"), QStringLiteral("应用请求不符合宿主契约"));
}

// An empty body and malformed text both give nothing, which request() refuses and the appearance
// handler ignores.
std::optional<Json> parsed(const QByteArray& body) {
    if (body.isEmpty()) return std::nullopt;
    try {
        return parseJson(body);
    } catch (const JsonFormatError&) {
        return std::nullopt;
    }
}

bool validId(const Json& id) {
    // Unsigned values are compared as unsigned, so a huge one cannot wrap into the valid range.
    // The limit is 2^53 - 1, up to which a double holds each whole number exactly:
    // 9007199254740991 passes, 9007199254740992 does not.
    if (id.is_number_unsigned()) return id.get<std::uint64_t>() <= std::uint64_t(KuvPageProtocol::kMaxId);
    if (id.is_number_integer()) {
        const auto value = id.get<std::int64_t>();
        return value >= 0 && value <= KuvPageProtocol::kMaxId;
    }
    // Fractions never pass; a whole float (1e3 from a page) does.
    if (id.is_number_float()) {
        const double value = id.get<double>();
        return std::isfinite(value) && value >= 0 && value <= double(KuvPageProtocol::kMaxId) &&
               std::floor(value) == value;
    }
    return false;
}

// Call it only after validId() has passed. 5 and 5.0 become the same key, so they count as the
// same id in m_pending.
qint64 idOf(const Json& id) { return id.is_number_float() ? qint64(id.get<double>()) : id.get<qint64>(); }

}  // namespace

KuvPageProtocol::KuvPageProtocol(std::shared_ptr<JorvKuvBridge> bridge, QString sessionId, Hooks hooks, QObject* parent)
    : QObject(parent), m_bridge(std::move(bridge)), m_sessionId(std::move(sessionId)), m_hooks(std::move(hooks)) {}

KuvPageProtocol::~KuvPageProtocol() = default;

// Built on the first call and shared from then on. wellFormed() matches names exactly, case
// included, so a method not listed here never reaches the bridge.
const QSet<QString>& KuvPageProtocol::methods() {
    static const QSet<QString> names = {
        QStringLiteral("query"),
        QStringLiteral("query.page"),
        QStringLiteral("dispatch"),
        QStringLiteral("subscribe"),
        QStringLiteral("unsubscribe"),
        QStringLiteral("capability.request"),
        QStringLiteral("assets.read"),
        QStringLiteral("assets.list"),
        QStringLiteral("memory.recall"),
        QStringLiteral("memory.evidence"),
        QStringLiteral("jobs.list"),
        QStringLiteral("drafts.load"),
        QStringLiteral("drafts.save"),
        QStringLiteral("drafts.discard"),
        QStringLiteral("system.capabilities"),
        QStringLiteral("system.extensions"),
        QStringLiteral("system.ui"),
        QStringLiteral("foundation.runtime.inspect"),
        QStringLiteral("foundation.data.snapshot"),
        QStringLiteral("foundation.data.draft.load"),
        QStringLiteral("foundation.data.draft.save"),
        QStringLiteral("foundation.data.draft.discard"),
        QStringLiteral("foundation.files.list"),
        QStringLiteral("foundation.files.read"),
        QStringLiteral("foundation.permissions.inspect"),
        QStringLiteral("foundation.permissions.request"),
        QStringLiteral("foundation.jobs.list"),
        QStringLiteral("foundation.jobs.detail"),
        QStringLiteral("foundation.external.inspect"),
        QStringLiteral("foundation.notifications.list"),
        QStringLiteral("foundation.notifications.read"),
        QStringLiteral("foundation.collaboration.query"),
        QStringLiteral("foundation.collaboration.members"),
        QStringLiteral("foundation.collaboration.invite"),
        QStringLiteral("foundation.collaboration.accept"),
        QStringLiteral("foundation.collaboration.setRole"),
        QStringLiteral("foundation.collaboration.comments"),
        QStringLiteral("foundation.collaboration.comment"),
        QStringLiteral("foundation.collaboration.presence"),
        QStringLiteral("foundation.collaboration.changes"),
        QStringLiteral("foundation.collaboration.dispatch"),
        QStringLiteral("foundation.sharing.inspect"),
        QStringLiteral("foundation.lifecycle.inspect"),
        QStringLiteral("foundation.lifecycle.archives"),
        QStringLiteral("foundation.lifecycle.readArchive"),
        QStringLiteral("foundation.memory.inspect"),
        QStringLiteral("foundation.memory.evidence"),
        QStringLiteral("foundation.diagnostics.inspect"),
    };
    return names;
}

Json KuvPageProtocol::failure(const QString& code, const QString& message) {
    return Json{{"ok", false}, {"error", Json{{"code", code.toStdString()}, {"message", message.toStdString()}}}};
}

// Anything that is not exactly the closing event, malformed notifications included, is reported as
// a change.
QString KuvPageProtocol::eventName(const Json& notification) {
    if (notification.is_object()) {
        const auto it = notification.find("event");
        if (it != notification.end() && it->is_string() && *it == "session.closed")
            return QStringLiteral("jorv.closed");
    }
    return QStringLiteral("jorv.changed");
}

std::optional<std::pair<QColor, bool>> KuvPageProtocol::appearanceOf(const Json& body) {
    if (!body.is_object()) return std::nullopt;
    const auto it = body.find("rgb");
    if (it == body.end() || !it->is_array() || it->size() != 3) return std::nullopt;
    double rgb[3];
    for (int i = 0; i < 3; ++i) {
        const Json& value = (*it)[size_t(i)];
        if (!value.is_number()) return std::nullopt;
        rgb[i] = value.get<double>();
        if (!std::isfinite(rgb[i]) || rgb[i] < 0 || rgb[i] > 255) return std::nullopt;
    }
    // Dividing by 255 rather than rounding to whole bytes keeps fractional channel values.
    const QColor colour = QColor::fromRgbF(float(rgb[0] / 255), float(rgb[1] / 255), float(rgb[2] / 255), 1.0f);
    // Weighs the channels by how bright they look, on the 0 to 255 scale. Pure red gives about 54
    // and is dark; pure green gives about 182 and is light.
    const bool dark = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] < 128;
    return std::pair{colour, dark};
}

bool KuvPageProtocol::wellFormed(const Json& body) {
    if (!body.is_object()) return false;
    for (const auto& [key, value] : body.items()) {
        // An unknown key fails the whole body. "input" is optional and its content is not looked
        // at here.
        if (key != "id" && key != "method" && key != "input") return false;
    }
    const auto id = body.find("id");
    if (id == body.end() || !validId(*id)) return false;
    const auto method = body.find("method");
    if (method == body.end() || !method->is_string()) return false;
    if (!methods().contains(jsonToQString(method->get_ref<const std::string&>()))) return false;
    // Measures the body as dumpJson() writes it, not the text received, so extra whitespace from
    // the page does not count. It comes last because it has to serialise the whole body.
    return qsizetype(dumpJson(body).size()) <= kMaxRequestBytes;
}

void KuvPageProtocol::receive(const QString& handler, const QString& nonce, const QByteArray& body) {
    // The gate stands before all handlers, so a fault or colour from a page that is not admitted
    // has no effect. An unset `admits` hook refuses; the `answer` hook is called unchecked and
    // must be set.
    if (!m_hooks.admits || !m_hooks.admits()) {
        m_hooks.answer(nonce, failure(kSessionClosed, QStringLiteral("应用会话不可用")));
        return;
    }
    if (handler == QLatin1String("jorv")) {
        request(nonce, body);
    } else if (handler == QLatin1String("jorvFault")) {
        // Answered before the hook runs, because the hook ends the view and the promise would
        // otherwise be left waiting.
        m_hooks.answer(nonce, Json{{"ok", true}});
        if (m_hooks.fault) m_hooks.fault();
    } else if (handler == QLatin1String("jorvAppearance")) {
        // The page gets null whether or not the colour is usable; a bad one is dropped without an
        // error.
        m_hooks.answer(nonce, nullptr);
        const auto value = parsed(body);
        const auto appearance = value ? appearanceOf(*value) : std::nullopt;
        if (appearance && m_hooks.appearance) m_hooks.appearance(appearance->first, appearance->second);
    } else {
        // The page has no other handler; a forged name learns nothing.
        m_hooks.answer(nonce, failure(kSessionClosed, QStringLiteral("应用会话不可用")));
    }
}

void KuvPageProtocol::request(const QString& nonce, const QByteArray& text) {
    const auto body = parsed(text);
    // With 128 requests waiting the next one is refused, not queued.
    if (!body || !wellFormed(*body) || int(m_pending.size()) >= kMaxPending) {
        m_hooks.answer(nonce, invalidRequest());
        return;
    }
    const qint64 id = idOf((*body)["id"]);
    // An id is taken only while its request waits; once that is answered the page may use it
    // again.
    if (m_pending.contains(id)) {
        m_hooks.answer(nonce, invalidRequest());
        return;
    }
    // The token tells this request from a later one that reuses the id.
    const QUuid token = QUuid::createUuid();
    // The bridge may reply after this object is gone, so the callbacks hold a guarded pointer
    // instead of `this`.
    QPointer<KuvPageProtocol> self(this);
    // The entry is complete before the bridge is called, so even a reply given during that call
    // finds it in settle().
    Pending& entry = m_pending[id];
    entry.token = token;
    entry.nonce = nonce;
    entry.timeout = Clock::current().singleShot(
        kRequestTimeoutMs,
        [self, id, token] {
            if (self)
                self->settle(
                    id, token,
                    failure(QStringLiteral("request_timeout"), QStringLiteral("请求结果尚未确认，请重新查询")));
        },
        this);
    Json arguments = Json::object();
    // The host supplies the session id. The page's body sits whole under "request", so nothing in
    // it can replace that value.
    arguments["sessionId"] = m_sessionId.toStdString();
    arguments["request"] = *body;
    m_bridge->invokeMethod(QStringLiteral("request"), std::move(arguments), [self, id, token](JorvKuvReply reply) {
        if (!self) return;
        if (reply.isFailure()) {
            self->settle(id, token, failure(reply.failure().code, reply.failure().message));
            return;
        }
        if (reply.isValue() && reply.value().is_object()) {
            // A reply object needs a boolean "ok" to be passed on, and then goes to the page
            // unchanged, with "ok" false as well. Other values become "invalid_response".
            const auto ok = reply.value().find("ok");
            if (ok != reply.value().end() && ok->is_boolean()) {
                self->settle(id, token, reply.value());
                return;
            }
        }
        self->settle(id, token, failure(QStringLiteral("invalid_response"), QStringLiteral("系统服务返回无效结果")));
    });
}

void KuvPageProtocol::settle(qint64 id, const QUuid& token, const Json& answer) {
    const auto it = m_pending.find(id);
    // Ended already (timed out, closed) or the id went to a later request.
    if (it == m_pending.end() || it->second.token != token) return;
    // The nonce is copied out and the entry erased before the hook runs, so a hook that calls back
    // in finds the id free and cannot answer twice.
    const QString nonce = it->second.nonce;
    m_pending.erase(it);
    m_hooks.answer(nonce, answer);
}

void KuvPageProtocol::closeAll() {
    // Emptying the member first keeps the loop valid if a hook calls back into this object. A
    // second closeAll() finds nothing to do.
    auto pending = std::exchange(m_pending, {});
    for (auto& [id, entry] : pending) {
        m_hooks.answer(entry.nonce, failure(kSessionClosed, QStringLiteral("应用会话已关闭")));
    }
}

}  // namespace kelto
