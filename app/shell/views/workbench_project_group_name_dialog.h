#pragma once

// The group dialog the shell opens: the workbench's project name dialog,
// with the system folder chooser and the account's default-workspace rule.

#include "app/shell/views/project_group_name_dialog.h"
#include "app/workbench/views/project_group_name_dialog_view.h"

namespace kelto {

class WorkbenchProjectGroupNameDialog final : public ProjectGroupNameDialog {
public:
    // Without a chooser the system's folder dialog is used.
    explicit WorkbenchProjectGroupNameDialog(ProjectFolderChooser chooser = nullptr);

    QCoro::Task<std::optional<ProjectGroupDialogResult>> open(QWidget* context, std::optional<QString> initialName,
                                                              std::optional<QString> initialFolder) override;

    // A QFileDialog for folders opened with open() at `current`, awaited on
    // its finished signal; none when cancelled.
    static QCoro::Task<std::optional<QString>> chooseFolder(QWidget* context, QString current);

private:
    ProjectFolderChooser m_chooser;
};

}  // namespace kelto
