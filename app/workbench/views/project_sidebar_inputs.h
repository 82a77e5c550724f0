#pragma once

// Everything the shell hands the conversation sidebars, set again on every
// change. The classic layout copies what it uses from the same value.

#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/kelto_billing_snapshot.h"
#include "app/ui/menu_choice.h"
#include "app/ui/project_item.h"
#include "app/ui/shell_enums.h"

namespace kelto {

class SidebarRenameField;

// The pending release as the shell offers it (the standard layout draws no
// prompt; the value rides along for the layout that does).
struct SidebarReleasePrompt {
    bool pending = false;
    bool mandatory = false;
    bool installing = false;
    std::function<void()> open;
    std::function<void()> dismiss;
};

struct ProjectSidebarInputs {
    QString key = QStringLiteral("project-sidebar");
    // Shown under the list and the quota notice; the sidebar takes it.
    QPointer<QWidget> footer;
    QList<MenuChoice> notifications;
    bool notificationDot = false;
    std::function<void(const QString& value)> onNotification;

    double width = 280;
    bool translucent = false;
    // The one colour the parent paints beneath the sidebar, where it does:
    // a translucent sidebar then fills its blend over it, opaque.
    std::function<QColor()> backdrop;
    AppSection section = AppSection::chat;
    QString selectedProjectId;
    QString query;
    QList<ProjectGroup> groups;
    QList<ProjectItem> projects;
    std::function<QString(const ProjectItem&)> timeLabelFor;
    QSet<QString> runningIds;
    QSet<QString> finishedIds;
    QHash<QString, SidebarProjectExitKind> exitKinds;
    std::optional<QString> renamingId;
    QPointer<SidebarRenameField> renameField;

    std::function<void(const QString&)> onQueryChanged;
    std::function<void()> onAddProject;
    std::function<void(const QString& groupId)> onToggleProject;
    std::function<void(const QString& groupId)> onDeleteProject;
    std::function<void(const QString& groupId)> onEditProject;
    std::function<void(const QString& groupId)> onNewChatInProject;
    std::function<void(const QString& id, const QString& groupId)> onMoveProject;
    std::function<void()> onNewStandaloneChat;
    std::function<void(const QString& id, AppSection section)> onSelectProject;
    std::function<void(AppSection section)> onSelectSection;
    std::function<void(const QString& id)> onTogglePin;
    std::function<void(const QString& id)> onRename;
    std::function<void(const QString& id)> onArchive;
    std::function<void(const QString& id)> onDelete;
    std::function<void()> onCommitRename;
    std::function<void()> onCancelRename;
    std::optional<KeltoBillingSnapshot> billing;
    std::function<void(const QString& categoryLabel)> onOpenSettingsCategory;

    // The account row of the classic layout.
    std::optional<AccountSession> account;
    std::function<void()> onOpenSettings;
    std::function<void()> onSignOut;
    SidebarReleasePrompt release;
};

}  // namespace kelto
