/*
 * Joins guest views to the interface by one method channel per view id. jorvFlutterBridge() builds
 * the link in both directions: send runs invokeInterface() as a detached coroutine, and incoming
 * calls are handed to the bridge's receive hook and answered from its reply. KeltoKuvFactory makes
 * such a bridge for each platform view and passes it to the view maker, and registerWith() enters
 * the factory in a registry.
 */
#include "host/kelto_kuv_factory.h"

#include "engine/detach.h"
#include "engine/method_channel.h"
#include "engine/platform_view_registry.h"
#include "host/kelto_callback_result.h"

namespace kelto {

namespace {

const QString kClosedCode = QStringLiteral("session_closed");
const QString kClosedMessage = QStringLiteral("应用已关闭");

// The interface's answer to one native call, as a reply value.
QCoro::Task<void> invokeInterface(MethodChannel channel, QString method, Json arguments, JorvKuvReplyCallback reply) {
    // The parameters are taken by value because the coroutine is detached and can outlive the
    // caller's variables.
    JorvKuvReply answer;
    try {
        auto call = channel.invokeMethod(method, arguments);
        answer = JorvKuvReply(co_await call);
    } catch (const ChannelError& error) {
        answer = JorvKuvFailure{error.code(),
                                error.message().isEmpty() ? QStringLiteral("系统服务不可用") : error.message()};
    } catch (const MethodNotImplemented&) {
        // The interface has no handler: passed on as an answer without value.
        answer = JorvKuvReply();
    }
    // A value, a channel error and a missing handler all arrive here, so the callback gets one
    // reply in each of these cases. An empty callback is skipped.
    if (reply) reply(std::move(answer));
}

}  // namespace

std::shared_ptr<JorvKuvBridge> jorvFlutterBridge(qint64 id, Messenger* messenger) {
    const MethodChannel channel(QStringLiteral("kelto/kuv/") + QString::number(id), messenger, ChannelSide::Host);
    auto bridge = JorvKuvBridge::create(
        [channel](const QString& method, std::optional<Json> argument, JorvKuvReplyCallback reply) {
            detach(invokeInterface(channel, method, argument ? std::move(*argument) : Json(nullptr), std::move(reply)),
                   QStringLiteral("guest channel call"));
        });
    // The handler holds the bridge weakly, so the channel does not keep it alive; the send and
    // detach hooks hold copies of the channel, not of the bridge.
    std::weak_ptr<JorvKuvBridge> weak = bridge;
    channel.setMethodCallHandler([weak](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        const auto held = weak.lock();
        if (!held || !held->receive) throw ChannelError(kClosedCode, kClosedMessage);
        CallbackResult<JorvKuvReply> result;
        // A copy: the receiver may clear its own hook while it runs.
        const JorvKuvCall receive = held->receive;
        // A JSON null reaches the receiver as no argument at all, and a reply without a value goes
        // back as null.
        receive(method, arguments.is_null() ? std::nullopt : std::optional<Json>(arguments), result.callback());
        auto waiting = result.wait();
        JorvKuvReply reply = co_await waiting;
        // Failure and absence are ruled out first, so value() is read only from a reply that has
        // one.
        if (reply.isFailure()) throw ChannelError(reply.failure().code, reply.failure().message);
        if (reply.isAbsent()) co_return Json(nullptr);
        co_return reply.value();
    });
    bridge->detach = [channel] { channel.setMethodCallHandler(nullptr); };
    return bridge;
}

KeltoKuvFactory::KeltoKuvFactory(Messenger* messenger, JorvGuestViewFactory makeView)
    : m_messenger(messenger), m_makeView(std::move(makeView)) {}

QWidget* KeltoKuvFactory::create(qint64 viewId, const Json& arguments, QWidget* parent) const {
    const Json map = arguments.is_object() ? arguments : Json::object();
    JorvGuestView* view = m_makeView(jorvFlutterBridge(viewId, m_messenger), map);
    // The maker may decline by returning null, and the caller then gets no widget.
    if (!view) return nullptr;
    QWidget* widget = view->widget();
    if (parent) widget->setParent(parent);
    return widget;
}

bool KeltoKuvFactory::registerWith(PlatformViewRegistry& registry, std::shared_ptr<KeltoKuvFactory> factory) {
    return registry.registerFactory(
        QString::fromLatin1(kViewType),
        [factory = std::move(factory)](qint64 viewId, const Json& arguments, QWidget* parent) {
            // The closure shares ownership, so the factory lives at least as long as the
            // registered function.
            return factory->create(viewId, arguments, parent);
        });
}

}  // namespace kelto
