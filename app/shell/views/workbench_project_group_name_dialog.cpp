/*
 * Prompts for a project group's name and folder by running a shared dialog with two helpers
 * plugged in: a folder chooser and a test for default workspace paths.
 */
#include "app/shell/views/workbench_project_group_name_dialog.h"

#include <QCoroSignal>
#include <QDialog>
#include <QFileDialog>
#include <QPointer>

#include "app/accounts/storage_paths.h"

namespace kelto {

// An empty chooser falls back to the file dialog below, so m_chooser holds a callable target
// either way.
WorkbenchProjectGroupNameDialog::WorkbenchProjectGroupNameDialog(ProjectFolderChooser chooser)
    : m_chooser(chooser ? std::move(chooser) : ProjectFolderChooser(&WorkbenchProjectGroupNameDialog::chooseFolder)) {}

QCoro::Task<std::optional<ProjectGroupDialogResult>> WorkbenchProjectGroupNameDialog::open(
    QWidget* context, std::optional<QString> initialName, std::optional<QString> initialFolder) {
    QCoro::Task<std::optional<ProjectGroupDialogResult>> shown =
        showProjectGroupNameDialog(context, std::move(initialName), std::move(initialFolder), m_chooser,
                                   [](const QString& path) { return isDefaultWorkspacePath(path); });
    co_return co_await shown;
}

QCoro::Task<std::optional<QString>> WorkbenchProjectGroupNameDialog::chooseFolder(QWidget* context, QString current) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!current.isEmpty()) dialog->setDirectory(current);
    // Returns at once instead of blocking; the outcome arrives through the finished signal awaited
    // below.
    dialog->open();
    auto finished = qCoro(dialog.data(), &QDialog::finished);
    const int code = co_await finished;
    std::optional<QString> chosen;
    // The dialog deletes itself on close and may also go with its parent window, so the QPointer
    // is tested before the selection is read. Cancelling leaves the result as nullopt.
    if (dialog && code == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        chosen = dialog->selectedFiles().first().trimmed();
    co_return chosen;
}

}  // namespace kelto
