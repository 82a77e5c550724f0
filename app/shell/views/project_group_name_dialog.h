#pragma once

// The group dialog as the shell asks it: empty for a new group, or filled
// with a group's title and working folder. The sidebar's dialog widget
// implements it; tests answer it with ScriptedProjectGroupNameDialog.

#include <QCoroTask>

#include <QString>

#include <optional>

#include "app/ui/project_item.h"

class QWidget;

namespace kelto {

class ProjectGroupNameDialog {
public:
    virtual ~ProjectGroupNameDialog() = default;

    // The entered name (trimmed, never empty) and the chosen folder, or
    // nothing when the dialog was dismissed. `context` is a widget of the
    // window whose overlay shows the dialog.
    virtual QCoro::Task<std::optional<ProjectGroupDialogResult>> open(QWidget* context,
                                                                      std::optional<QString> initialName,
                                                                      std::optional<QString> initialFolder) = 0;
};

}  // namespace kelto
