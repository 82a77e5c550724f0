/*
 * Offers desktop notifications and text sharing over a method channel, for the one scope that
 * "bind" has set. The other calls must name that scope, and a generation number raised by each
 * accepted bind lets work that waited on D-Bus notice that the session changed meanwhile.
 * Notifications are kept in m_shown by server id, where the server's signals look them up. A click
 * that comes while no scope is bound waits in m_pendingTap for a bind to its scope. At most one
 * share is open; a bind or the destructor cancels it.
 */
#include "host/kelto_jorv_native_services.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>
#include <QWidget>

#include <set>

#include "engine/detach.h"
#include "engine/process_launcher.h"
#include "host/kelto_callback_result.h"

namespace kelto {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// All refusals carry the same text; the interface tells them apart by the code.
ChannelError rejected(const char* code) {
    return ChannelError(QString::fromLatin1(code), QStringLiteral("系统操作未完成"));
}

// With distinct keys, equal counts and the presence of each key together rule out extra ones.
bool hasExactly(const Json& arguments, std::initializer_list<const char*> keys) {
    if (arguments.size() != keys.size()) return false;
    for (const char* key : keys) {
        if (!arguments.contains(key)) return false;
    }
    return true;
}

Json status(const char* value) {
    Json answer = Json::object();
    answer["status"] = value;
    return answer;
}

// The reply of one D-Bus call, awaited on the event loop.
QCoro::Task<QDBusMessage> awaitCall(const QDBusPendingCall& pending) {
    CallbackResult<QDBusMessage> result;
    // The watcher has no parent and deletes itself after delivering the reply. A D-Bus error also
    // arrives here as a message and not as an exception, so callers test the reply's type.
    auto* watcher = new QDBusPendingCallWatcher(pending);
    auto done = result.callback();
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [done](QDBusPendingCallWatcher* w) {
        done(w->reply());
        w->deleteLater();
    });
    auto waiting = result.wait();
    QDBusMessage reply = co_await waiting;
    co_return reply;
}

QDBusMessage notificationCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

KeltoJorvNativeServices::KeltoJorvNativeServices(Messenger* messenger, QWidget* view, Options options, QObject* parent)
    : QObject(parent),
      m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Host),
      m_view(view),
      m_options(std::move(options)) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The signals are subscribed to once, for the object's whole life; the handlers pick out this
    // object's notifications by their id.
    bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this, SLOT(actionInvoked(uint, QString)));
    bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                SLOT(notificationClosed(uint, uint)));
    QPointer<KeltoJorvNativeServices> self(this);
    m_channel.setMethodCallHandler([self](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        if (!self) {
            // Gone: the call gets no answer of ours.
            throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
        }
        auto handling = self->handle(method, arguments);
        Json answer = co_await handling;
        co_return answer;
    });
}

KeltoJorvNativeServices::~KeltoJorvNativeServices() {
    // Lets a pending "sharing.present" end with "cancelled" instead of waiting for an answer that
    // can no longer come.
    if (m_share) m_share->finish(QStringLiteral("cancelled"));
    m_channel.setMethodCallHandler(nullptr);
}

std::size_t KeltoJorvNativeServices::shownNotifications() const {
    std::size_t count = 0;
    // An entry being closed stays in the map until the server confirms, but no longer counts as
    // shown.
    for (const auto& entry : m_shown) count += entry.second.closing ? 0 : 1;
    return count;
}

// The scope alone is not enough: after binding A, then B, then A again, the scope matches but the
// generation is two higher, so work begun under the first A is still recognized as stale.
bool KeltoJorvNativeServices::current(const QString& scope, qint64 generation) const {
    return m_scope && *m_scope == scope && m_bindingGeneration == generation;
}

