#pragma once

// What a run needs of its neighbours, declared here so the run work does not
// include their headers: the MCP configuration of the signed-in account (see
// RunMcpAccess), and the authoring prompts of the extension and Jorv
// services. The owning subsystems adapt to these interfaces.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "app/runtime/interfaces/run_mcp_access.h"
#include "engine/json.h"

namespace kelto {

// The shell's loader of the MCP configuration for a task. Throws a Failure
// (the MCP failure) with a user message when it cannot give one.
using RunMcpLoader = std::function<QCoro::Task<std::shared_ptr<RunMcpAccess>>()>;

class RunAuthoringPrompts {
public:
    virtual ~RunAuthoringPrompts() = default;
    // The prompt behind the extension authoring preamble.
    virtual QString extensionAuthoringPrompt(const QString& prompt) const = 0;
    // The Jorv preamble naming the bound app, then the prompt.
    virtual QString jorvAuthoringIterationPrompt(const QString& prompt, const Json& binding) const = 0;
};

// The configuration without connections: nothing to redact, always current,
// and no snapshot file to hand over.
class EmptyRunMcpAccess final : public RunMcpAccess {
public:
    QString redact(const QString& text) const override { return text; }
    Json redactEvent(const Json& event) const override { return event; }
    void redactEventInPlace(Json&) const override {}
    QCoro::Task<std::unique_ptr<RunMcpSnapshot>> createSnapshot() const override {
        co_return std::unique_ptr<RunMcpSnapshot>();
    }
    bool isCurrent() const override { return true; }
    QString fingerprint() const override { return {}; }
    bool hasConnection(const QString&) const override { return false; }
};

}  // namespace kelto
