#pragma once

// Every question the shell's conversation operations ask the user: the
// confirmations, the answer feedback, the group dialog and the system's
// file and folder pickers. The shell's views answer them on the window's
// overlay (KeltoShellDialogs); tests answer them with ScriptedShellDialogs.

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

#include <QCoroTask>

#include "app/ui/project_item.h"

namespace kelto {

struct ShellConfirmation {
    QString title;
    QString message;
    QString confirmLabel;
    bool danger = false;

    friend bool operator==(const ShellConfirmation&, const ShellConfirmation&) = default;
};

class ShellDialogs {
public:
    virtual ~ShellDialogs() = default;

    // True only when the user confirmed.
    virtual QCoro::Task<bool> confirm(ShellConfirmation confirmation) = 0;
    // {"type": "helpful" | "issue", "comment": trimmed text}, or none when cancelled.
    virtual QCoro::Task<std::optional<QHash<QString, QString>>> assistantFeedback() = 0;
    // Empty for a new group, else filled; none when dismissed.
    virtual QCoro::Task<std::optional<ProjectGroupDialogResult>> projectGroupName(
        std::optional<QString> initialName, std::optional<QString> initialFolder) = 0;
    // The chosen folder, or none when cancelled.
    virtual QCoro::Task<std::optional<QString>> directoryPath(QString initialDirectory) = 0;
    // The chosen files (several may be chosen), empty when cancelled.
    virtual QCoro::Task<QStringList> openFiles() = 0;
};

}  // namespace kelto
