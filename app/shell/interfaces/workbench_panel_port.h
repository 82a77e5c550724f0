#pragma once

// What a turn reaches of the workbench: the section shown, the side panel's
// hooks and the usage texts made from the billing snapshot. The workbench
// implements it.

#include <QString>

#include <optional>

#include "app/accounts/kelto_billing_snapshot.h"
#include "app/ui/plan_usage.h"
#include "engine/json.h"

namespace kelto {

class WorkbenchPanelPort {
public:
    virtual ~WorkbenchPanelPort() = default;

    // The chat section is shown with this conversation active.
    virtual bool chatShownFor(const QString& projectId) const = 0;
    // A started turn shows the chat, unless the file space's assistant pane
    // shows this conversation.
    virtual void showChatForTurn(const QString& projectId) = 0;
    // The conversation's run configuration was sent with a turn.
    virtual void runConfigurationSent(const QString& projectId) = 0;

    virtual bool sidePanelMayAutoOpen(const QString& projectId) const = 0;
    virtual void openSidePanel() = 0;
    // The file changes of a finished run, for the side panel.
    virtual void noteAgentChanges(const QString& projectId, const Json& result, const QString& workspaceRoot) = 0;

    virtual QString billingUsageSummary(const std::optional<KeltoBillingSnapshot>& billing,
                                        const QString& previous) const = 0;
    virtual std::optional<PlanUsage> planUsageFromBilling(const std::optional<KeltoBillingSnapshot>& billing) const = 0;
    virtual QString formatUsagePercent(qint64 percent) const = 0;
};

}  // namespace kelto
