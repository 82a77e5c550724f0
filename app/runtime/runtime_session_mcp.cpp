// The MCP operations of RuntimeSessionController: the tool catalog runs
// reuse and the probe of one connection, each a class of its own.

#include "app/runtime/runtime_session_controller.h"

namespace kelto {

QCoro::Task<void> RuntimeSessionController::refreshMcpCatalog(std::shared_ptr<const RunMcpAccess> configuration,
                                                              std::function<bool()> isCurrent, bool force) {
    return m_mcpCatalog->refresh(std::move(configuration), std::move(isCurrent), force);
}

std::optional<Json> RuntimeSessionController::freshMcpTools(const RunMcpAccess& configuration) const {
    return m_mcpCatalog->freshTools(configuration.fingerprint());
}

QCoro::Task<Json> RuntimeSessionController::probeMcp(std::shared_ptr<const RunMcpAccess> configuration,
                                                     QString serverId, std::function<bool()> isCurrent) {
    return m_mcpProbe->probe(std::move(configuration), std::move(serverId), std::move(isCurrent));
}

void RuntimeSessionController::cancelMcpProbe() { m_mcpProbe->cancel(); }

bool RuntimeSessionController::isProbingMcp() const { return m_mcpProbe->probing(); }

}  // namespace kelto
