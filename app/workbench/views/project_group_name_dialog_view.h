#pragma once

// The project name dialog (440 wide): a name field, the working folder with
// its chooser and a clear button, "取消" and "保存". Save is enabled only
// while the trimmed name is not empty. The folder chooser comes from the
// caller, so the workbench opens no system dialog of its own.

#include <QCoroTask>

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/ui/project_item.h"
#include "app/ui/workspace_folder_label.h"

class QAbstractButton;
class QLineEdit;

namespace kelto {

class SidebarGlyphButton;
class KeltoButtonBase;

// (context, current folder or empty) → the chosen folder, or none when cancelled.
using ProjectFolderChooser = std::function<QCoro::Task<std::optional<QString>>(QWidget* context, QString current)>;

class ProjectGroupNameForm : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 440;

    ProjectGroupNameForm(const std::optional<QString>& name, std::optional<QString> folder,
                         ProjectFolderChooser chooser, workspacefolder::DefaultWorkspaceTest isDefault,
                         QWidget* parent = nullptr);

    QLineEdit* nameField() const { return m_name; }
    QAbstractButton* folderButton() const { return m_folderButton; }
    SidebarGlyphButton* clearButton() const { return m_clear; }
    const std::optional<QString>& folder() const { return m_folder; }
    QString folderText() const;
    // The trimmed name and the folder, or none while the name is blank.
    std::optional<ProjectGroupDialogResult> result() const;
    void setFolder(std::optional<QString> folder);
    void setOnValidity(std::function<void(bool)> onValidity) { m_onValidity = std::move(onValidity); }
    void setOnSubmit(std::function<void()> onSubmit) { m_onSubmit = std::move(onSubmit); }
    QSize sizeHint() const override { return QSize(kWidth - 40, 104); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> choose();

    QLineEdit* m_name;
    QAbstractButton* m_folderButton;
    SidebarGlyphButton* m_clear;
    std::optional<QString> m_folder;
    ProjectFolderChooser m_chooser;
    workspacefolder::DefaultWorkspaceTest m_isDefault;
    std::function<void(bool)> m_onValidity;
    std::function<void()> m_onSubmit;
    bool m_choosing = false;
};

// Shows the dialog over `context`'s window; the result, or none when
// cancelled or dismissed.
QCoro::Task<std::optional<ProjectGroupDialogResult>> showProjectGroupNameDialog(
    QWidget* context, std::optional<QString> initialName, std::optional<QString> initialFolder,
    ProjectFolderChooser chooser, workspacefolder::DefaultWorkspaceTest isDefault = nullptr);

}  // namespace kelto
