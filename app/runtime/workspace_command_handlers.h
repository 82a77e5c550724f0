#pragma once

// The shell's three host-command handlers, as the workspace endpoint calls
// them. The shell implements them; the endpoint only decides which one a
// request reaches. Each answers with the command's result object, or throws a
// Failure whose text becomes the endpoint's 400 reply. `isCurrent` stays true
// while the request may still act: a handler that outlives its time-out or its
// run sees it turn false.

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>

#include "app/runtime/workspace_run_scope.h"
#include "engine/json.h"

namespace kelto {

using WorkspaceCurrentTest = std::function<bool()>;

// Host commands of an ordinary run (files, surfaces, browser, office).
class WorkspaceCommandHandler {
public:
    virtual ~WorkspaceCommandHandler() = default;
    virtual QCoro::Task<Json> handleWorkspaceCommand(QString projectId, QString workspaceFolder, Json body,
                                                     WorkspaceCurrentTest isCurrent) = 0;
};

// Host commands of an extension authoring run.
class ExtensionCommandHandler {
public:
    virtual ~ExtensionCommandHandler() = default;
    virtual QCoro::Task<Json> handleExtensionCommand(QString projectId, QString workspaceFolder, Json body,
                                                     WorkspaceCurrentTest isCurrent,
                                                     ExtensionAuthoringBinding binding) = 0;
};

// Host commands of a Jorv authoring run.
class JorvCommandHandler {
public:
    virtual ~JorvCommandHandler() = default;
    virtual QCoro::Task<Json> handleJorvCommand(QString projectId, QString workspaceFolder, Json body,
                                                WorkspaceCurrentTest isCurrent, JorvAuthoringBinding binding) = 0;
};

// The handlers a run controller has; any of them may be missing.
struct WorkspaceCommandHandlers {
    std::shared_ptr<WorkspaceCommandHandler> workspace;
    std::shared_ptr<ExtensionCommandHandler> extension;
    std::shared_ptr<JorvCommandHandler> jorv;
};

}  // namespace kelto
