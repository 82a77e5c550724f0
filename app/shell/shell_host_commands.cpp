/*
 * Refuses three kinds of host command with the same StateError, thrown inside a coroutine, so the
 * caller meets it on awaiting the task rather than at the call.
 */
#include "app/shell/shell_host_commands.h"

#include "engine/failure.h"

namespace kelto {

namespace {

StateError unsupported() { return StateError(QString::fromLatin1(ShellHostCommands::kUnsupported)); }

}  // namespace

QCoro::Task<Json> ShellHostCommands::handleWorkspaceCommand(QString, QString, Json, WorkspaceCurrentTest) {
    throw unsupported();
    // Not reached, but it makes the function a coroutine, which stores the exception in the task.
    co_return Json();
}

QCoro::Task<Json> ShellHostCommands::handleExtensionCommand(QString, QString, Json, WorkspaceCurrentTest,
                                                            ExtensionAuthoringBinding) {
    throw unsupported();
    co_return Json();
}

QCoro::Task<Json> ShellHostCommands::handleJorvCommand(QString, QString, Json, WorkspaceCurrentTest,
                                                       JorvAuthoringBinding) {
    throw unsupported();
    co_return Json();
}

}  // namespace kelto
