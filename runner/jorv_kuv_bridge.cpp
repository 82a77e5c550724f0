/*
 * Forwards a guest view's call to the host's send function; without a send function the call is
 * dropped.
 */
#include "runner/jorv_kuv_bridge.h"

namespace kelto {

void JorvKuvBridge::invokeMethod(const QString& method, std::optional<Json> arguments,
                                 JorvKuvReplyCallback result) const {
    if (!result) result = [](const JorvKuvReply&) {};
    if (m_send) m_send(method, std::move(arguments), std::move(result));
}

}  // namespace kelto
