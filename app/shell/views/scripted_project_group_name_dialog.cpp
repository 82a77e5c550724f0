/*
 * Stands in for the group dialog by logging each opening and handing back a preset answer, if need
 * be after a wait on the released signal.
 */
#include "app/shell/views/scripted_project_group_name_dialog.h"

#include <QCoroSignal>

#include <QPointer>

namespace kelto {

QCoro::Task<std::optional<ProjectGroupDialogResult>> ScriptedProjectGroupNameDialog::open(
    QWidget*, std::optional<QString> initialName, std::optional<QString> initialFolder) {
    openings.append({std::move(initialName), std::move(initialFolder)});
    if (hold) {
        QPointer<ScriptedProjectGroupNameDialog> self(this);
        ++m_waiting;
        auto releasing = qCoro(this, &ScriptedProjectGroupNameDialog::released);
        co_await releasing;
        // Destroyed during the wait: touch no member, not even the counter.
        if (!self) co_return std::nullopt;
        --m_waiting;
    }
    // co_return moves from what it is given: keep `answer` for the next opening.
    std::optional<ProjectGroupDialogResult> given = answer;
    co_return given;
}

void ScriptedProjectGroupNameDialog::release() {
    // Cleared before the signal, so openings made by resumed code do not wait.
    hold = false;
    emit released();
}

}  // namespace kelto
