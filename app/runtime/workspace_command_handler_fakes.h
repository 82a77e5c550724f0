#pragma once

// Fakes of the shell's three host-command handlers for tests: each records
// its calls and answers with a set result or failure, optionally after a wait
// on Clock::current().

#include <QList>
#include <QString>

#include <functional>
#include <optional>

#include "app/runtime/workspace_command_handlers.h"

namespace kelto {

struct RecordedWorkspaceCommand {
    QString projectId;
    QString workspaceFolder;
    Json body;
    WorkspaceCurrentTest isCurrent;
    std::optional<ExtensionAuthoringBinding> extensionBinding;
    std::optional<JorvAuthoringBinding> jorvBinding;
    // isCurrent() as the handler saw it when about to answer.
    bool currentWhenAnswering = false;
};

// What every fake shares: the record and the scripted answer.
class FakeCommandScript {
public:
    QList<RecordedWorkspaceCommand> calls;
    // The answer; the body's "action" is copied into it under "handled".
    Json result = Json::object();
    // Thrown instead of answering, when set.
    std::function<void()> fail;
    // Waited for on Clock::current() before answering.
    qint64 delayMs = 0;
    // Calls whose answer is still pending.
    int running = 0;

protected:
    QCoro::Task<Json> answer(RecordedWorkspaceCommand call);
};

class FakeWorkspaceCommandHandler : public WorkspaceCommandHandler, public FakeCommandScript {
public:
    QCoro::Task<Json> handleWorkspaceCommand(QString projectId, QString workspaceFolder, Json body,
                                             WorkspaceCurrentTest isCurrent) override;
};

class FakeExtensionCommandHandler : public ExtensionCommandHandler, public FakeCommandScript {
public:
    QCoro::Task<Json> handleExtensionCommand(QString projectId, QString workspaceFolder, Json body,
                                             WorkspaceCurrentTest isCurrent,
                                             ExtensionAuthoringBinding binding) override;
};

class FakeJorvCommandHandler : public JorvCommandHandler, public FakeCommandScript {
public:
    QCoro::Task<Json> handleJorvCommand(QString projectId, QString workspaceFolder, Json body,
                                        WorkspaceCurrentTest isCurrent, JorvAuthoringBinding binding) override;
};

}  // namespace kelto
