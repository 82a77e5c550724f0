#pragma once

// What the turn's classes (the turn, the event application, the answer
// stream, the timelines and the queue) share of the shell: its model, its
// settings and account switch, the turn records, the neighbours and the
// shell's hooks. The shell state makes one and hands it to each.

#include <QString>

#include <functional>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/desktop_update_service.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/interfaces/jorv_service_port.h"
#include "app/shell/interfaces/turn_neighbours.h"
#include "app/shell/shell_account_switch.h"
#include "app/shell/shell_conversations.h"
#include "app/shell/shell_settings.h"
#include "app/shell/shell_turn_records.h"

namespace kelto {

class AuthService;
class LiveBillingRefresh;

struct ShellTurnHooks {
    std::function<bool()> mounted;
    // Runs `change` and notifies once (one state change).
    std::function<void(const std::function<void()>& change)> stateChange;
    // Made on first use; null: no runs.
    std::function<RuntimeSessionController*()> runtime;
    // Made on first use; null: no live billing refresh.
    std::function<LiveBillingRefresh*()> liveBilling;
    std::function<std::optional<QString>()> mcpOwner;
    std::function<JorvServicePort&()> jorvService;
    std::function<std::optional<DesktopHotUpdateActiveBundle>()> hotUpdateBundle;
    // The account service (not owned); null: signed out for good.
    AuthService* auth = nullptr;
    // The account service's API base address, handed to runs.
    QString apiBaseUrl;
};

class ShellTurnContext {
public:
    ShellTurnContext(ShellConversations& conversations, ShellSettings& settings, ShellAccountSwitch& accounts,
                     TurnNeighbours neighbours, ShellTurnHooks hooks)
        : conversations(conversations),
          settings(settings),
          accounts(accounts),
          records(conversations.turns),
          neighbours(std::move(neighbours)),
          hooks(std::move(hooks)) {}
    ShellTurnContext(const ShellTurnContext&) = delete;
    ShellTurnContext& operator=(const ShellTurnContext&) = delete;

    ShellConversations& conversations;
    ShellSettings& settings;
    ShellAccountSwitch& accounts;
    ShellTurnRecords& records;
    TurnNeighbours neighbours;
    ShellTurnHooks hooks;

    bool mounted() const { return hooks.mounted && hooks.mounted(); }
    void stateChange(const std::function<void()>& change) const {
        if (hooks.stateChange) {
            hooks.stateChange(change);
        } else {
            change();
        }
    }
    RuntimeSessionController* runtime() const { return hooks.runtime ? hooks.runtime() : nullptr; }
    LiveBillingRefresh* liveBilling() const { return hooks.liveBilling ? hooks.liveBilling() : nullptr; }
    std::optional<AccountSession> account() const;
    // The signed-in account's access for one-shot runtime commands.
    RuntimeAccountAccess runtimeAccess() const;
    // The clock's microseconds, one more than the last answer when the clock
    // has not moved, so ids made from it never repeat.
    qint64 uniqueMicros();

private:
    qint64 m_lastMicros = 0;
};

}  // namespace kelto