QCoro::Task<Json> KeltoJorvNativeServices::handle(QString method, Json arguments) {
    if (!arguments.is_object()) throw rejected("INVALID_INPUT");
    if (method == QLatin1String("bind")) {
        // Read before bind, which finishes the share and can thereby clear m_share.
        const bool sharing = m_share != nullptr;
        Json answer = bind(arguments);
        if (sharing) {
            // The cancelled share answers first: its waiter resumes on the
            // next turn, and this answer after it.
            CallbackResult<bool> turn;
            QMetaObject::invokeMethod(
                this, [done = turn.callback()] { done(true); }, Qt::QueuedConnection);
            auto waiting = turn.wait();
            co_await waiting;
        }
        co_return answer;
    }
    // Everything but "bind" needs the bound scope. This comes before the method is looked at, so
    // an unknown method with a wrong scope gets SESSION_CHANGED, not METHOD_DENIED.
    const auto scopeIt = arguments.find("scope");
    if (scopeIt == arguments.end() || !scopeIt->is_string() || scopeIt->get<std::string>().empty() || !m_scope ||
        jsonToQString(scopeIt->get<std::string>()) != *m_scope) {
        throw rejected("SESSION_CHANGED");
    }
    // A copy, because another call may rebind m_scope while this one is suspended.
    const QString scope = *m_scope;
    if (method == QLatin1String("notifications.inspect") || method == QLatin1String("notifications.request")) {
        // The scope is the one argument allowed.
        if (arguments.size() != 1) throw rejected("INVALID_INPUT");
        auto inspecting = inspect(scope, method == QLatin1String("notifications.request"));
        Json answer = co_await inspecting;
        co_return answer;
    }
    if (method == QLatin1String("notifications.settings")) {
        if (arguments.size() != 1) throw rejected("INVALID_INPUT");
        Json answer = Json::object();
        // Started detached: the answer does not wait for the settings window to be closed.
        answer["opened"] = ProcessLauncher::current().startDetached(QStringLiteral("gnome-control-center"),
                                                                    {QStringLiteral("notifications")});
        co_return answer;
    }
    if (method == QLatin1String("notifications.schedule")) {
        auto scheduling = schedule(std::move(arguments));
        Json answer = co_await scheduling;
        co_return answer;
    }
    if (method == QLatin1String("sharing.present")) {
        auto presenting = present(std::move(arguments));
        Json answer = co_await presenting;
        co_return answer;
    }
    throw rejected("METHOD_DENIED");
}

Json KeltoJorvNativeServices::bind(const Json& arguments) {
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[a-f0-9]{64}")));
    const auto scopeIt = arguments.find("scope");
    if (arguments.size() != 1 || scopeIt == arguments.end() || !scopeIt->is_string()) throw rejected("INVALID_SCOPE");
    const QString given = jsonToQString(scopeIt->get<std::string>());
    // An empty scope is valid and unbinds; any other must be 64 lower-case hexadecimal digits.
    if (!given.isEmpty() && !pattern.match(given).hasMatch()) throw rejected("INVALID_SCOPE");

    // Raised only after validation, so a refused bind leaves the session as it was. Binding the
    // same scope again raises it too, which invalidates work still waiting.
    ++m_bindingGeneration;
    if (m_share) m_share->finish(QStringLiteral("cancelled"));
    std::optional<QString> next;
    if (!given.isEmpty()) next = given;
    const bool changed = next != m_scope;
    m_scope = next;
    // Binding the same scope again keeps its notifications on screen.
    if (changed) cleanUp();
    // A tap for another scope stays pending, so a later bind to that scope can still deliver it.
    if (m_pendingTap && next && jsonToQString((*m_pendingTap)["scope"].get<std::string>()) == *next) {
        Json tap = std::move(*m_pendingTap);
        m_pendingTap.reset();
        // After the answer of this "bind": the interface hears the open next.
        QPointer<KeltoJorvNativeServices> self(this);
        QMetaObject::invokeMethod(
            this,
            [self, tap] {
                if (self) self->opened(tap);
            },
            Qt::QueuedConnection);
    }
    Json answer = Json::object();
    answer["available"] = true;
    return answer;
}

void KeltoJorvNativeServices::cleanUp() {
    // Every notification we show is a Jorv one of some scope; the ones of
    // another scope than the bound one go. Each is kept until the server
    // reports it closed, so an open the user made meanwhile still counts.
    for (auto& [id, shown] : m_shown) {
        // With no scope bound, every notification goes. Those already closing are skipped so that
        // the server is asked only once; entries are marked and not erased, which keeps this
        // loop's iterator valid.
        if (shown.closing || (m_scope && shown.scope == *m_scope)) continue;
        shown.closing = true;
        closeOnServer(id);
    }
}

