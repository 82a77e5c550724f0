#pragma once

// The plan of one run, worked out from its inputs before anything starts:
// the checks the inputs must pass, the flags the run derives from them, the
// request object and the lines that carry it, and the run's environment.
// Pure: no process, no clock, no controller state.

#include <QString>
#include <QStringList>

#include <optional>

#include "app/accounts/account_service_settings.h"
#include "app/runtime/run_environment.h"
#include "app/runtime/run_neighbours.h"
#include "app/runtime/runtime_run_inputs.h"
#include "app/runtime/workspace_run_scope.h"
#include "engine/json.h"

namespace kelto {

struct RunPlan {
    // One of the four office contexts is given.
    bool officeRun = false;
    // An office document of format "pptx" with a "/ppt" prompt.
    bool slideRedesign = false;
    // An extension or Jorv authoring binding is given.
    bool hasBinding = false;
    // MCP is asked for and the run may use it.
    bool mcpOn = false;
    // The selected skills, each once, in their first order.
    QStringList skills;
    WorkspaceRunScope scope;
    // The account the catalog snapshot belongs to (a JSON text).
    QString catalogScope;
};

struct RunPlanSettings {
    bool hasExtensionHandler = false;
    AccountServiceSettings accountService = AccountServiceSettings::defaults();
};

// Throws a FormatError naming the code for inputs a run refuses.
[[nodiscard]] RunPlan planRun(const RuntimeRunInputs& inputs, const RunPlanSettings& settings);

namespace runplan {

// "/ppt" (any case) alone or followed by white space (the ECMAScript class).
[[nodiscard]] bool isSlideCommand(const QString& prompt);

// The catalog scope of an account: its owner key, else its token and key,
// then its API address.
[[nodiscard]] QString catalogScope(const RuntimeRunInputs& inputs, const AccountServiceSettings& settings);

// What the request takes beyond the inputs.
struct RequestExtras {
    std::optional<Json> catalogSnapshot;
    std::optional<Json> mcpToolSnapshot;
    const RunAuthoringPrompts* prompts = nullptr;
};
[[nodiscard]] Json request(const RuntimeRunInputs& inputs, const RunPlan& plan, const RequestExtras& extras);

// The line a fresh process reads: the request at protocol version 1.
[[nodiscard]] Json requestLine(const Json& request);
// The line a warm process reads: the request and the run environment.
[[nodiscard]] Json claimLine(const Json& request, const RunEnvironment& environment);

// What the environment takes beyond the inputs.
struct EnvironmentExtras {
    RunEnvironment base;      // the launch's PATH and KELTO_HOST_ROOT
    RunEnvironment endpoint;  // the workspace endpoint's variables, if any
    std::optional<QString> mcpConfigPath;
    QString runtimeFolder;
    AccountServiceSettings accountService = AccountServiceSettings::defaults();
};
[[nodiscard]] RunEnvironment environment(const RuntimeRunInputs& inputs, const EnvironmentExtras& extras);

// A pre-started process's environment: the run's variables with every value
// of a task blank (no account, owner, MCP file or hot update) and no task
// lifecycle; the claim line brings the real ones.
[[nodiscard]] RunEnvironment warmEnvironment(const RunEnvironment& base, const QString& runtimeFolder,
                                             const AccountServiceSettings& accountService);

}  // namespace runplan
}  // namespace kelto
