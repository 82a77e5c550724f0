#include "app/shell/testing/scripted_shell_dialogs.h"

namespace kelto::test {

void ScriptedShellDialogs::opened() {
    if (whileOpen) whileOpen();
}

QCoro::Task<bool> ScriptedShellDialogs::confirm(ShellConfirmation confirmation) {
    log.append("confirm " + confirmation.title + "|" + confirmation.message + "|" + confirmation.confirmLabel +
               (confirmation.danger ? "|danger" : ""));
    confirmations.append(confirmation);
    opened();
    auto answer = confirmAnswer;  // co_return moves from what it is given
    co_return answer;
}

QCoro::Task<std::optional<QHash<QString, QString>>> ScriptedShellDialogs::assistantFeedback() {
    log.append("feedback");
    opened();
    auto answer = feedbackAnswer;  // co_return moves from what it is given
    co_return answer;
}

QCoro::Task<std::optional<ProjectGroupDialogResult>> ScriptedShellDialogs::projectGroupName(
    std::optional<QString> initialName, std::optional<QString> initialFolder) {
    log.append("group " + initialName.value_or("-") + "|" + initialFolder.value_or("-"));
    opened();
    auto answer = groupAnswer;  // co_return moves from what it is given
    co_return answer;
}

QCoro::Task<std::optional<QString>> ScriptedShellDialogs::directoryPath(QString initialDirectory) {
    log.append("folder " + initialDirectory);
    opened();
    auto answer = folderAnswer;  // co_return moves from what it is given
    co_return answer;
}

QCoro::Task<QStringList> ScriptedShellDialogs::openFiles() {
    log.append("files");
    opened();
    auto answer = filesAnswer;  // co_return moves from what it is given
    co_return answer;
}

}  // namespace kelto::test
