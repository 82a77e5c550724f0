#pragma once

// ShellDialogs for tests: records every question ("confirm <title>|<message>|
// <label>|danger", "feedback", "group <name>|<folder>", "folder <initial>",
// "files") and answers what the test set. `whileOpen` runs while a question
// is open, before its answer, so a test can change the shell meanwhile.

#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

#include "app/shell/interfaces/shell_dialogs.h"

namespace kelto::test {

class ScriptedShellDialogs final : public ShellDialogs {
public:
    QCoro::Task<bool> confirm(ShellConfirmation confirmation) override;
    QCoro::Task<std::optional<QHash<QString, QString>>> assistantFeedback() override;
    QCoro::Task<std::optional<ProjectGroupDialogResult>> projectGroupName(
        std::optional<QString> initialName, std::optional<QString> initialFolder) override;
    QCoro::Task<std::optional<QString>> directoryPath(QString initialDirectory) override;
    QCoro::Task<QStringList> openFiles() override;

    bool confirmAnswer = true;
    std::optional<QHash<QString, QString>> feedbackAnswer;
    std::optional<ProjectGroupDialogResult> groupAnswer;
    std::optional<QString> folderAnswer;
    QStringList filesAnswer;
    std::function<void()> whileOpen;

    QStringList log;
    QList<ShellConfirmation> confirmations;

private:
    void opened();
};

}  // namespace kelto::test
