/*
 * Gives one run its window on a task's MCP access. The constructor keeps the access and derives
 * the redactor and the fingerprint from its configuration once; the const methods then answer from
 * those members, while isCurrent asks the access afresh on each call. createSnapshot passes copies
 * to a free coroutine that wraps the finished snapshot for the run.
 */
#include "app/extensions/mcp_run_access.h"

#include <algorithm>

namespace kelto {

namespace {

// Free of `this`, so the task stays valid when the access goes first.
QCoro::Task<std::unique_ptr<RunMcpSnapshot>> snapshotOf(McpConfiguration configuration,
                                                        McpSnapshot::Environment environment) {
    auto task = McpSnapshot::create(std::move(configuration), std::move(environment));
    McpSnapshot snapshot = co_await task;
    co_return std::make_unique<McpRunSnapshot>(std::move(snapshot));
}

}  // namespace

// The parameter is moved from first, so the later initialisers read m_access, which must stay
// declared before m_redactor and m_fingerprint: members are built in declaration order.
McpRunAccess::McpRunAccess(McpTaskAccess access, McpSnapshot::Environment environment)
    : m_access(std::move(access)),
      m_environment(std::move(environment)),
      m_redactor(m_access.configuration),
      m_fingerprint(m_access.configuration.fingerprint()) {}

QString McpRunAccess::redact(const QString& text) const { return m_redactor.redact(text); }

Json McpRunAccess::redactEvent(const Json& event) const { return m_redactor.redactEvent(event); }

void McpRunAccess::redactEventInPlace(Json& event) const { m_redactor.redactEventInPlace(event); }

QCoro::Task<std::unique_ptr<RunMcpSnapshot>> McpRunAccess::createSnapshot() const {
    return snapshotOf(m_access.configuration, m_environment);
}

bool McpRunAccess::isCurrent() const { return m_access.isCurrent(); }

QString McpRunAccess::fingerprint() const { return m_fingerprint; }

bool McpRunAccess::hasConnection(const QString& serverId) const {
    // Ids must match exactly, case included, and a disabled connection counts too.
    const auto& connections = m_access.configuration.connections();
    return std::any_of(connections.begin(), connections.end(),
                       [&serverId](const McpConnection& c) { return c.id() == serverId; });
}

std::shared_ptr<RunMcpAccess> makeRunMcpAccess(McpTaskAccess access) {
    return std::make_shared<McpRunAccess>(std::move(access));
}

}  // namespace kelto
