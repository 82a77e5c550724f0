#pragma once

// The tools of the account's MCP connections as the runtime lists them
// ("mcp_catalog"), kept for the configuration they were listed for, so runs
// can hand them over instead of the runtime listing them again. One refresh
// at a time; a call that finds one running waits for it and then tries
// again with its own arguments.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "app/runtime/interfaces/run_mcp_access.h"
#include "app/runtime/runtime_command_runner.h"
#include "engine/clock.h"
#include "engine/json.h"

namespace kelto {

class McpToolCatalog {
public:
    // The catalog is reused while younger than this (wall time; a stored
    // time after now counts as old).
    static constexpr qint64 kFreshMs = 300'000;
    static constexpr qint64 kCommandTimeoutMs = 20'000;

    using RunCommand = std::function<QCoro::Task<std::optional<Json>>(Json request, RuntimeCommandOptions options)>;

    McpToolCatalog(Clock* clock, RunCommand runCommand);
    ~McpToolCatalog();
    McpToolCatalog(const McpToolCatalog&) = delete;
    McpToolCatalog& operator=(const McpToolCatalog&) = delete;

    // Copies of the object elements of the stored event's "tools", when the
    // catalog was made for `fingerprint` and is still fresh; else nothing.
    std::optional<Json> freshTools(const QString& fingerprint) const;
    bool isFresh(const QString& fingerprint) const;

    // Lists the tools again unless the catalog is fresh (or `force`). The
    // configuration's snapshot file is written for the listing and removed
    // after it; `isCurrent` (empty: the configuration's own test) is asked
    // before and after each step. Stored only when the answer is an "ok"
    // "mcp_catalog" event with a "tools" list, redacted as a whole. Fails
    // only when the snapshot cannot be written.
    QCoro::Task<void> refresh(std::shared_ptr<const RunMcpAccess> configuration, std::function<bool()> isCurrent,
                              bool force = false);

    // Forgets the catalog; a refresh under way stores nothing.
    void clear();

    bool refreshing() const;
    // The stored (redacted) event, for inspection.
    const std::optional<Json>& storedEvent() const;

private:
    struct Core;
    static QCoro::Task<bool> refreshed(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                       std::function<bool()> isCurrent);
    static QCoro::Task<void> refreshOnce(std::shared_ptr<Core> core, std::shared_ptr<const RunMcpAccess> configuration,
                                         std::function<bool()> isCurrent);
    std::shared_ptr<Core> m_core;
};

}  // namespace kelto
