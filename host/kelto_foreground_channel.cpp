/*
 * Forwards "inspect" and "recover" to the maintenance entry of the foreground-control protocol on
 * a serial queue, and turns its reply into an answer or a ChannelError.
 */
#include "host/kelto_foreground_channel.h"

#include "engine/serial_queue.h"
#include "tools/kelto_driver_install.h"
#include "tools/kelto_foreground_lease.h"
#include "tools/kelto_foreground_protocol.h"

namespace kelto {

KeltoForegroundChannel::Collaborators KeltoForegroundChannel::systemCollaborators() {
    // Both values are worked out anew at each call, so a driver started later is noticed.
    return {[] { return KeltoForegroundLease::defaultDirectory(); },
            [] { return KeltoDriverInstall::isRunning(KeltoDriverInstall::defaultApplication()); }};
}

MethodHandler KeltoForegroundChannel::channelHandler(Collaborators collaborators, SerialQueue* queue) {
    return [collaborators = std::move(collaborators), queue](const QString& method,
                                                             const Json& arguments) -> QCoro::Task<Json> {
        // The caller never chooses the operation: the method does.
        if (!arguments.is_object() || arguments.contains("operation") ||
            (method != QLatin1String("inspect") && method != QLatin1String("recover"))) {
            throw ChannelError(QStringLiteral("desktop_foreground_invalid_request"),
                               QStringLiteral("无效的控制状态请求。"));
        }
        // An "inspect" call with {} is sent as {"operation": "inspect"}; other keys pass through
        // unchanged.
        Json request = arguments;
        request["operation"] = qStringToJson(method);
        // The request is turned into bytes before queueing, so the task holds nothing that belongs
        // to the caller.
        auto working = queue->run([collaborators, data = dumpJsonBytes(request)] {
            return KeltoForegroundProtocol::maintenance(data, collaborators.leaseFolder, collaborators.driverRunning);
        });
        Json answer = co_await working;
        const auto ok = answer.find("ok");
        if (ok != answer.end() && ok->is_boolean() && ok->get<bool>()) co_return answer;
        const auto error = answer.find("error");
        // A string under "error" becomes the code; without one, the code is the general
        // "desktop_foreground_unavailable".
        throw ChannelError(error != answer.end() && error->is_string()
                               ? jsonToQString(error->get_ref<const std::string&>())
                               : QStringLiteral("desktop_foreground_unavailable"),
                           QStringLiteral("电脑控制状态未确认，请重新检查。"));
    };
}

}  // namespace kelto
