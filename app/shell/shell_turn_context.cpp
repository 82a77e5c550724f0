/*
 * Reads the current account afresh on each call, builds runtime credentials from it, and issues
 * strictly increasing microsecond stamps.
 */
#include "app/shell/shell_turn_context.h"

#include <algorithm>

#include "app/accounts/auth_service.h"
#include "engine/clock.h"

namespace kelto {

std::optional<AccountSession> ShellTurnContext::account() const {
    return hooks.auth ? hooks.auth->currentAccount() : std::nullopt;
}

RuntimeAccountAccess ShellTurnContext::runtimeAccess() const {
    RuntimeAccountAccess access;
    if (const std::optional<AccountSession> session = account()) {
        access.accessToken = session->accessToken;
        access.apiKey = session->zemtrelApiKey;
    }
    // Set even when signed out; an empty address leaves the struct's own default in place.
    if (!hooks.apiBaseUrl.isEmpty()) access.baseUrl = hooks.apiBaseUrl;
    return access;
}

qint64 ShellTurnContext::uniqueMicros() {
    // Also covers a clock set back: after 500, a reading of 480 gives 501.
    m_lastMicros = std::max(m_lastMicros + 1, Clock::current().epochMicros());
    return m_lastMicros;
}

}  // namespace kelto
