/*
 * Puts the shell's questions to the user and returns the answers as coroutines, so the caller
 * waits while the event loop keeps running. The confirmation, feedback and group dialogs need the
 * context widget, and without it they return the same answer as a dismissal: false or none. The
 * folder and file choosers share choose(), which also works without a context, and treat an empty
 * list as cancelled.
 */
#include "app/shell/views/kelto_shell_dialogs.h"

#include <QCoroSignal>

#include <QFileDialog>

#include "app/shell/views/assistant_feedback_dialog.h"
#include "app/ui/views/kelto_confirm.h"

namespace kelto {

namespace {

// A chooser shown without a nested event loop; the chosen paths, empty when
// cancelled.
QCoro::Task<QStringList> choose(QWidget* context, QFileDialog::FileMode mode, QString directory) {
    // The dialog deletes itself on closing, so it is held by a QPointer, which turns null at that
    // moment.
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(mode);
    if (mode == QFileDialog::Directory) dialog->setOption(QFileDialog::ShowDirsOnly);
    if (!directory.isEmpty()) dialog->setDirectory(directory);
    // The wait for the signal is prepared before open(), so that the end of the dialog cannot be
    // missed.
    auto finished = qCoro(dialog.data(), &QFileDialog::finished);
    dialog->open();
    const int result = co_await finished;
    QStringList chosen;
    // The selection can be read only while the dialog still exists; if it is gone, the list stays
    // empty, as for a cancelled one.
    if (dialog && result == QDialog::Accepted) chosen = dialog->selectedFiles();
    co_return chosen;
}

}  // namespace

KeltoShellDialogs::KeltoShellDialogs(QWidget* context) : m_context(context) {}

QCoro::Task<bool> KeltoShellDialogs::confirm(ShellConfirmation confirmation) {
    if (!m_context) co_return false;
    QCoro::Task<bool> asking = showKeltoConfirm(m_context, confirmation.confirmLabel, confirmation.message,
                                                confirmation.title, confirmation.danger);
    const bool confirmed = co_await asking;
    co_return confirmed;
}

QCoro::Task<std::optional<QHash<QString, QString>>> KeltoShellDialogs::assistantFeedback() {
    if (!m_context) co_return std::nullopt;
    QCoro::Task<std::optional<QHash<QString, QString>>> asking = showAssistantFeedbackDialog(m_context);
    std::optional<QHash<QString, QString>> answer = co_await asking;
    co_return answer;
}

QCoro::Task<std::optional<ProjectGroupDialogResult>> KeltoShellDialogs::projectGroupName(
    std::optional<QString> initialName, std::optional<QString> initialFolder) {
    // The group dialog is set from outside after construction and may be null; both it and the
    // context are checked before the call.
    if (!m_context || !m_groupDialog) co_return std::nullopt;
    QCoro::Task<std::optional<ProjectGroupDialogResult>> asking =
        m_groupDialog->open(m_context, std::move(initialName), std::move(initialFolder));
    std::optional<ProjectGroupDialogResult> answer = co_await asking;
    co_return answer;
}

// An empty initial directory leaves the chooser at its own default place. In this mode one folder
// is picked, so the first path is the answer.
QCoro::Task<std::optional<QString>> KeltoShellDialogs::directoryPath(QString initialDirectory) {
    QCoro::Task<QStringList> choosing = choose(m_context, QFileDialog::Directory, initialDirectory);
    const QStringList chosen = co_await choosing;
    if (chosen.isEmpty()) co_return std::nullopt;
    co_return chosen.first();
}

QCoro::Task<QStringList> KeltoShellDialogs::openFiles() {
    QCoro::Task<QStringList> choosing = choose(m_context, QFileDialog::ExistingFiles, QString());
    QStringList chosen = co_await choosing;
    co_return chosen;
}

}  // namespace kelto