void KeltoJorvNativeServices::closeOnServer(uint id) {
    QDBusMessage call = notificationCall(QStringLiteral("CloseNotification"));
    call << id;
    // The reply is not awaited: the entry is dropped when notificationClosed hears of it.
    QDBusConnection::sessionBus().asyncCall(call);
}

QCoro::Task<bool> KeltoJorvNativeServices::serverAvailable() {
    // Asks the bus whether the name has an owner, which does not start a notification server. An
    // error reply counts as not available.
    QDBusMessage call =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    call << kService;
    auto replying = awaitCall(QDBusConnection::sessionBus().asyncCall(call));
    const QDBusMessage reply = co_await replying;
    co_return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
        reply.arguments().first().toBool();
}

QCoro::Task<Json> KeltoJorvNativeServices::inspect(QString scope, bool request) {
    QPointer<KeltoJorvNativeServices> self(this);
    // Taken before the wait, to be compared with the current one after it.
    const qint64 generation = m_bindingGeneration;
    auto asking = serverAvailable();
    const bool available = co_await asking;
    if (!self) throw MethodNotImplemented(QString::fromLatin1(kChannel), QStringLiteral("notifications"));
    if (!self->current(scope, generation)) throw rejected("SESSION_CHANGED");
    Q_UNUSED(request);
    // Stands in for a permission: a running server means authorized, none means denied.
    // "notifications.request" therefore gets the same answer as "notifications.inspect".
    co_return status(available ? "authorized" : "denied");
}

