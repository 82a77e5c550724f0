#pragma once

// The shell's dialogs on the window's overlay: confirmations with
// showKeltoConfirm, the answer feedback, the sidebar's group dialog (given
// by the workbench; dismissed while there is none) and the system's file
// and folder choosers.

#include <QPointer>
#include <QWidget>

#include "app/shell/interfaces/shell_dialogs.h"
#include "app/shell/views/project_group_name_dialog.h"

namespace kelto {

class KeltoShellDialogs final : public ShellDialogs {
public:
    explicit KeltoShellDialogs(QWidget* context);

    void setProjectGroupNameDialog(ProjectGroupNameDialog* dialog) { m_groupDialog = dialog; }

    QCoro::Task<bool> confirm(ShellConfirmation confirmation) override;
    QCoro::Task<std::optional<QHash<QString, QString>>> assistantFeedback() override;
    QCoro::Task<std::optional<ProjectGroupDialogResult>> projectGroupName(
        std::optional<QString> initialName, std::optional<QString> initialFolder) override;
    QCoro::Task<std::optional<QString>> directoryPath(QString initialDirectory) override;
    QCoro::Task<QStringList> openFiles() override;

private:
    QPointer<QWidget> m_context;
    ProjectGroupNameDialog* m_groupDialog = nullptr;
};

}  // namespace kelto
