/*
 * Provides ready-made scopes, a project and folder, and a set of fake handlers for routing tests.
 * The binding values are repeated as JSON literals in the tests, so changing one here turns
 * accepted requests into refusals.
 */
#pragma once

// The runs and fake handlers the workspace endpoint tests share.

#include <QString>

#include <memory>

#include "app/runtime/workspace_command_handler_fakes.h"
#include "app/runtime/workspace_run_scope.h"

namespace kelto::workspacetest {

inline const QString kProject = QStringLiteral("project-7");
inline const QString kFolder = QStringLiteral("/home/user/projects/seven");

struct Handlers {
    std::shared_ptr<FakeWorkspaceCommandHandler> workspace = std::make_shared<FakeWorkspaceCommandHandler>();
    std::shared_ptr<FakeExtensionCommandHandler> extension = std::make_shared<FakeExtensionCommandHandler>();
    std::shared_ptr<FakeJorvCommandHandler> jorv = std::make_shared<FakeJorvCommandHandler>();
    // Hands out the same fakes this struct holds, so a test can route through the result and then
    // read the recorded calls from the members.
    WorkspaceCommandHandlers all() const { return {workspace, extension, jorv}; }
};

inline WorkspaceRunScope extensionRun() {
    WorkspaceRunScope scope;
    scope.extensionAuthoring = ExtensionAuthoringBinding{QStringLiteral("creator_abc"), QStringLiteral("/skills/abc")};
    return scope;
}

inline WorkspaceRunScope jorvRun() {
    WorkspaceRunScope scope;
    scope.jorvAuthoring = JorvAuthoringBinding{QStringLiteral("app-1"), QStringLiteral("contract-9")};
    return scope;
}

}  // namespace kelto::workspacetest
