/*
 * Sends window requests to the host over one method channel. The public coroutines pick a method
 * name and its arguments, and invoke makes the call and swallows the two channel errors.
 */
#include "app/accounts/kelto_window_controls.h"

namespace kelto {

KeltoWindowControls::KeltoWindowControls(Messenger* messenger)
    : m_channel(QString::fromLatin1(kChannel), messenger, ChannelSide::Interface) {}

QCoro::Task<void> KeltoWindowControls::invoke(QString method, Json arguments) const {
    // The await sits inside the try, so a failure that arrives with the answer is caught too.
    try {
        auto call = m_channel.invokeMethod(method, arguments);
        co_await call;
    } catch (const MethodNotImplemented&) {
    } catch (const ChannelError&) {
    }
}

QCoro::Task<void> KeltoWindowControls::setWorkbenchLayout(bool workbench) const {
    auto call = invoke(QStringLiteral("layout"), Json{{"workbench", workbench}});
    co_await call;
}

QCoro::Task<void> KeltoWindowControls::zoom() const {
    auto call = invoke(QStringLiteral("zoom"), nullptr);
    co_await call;
}

QCoro::Task<void> KeltoWindowControls::startDrag() const {
    auto call = invoke(QStringLiteral("drag"), nullptr);
    co_await call;
}

}  // namespace kelto
