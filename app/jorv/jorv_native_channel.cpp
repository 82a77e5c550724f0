/*
 * Talks to the platform over one method channel on behalf of a single current scope. bind()
 * records the scope, installs the incoming handler and tells the platform, and call() adds the
 * scope to what it sends. Scope and open handler sit in a State that running coroutines share, so
 * a reply can be checked against the scope it was sent under.
 */
#include "app/jorv/jorv_native_channel.h"

#include <utility>

namespace kelto {

namespace {

ChannelError sessionChanged() {
    return ChannelError(QStringLiteral("SESSION_CHANGED"), QStringLiteral("Jorv scope changed"));
}

}  // namespace

JorvNativeChannel::JorvNativeChannel(Messenger* messenger)
    : m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

void JorvNativeChannel::installHandler() {
    // Weak, so the handler held by the channel does not keep State alive; a call that comes in
    // after State is gone is answered with null.
    std::weak_ptr<State> weak = m_state;
    m_channel.setMethodCallHandler([weak](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        auto state = weak.lock();
        if (!state || method != QLatin1String("notification.open") || !arguments.is_object()) co_return Json();
        const auto scope = arguments.find("scope");
        const auto instanceId = arguments.find("instanceId");
        const auto id = arguments.find("id");
        if (!state->scope || scope == arguments.end() || !scope->is_string() ||
            jsonToQString(scope->get_ref<const std::string&>()) != *state->scope)
            co_return Json();
        if (instanceId == arguments.end() || !instanceId->is_string() || id == arguments.end() || !id->is_string())
            co_return Json();
        if (state->openHandler) state->openHandler(Json(arguments));
        co_return Json();
    });
}

void JorvNativeChannel::setNotificationOpenHandler(std::function<void(const Json&)> handler) {
    m_state->openHandler = std::move(handler);
}

QCoro::Task<bool> JorvNativeChannel::bind(std::optional<QString> scope) {
    auto state = m_state;
    // Stored before the wait, so a call() still pending under a different scope ends with
    // SESSION_CHANGED.
    state->scope = scope;
    installHandler();
    Json arguments = Json::object();
    arguments["scope"] = scope.value_or(QString()).toStdString();
    Json answer;
    try {
        auto invoking = m_channel.invokeMethod(QStringLiteral("bind"), arguments);
        answer = co_await invoking;
    } catch (const MethodNotImplemented&) {
        co_return false;  // no native end: no system notifications
    }
    // Another scope was bound during the wait, so this answer no longer counts.
    if (state->scope != scope) co_return false;
    co_return answer.is_object() && answer.value("available", Json()) == Json(true);
}

QCoro::Task<Json> JorvNativeChannel::call(QString method, Json arguments) {
    auto state = m_state;
    const auto scope = state->scope;
    if (!scope) throw sessionChanged();
    Json sent = arguments.is_object() ? std::move(arguments) : Json::object();
    // Overwrites any "scope" the caller put in.
    sent["scope"] = scope->toStdString();
    auto invoking = m_channel.invokeMethod(method, sent);
    Json answer = co_await invoking;
    if (state->scope != scope) throw sessionChanged();
    if (answer.is_null()) answer = Json::object();
    co_return answer;
}

}  // namespace kelto
