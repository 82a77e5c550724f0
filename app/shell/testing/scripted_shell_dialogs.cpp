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
    co_return confirmAnswer;
}

QCoro::Task<std::optional<QHash<QString, QString>>> ScriptedShellDialogs::assistantFeedback() {
    log.append("feedback");
    opened();
    co_return feedbackAnswer;
}

QCoro::Task<std::optional<ProjectGroupDialogResult>> ScriptedShellDialogs::projectGroupName(
    std::optional<QString> initialName, std::optional<QString> initialFolder) {
    log.append("group " + initialName.value_or("-") + "|" + initialFolder.value_or("-"));
    opened();
    co_return groupAnswer;
}

QCoro::Task<std::optional<QString>> ScriptedShellDialogs::directoryPath(QString initialDirectory) {
    log.append("folder " + initialDirectory);
    opened();
    co_return folderAnswer;
}

QCoro::Task<QStringList> ScriptedShellDialogs::openFiles() {
    log.append("files");
    opened();
    co_return filesAnswer;
}

}  // namespace kelto::test
