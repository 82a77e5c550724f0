#include "app/shell/shell_turn_context.h"

#include <algorithm>

#include "app/accounts/auth_service.h"
#include "engine/clock.h"

namespace kelto {

std::optional<AccountSession> ShellTurnContext::account() const {
    return hooks.auth ? hooks.auth->currentAccount() : std::nullopt;
}

qint64 ShellTurnContext::uniqueMicros() {
    m_lastMicros = std::max(m_lastMicros + 1, Clock::current().epochMicros());
    return m_lastMicros;
}

}  // namespace kelto
