#pragma once

// A ProjectGroupNameDialog for tests: records what it was opened with and
// answers `answer`, at once or, with `hold`, when release() is called.

#include <QList>
#include <QObject>

#include "app/shell/views/project_group_name_dialog.h"

namespace kelto {

class ScriptedProjectGroupNameDialog final : public QObject, public ProjectGroupNameDialog {
    Q_OBJECT
public:
    struct Opening {
        std::optional<QString> initialName;
        std::optional<QString> initialFolder;
    };

    std::optional<ProjectGroupDialogResult> answer;
    bool hold = false;
    QList<Opening> openings;

    QCoro::Task<std::optional<ProjectGroupDialogResult>> open(QWidget* context, std::optional<QString> initialName,
                                                              std::optional<QString> initialFolder) override;

    // Answers every held opening with the current `answer`.
    void release();
    int waiting() const { return m_waiting; }

signals:
    void released();

private:
    int m_waiting = 0;
};

}  // namespace kelto
