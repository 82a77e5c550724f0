#pragma once

// Conversations and groups as the sidebars list them.

#include <QString>

#include <optional>

namespace kelto {

struct ProjectItem {
    QString id;
    QString title;
    QString timeLabel;  // "最近" / "Recent" when there is no time to show
    std::optional<QString> groupId;
    bool pinned = false;
    bool archived = false;

    friend bool operator==(const ProjectItem&, const ProjectItem&) = default;
};

struct ProjectGroup {
    static constexpr const char* kBuiltInId = "zemtrel-projects";
    static constexpr const char* kBuiltInTitle = "Kelto 工作区";

    QString id;
    QString title;
    bool locked = false;
    bool collapsed = false;
    std::optional<QString> workspaceRoot;  // the folder new conversations of the group use

    friend bool operator==(const ProjectGroup&, const ProjectGroup&) = default;
};

// What the group-name dialog returns: a trimmed, non-empty name.
struct ProjectGroupDialogResult {
    QString name;
    std::optional<QString> workspaceRoot;

    friend bool operator==(const ProjectGroupDialogResult&, const ProjectGroupDialogResult&) = default;
};

enum class SidebarProjectExitKind { archive, delete_ };

}  // namespace kelto
