/*
 * Gives three command handler fakes one scripted answer. Each override packs its arguments into a
 * record and awaits the shared routine, which stores the record, waits if told to, then throws or
 * returns the set result. A test sets the script before the call and reads the records afterwards.
 */
#include "app/runtime/workspace_command_handler_fakes.h"

#include "engine/clock.h"

namespace kelto {

QCoro::Task<Json> FakeCommandScript::answer(RecordedWorkspaceCommand call) {
    // Kept as an index because calls arriving during the wait append to the list and may move its
    // elements. Entries must not be removed while an answer is pending.
    const qsizetype index = calls.size();
    calls.append(call);
    ++running;
    if (delayMs > 0) co_await sleepFor(delayMs);
    // Lowered before the failure is thrown, so a failing call does not stay counted.
    --running;
    calls[index].currentWhenAnswering = call.isCurrent && call.isCurrent();
    if (fail) fail();
    Json out = result;
    // A result that is not an object is returned as it is, without "handled".
    if (!out.is_object()) co_return out;
    if (const auto it = call.body.find("action"); it != call.body.end()) out["handled"] = *it;
    co_return out;
}

QCoro::Task<Json> FakeWorkspaceCommandHandler::handleWorkspaceCommand(QString projectId, QString workspaceFolder,
                                                                      Json body, WorkspaceCurrentTest isCurrent) {
    RecordedWorkspaceCommand call{std::move(projectId), std::move(workspaceFolder),
                                  std::move(body),      std::move(isCurrent),
                                  std::nullopt,         std::nullopt};
    auto task = answer(std::move(call));
    co_return co_await task;
}

QCoro::Task<Json> FakeExtensionCommandHandler::handleExtensionCommand(QString projectId, QString workspaceFolder,
                                                                      Json body, WorkspaceCurrentTest isCurrent,
                                                                      ExtensionAuthoringBinding binding) {
    // The values follow the record's field order: the extension binding comes before the Jorv one,
    // which stays empty here.
    RecordedWorkspaceCommand call{std::move(projectId), std::move(workspaceFolder), std::move(body),
                                  std::move(isCurrent), std::move(binding),         std::nullopt};
    auto task = answer(std::move(call));
    co_return co_await task;
}

QCoro::Task<Json> FakeJorvCommandHandler::handleJorvCommand(QString projectId, QString workspaceFolder, Json body,
                                                            WorkspaceCurrentTest isCurrent,
                                                            JorvAuthoringBinding binding) {
    RecordedWorkspaceCommand call{std::move(projectId), std::move(workspaceFolder),
                                  std::move(body),      std::move(isCurrent),
                                  std::nullopt,         std::move(binding)};
    auto task = answer(std::move(call));
    co_return co_await task;
}

}  // namespace kelto
