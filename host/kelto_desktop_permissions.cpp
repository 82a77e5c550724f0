/*
 * Reports whether this process can read the screen and drive input, by running two replaceable
 * probes for each accepted call and packing their answers into one JSON object. The handler keeps
 * the probes and no result, so a change on the X server shows in the next answer.
 */
#include "host/kelto_desktop_permissions.h"

#include "tools/kelto_x11_probe.h"

namespace kelto {

KeltoDesktopPermissions::Probes KeltoDesktopPermissions::systemProbes() {
    return {[] { return KeltoX11Probe::screenRecording(); }, [] { return KeltoX11Probe::accessibility(); },
            QStringLiteral(KELTO_BUNDLE_IDENTIFIER)};
}

Json KeltoDesktopPermissions::status(const Probes& probes) {
    // An unset probe counts as false, since each function is tested before it is called.
    // "operation_verified" stays false because the probes try no real capture or input.
    return Json{{"supported", true},
                {"screen_recording", probes.screenRecording && probes.screenRecording()},
                {"accessibility", probes.accessibility && probes.accessibility()},
                {"scope", "kelto_gui_process"},
                {"bundle_id", qStringToJson(probes.bundleIdentifier)},
                {"operation_verified", false}};
}

MethodHandler KeltoDesktopPermissions::channelHandler(Probes probes) {
    return [probes = std::move(probes)](const QString& method, const Json& arguments) -> QCoro::Task<Json> {
        // The name is checked first, so an unknown method with arguments is reported as not
        // implemented, not as an invalid request.
        if (method != QLatin1String("status") && method != QLatin1String("requestScreenRecording") &&
            method != QLatin1String("requestAccessibility")) {
            throw MethodNotImplemented(QString::fromLatin1(kChannel), method);
        }
        // Any argument at all, an empty map too: a request names no target or action.
        if (!arguments.is_null()) {
            throw ChannelError(QStringLiteral("invalid_permission_request"),
                               QStringLiteral("权限请求不接受目标或动作参数。"));
        }
        // Nothing here can prompt: both requests only read the status afresh.
        co_return status(probes);
    };
}

}  // namespace kelto