QCoro::Task<Json> KeltoJorvNativeServices::schedule(Json arguments) {
    static const QRegularExpression idPattern(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,128}")));
    if (!hasExactly(arguments, {"scope", "id", "instanceId", "title", "body"})) throw rejected("INVALID_NOTIFICATION");
    for (const char* key : {"scope", "id", "instanceId", "title", "body"}) {
        if (!arguments[key].is_string()) throw rejected("INVALID_NOTIFICATION");
    }
    auto field = [&](const char* key) { return jsonToQString(arguments[key].get<std::string>()); };
    const QString scope = field("scope"), id = field("id"), instanceId = field("instanceId");
    const QString title = field("title"), body = field("body");
    // The lengths count UTF-16 units, as QString does. The title must not be empty; the body may
    // be.
    if (!idPattern.match(id).hasMatch() || !idPattern.match(instanceId).hasMatch() || title.isEmpty() ||
        title.size() > 256 || body.size() > 4096) {
        throw rejected("INVALID_NOTIFICATION");
    }

    QPointer<KeltoJorvNativeServices> self(this);
    const qint64 generation = m_bindingGeneration;
    auto asking = serverAvailable();
    const bool available = co_await asking;
    // Nothing has been shown yet, so a changed session needs no undoing and is a plain "failed".
    // After the Notify call the same change must also take the notification back.
    if (!self || !self->current(scope, generation)) co_return status("failed");
    if (!available) co_return status("denied");

    // The same scope and id give the same identifier, so scheduling an id again replaces its
    // notification instead of adding another.
    const QString identifier = QStringLiteral("jorv.") + scope + QLatin1Char('.') + id;
    uint replaces = 0;
    for (const auto& [serverId, shown] : self->m_shown) {
        // One that is being closed is not reused, since its close request is already on the way.
        // If none is found, 0 asks the server for a new notification.
        if (shown.identifier == identifier && !shown.closing) replaces = serverId;
    }
    QDBusMessage call = notificationCall(QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    // The order and types are those of the Notify call; the last value must be a 32-bit integer,
    // and -1 leaves the expiry to the server. The "default" action is the one actionInvoked reacts
    // to.
    call << QStringLiteral("Kelto") << replaces << QString() << title << body
         << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << qint32(-1);
    auto notifying = awaitCall(QDBusConnection::sessionBus().asyncCall(call));
    const QDBusMessage reply = co_await notifying;
    const bool added = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty();
    const uint serverId = added ? reply.arguments().first().toUInt() : 0;
    if (!self) co_return status("failed");
    if (!self->current(scope, generation)) {
        // The notification was not yet in m_shown when the bind cleaned up, so it has to be closed
        // here.
        if (added) self->closeOnServer(serverId);
        throw rejected("SESSION_CHANGED");
    }
    if (!added) co_return status("failed");
    // If 7 was to be replaced and the server answers 7, the entry is overwritten below; if it
    // answers 9, the entry for 7 is dropped and 9 takes its place.
    if (replaces != 0 && replaces != serverId) self->m_shown.erase(replaces);
    self->m_shown[serverId] = Shown{identifier, scope, instanceId, id, false};
    co_return status("scheduled");
}

QCoro::Task<Json> KeltoJorvNativeServices::present(Json arguments) {
    if (!hasExactly(arguments, {"scope", "text"}) || !arguments["text"].is_string()) throw rejected("INVALID_SHARE");
    // A reference into `arguments`, which the coroutine's frame holds. The limit below therefore
    // counts UTF-8 bytes, 16 MiB of them, not characters.
    const std::string& bytes = arguments["text"].get_ref<const std::string&>();
    // The share is presented over the view, so a missing or hidden view is refused like invalid
    // text.
    if (bytes.empty() || bytes.size() > 16'777'216 || !m_view || !m_view->window() || !m_view->isVisible()) {
        throw rejected("INVALID_SHARE");
    }
    // A second share is refused, not queued; the open one goes on undisturbed.
    if (m_share) throw rejected("SHARING_BUSY");
    CallbackResult<QString> answer;
    auto reply = answer.callback();
    m_share = std::make_unique<JorvNativeShare>(jsonToQString(bytes), reply, m_options.mailer);
    QPointer<KeltoJorvNativeServices> self(this);
    JorvNativeShare* share = m_share.get();
    QPointer<JorvNativeShare> weakShare(share);
    // Set before present, so that the share can be released however soon it finishes.
    share->onFinish = [self, weakShare] {
        // Only the share still held in m_share is released; the call does nothing if this object
        // or the share has gone.
        if (!self || !weakShare || self->m_share.get() != weakShare.data()) return;
        // Its own answer runs inside it: deleted on a later turn.
        self->m_share.release()->deleteLater();
    };
    share->present(m_view);
    auto waiting = answer.wait();
    const QString outcome = co_await waiting;
    // Uses only locals after the wait, because the answer may come from the destructor's
    // cancellation.
    Json result = Json::object();
    result["status"] = outcome.toStdString();
    co_return result;
}

void KeltoJorvNativeServices::opened(const Json& payload) {
    // No one waits for the interface's answer; the call is detached.
    auto call = m_channel.invokeMethod(QStringLiteral("notification.open"), payload);
    detach(std::move(call), QStringLiteral("Jorv notification open"));
}

void KeltoJorvNativeServices::actionInvoked(uint id, const QString& action) {
    if (action != QLatin1String("default")) return;
    const auto found = m_shown.find(id);
    // An id that is not in the map is not a notification kept here, and is ignored.
    if (found == m_shown.end()) return;
    Json payload = Json::object();
    payload["scope"] = found->second.scope.toStdString();
    payload["instanceId"] = found->second.instanceId.toStdString();
    payload["id"] = found->second.id.toStdString();
    // A tap opens at once if its scope is bound, waits if none is, and is dropped if another scope
    // is bound.
    if (m_scope && *m_scope == found->second.scope) {
        opened(payload);
    } else if (!m_scope) {
        // Only one tap is kept: a newer one replaces it.
        m_pendingTap = std::move(payload);
    }
}

// Expiry, dismissal and a close requested here all end the same way, so the reason is not used.
// Erasing an unknown id does nothing.
void KeltoJorvNativeServices::notificationClosed(uint id, uint reason) {
    Q_UNUSED(reason);
    // Kept through an open that closes it: ActionInvoked comes first.
    m_shown.erase(id);
}

}  // namespace kelto
