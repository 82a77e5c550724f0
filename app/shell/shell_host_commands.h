#pragma once

// The shell's answers to a running agent's host commands. Until the shell
// carries out workspace, extension and Jorv commands, every action fails
// "unsupported_workspace_operation", which the run sees as
// "Bad state: unsupported_workspace_operation".

#include "app/runtime/workspace_command_handlers.h"

namespace kelto {

class ShellHostCommands final : public WorkspaceCommandHandler,
                                public ExtensionCommandHandler,
                                public JorvCommandHandler {
public:
    static constexpr const char* kUnsupported = "unsupported_workspace_operation";

    QCoro::Task<Json> handleWorkspaceCommand(QString projectId, QString workspaceFolder, Json body,
                                             WorkspaceCurrentTest isCurrent) override;
    QCoro::Task<Json> handleExtensionCommand(QString projectId, QString workspaceFolder, Json body,
                                             WorkspaceCurrentTest isCurrent,
                                             ExtensionAuthoringBinding binding) override;
    QCoro::Task<Json> handleJorvCommand(QString projectId, QString workspaceFolder, Json body,
                                        WorkspaceCurrentTest isCurrent, JorvAuthoringBinding binding) override;
};

}  // namespace kelto
