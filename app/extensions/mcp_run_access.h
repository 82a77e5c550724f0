#pragma once

// The run work's view of a task's MCP configuration. The redactor is built
// once here, since a run passes every runtime event through it.

#include <memory>

#include "app/extensions/mcp_redactor.h"
#include "app/extensions/mcp_snapshot.h"
#include "app/extensions/mcp_task_access.h"
#include "app/runtime/interfaces/run_mcp_access.h"

namespace kelto {

class McpRunSnapshot : public RunMcpSnapshot {
public:
    explicit McpRunSnapshot(McpSnapshot snapshot) : m_snapshot(std::move(snapshot)) {}
    QString path() const override { return m_snapshot.path(); }
    QCoro::Task<void> close() override { return m_snapshot.close(); }
    const McpSnapshot& snapshot() const { return m_snapshot; }

private:
    McpSnapshot m_snapshot;
};

class McpRunAccess : public RunMcpAccess {
public:
    explicit McpRunAccess(McpTaskAccess access, McpSnapshot::Environment environment = {});

    QString redact(const QString& text) const override;
    Json redactEvent(const Json& event) const override;
    void redactEventInPlace(Json& event) const override;
    QCoro::Task<std::unique_ptr<RunMcpSnapshot>> createSnapshot() const override;
    bool isCurrent() const override;
    QString fingerprint() const override;
    bool hasConnection(const QString& serverId) const override;

    const McpConfiguration& configuration() const { return m_access.configuration; }

private:
    McpTaskAccess m_access;
    McpSnapshot::Environment m_environment;
    McpRedactor m_redactor;
    QString m_fingerprint;
};

// The access a run is handed.
std::shared_ptr<RunMcpAccess> makeRunMcpAccess(McpTaskAccess access);

}  // namespace kelto
