#pragma once

// What a run needs of the MCP configuration, declared here so the run work
// does not include extension headers; the extensions subsystem adapts its
// configuration to it.

#include <QCoroTask>
#include <QString>

#include <memory>

#include "engine/json.h"

namespace kelto {

// The per-run copy of the configuration handed to the agent runtime.
class RunMcpSnapshot {
public:
    virtual ~RunMcpSnapshot() = default;
    // The "mcp.json" file inside a private temporary folder.
    virtual QString path() const = 0;
    // Removes the folder when it still exists; harmless when called twice.
    virtual QCoro::Task<void> close() = 0;
};

class RunMcpAccess {
public:
    virtual ~RunMcpAccess() = default;
    // `text` with the configured secret values masked.
    virtual QString redact(const QString& text) const = 0;
    // A copy of `event` with every text inside it, at any depth, redacted.
    virtual Json redactEvent(const Json& event) const = 0;
    // The same done to `event` itself, which a run's event path can give up.
    virtual void redactEventInPlace(Json& event) const { event = redactEvent(event); }
    // Writes the snapshot; throws a Failure (McpFailure) the run reports.
    virtual QCoro::Task<std::unique_ptr<RunMcpSnapshot>> createSnapshot() const = 0;
    // False once the configuration this access was taken from is superseded.
    virtual bool isCurrent() const = 0;
    // SHA-256 hex of the configuration's encoded form (keys tool catalogs).
    virtual QString fingerprint() const = 0;
    // Whether the configuration holds a connection with this "server_id".
    virtual bool hasConnection(const QString& serverId) const = 0;
};

}  // namespace kelto
