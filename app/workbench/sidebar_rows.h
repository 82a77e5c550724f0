#pragma once

// The conversation list's rules, shared by both sidebar layouts: which
// conversations show where, in what order, the ten-row cut, the menus of a
// conversation and of a project, and the move bookkeeping. The views only
// draw the rows built here.

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

#include "app/ui/menu_choice.h"
#include "app/ui/project_item.h"
#include "app/ui/shell_enums.h"

namespace kelto {

enum class SidebarLayout { standard, classic };

struct SidebarListInputs {
    AppSection section = AppSection::chat;
    QString selectedProjectId;
    QString query;
    QList<ProjectGroup> groups;
    QList<ProjectItem> projects;
    QSet<QString> expandedLists;  // list keys whose "show more" is open (standard layout)
};

enum class SidebarRowKind {
    groupHeader,   // a user project
    project,       // a conversation
    showMore,      // the cut list's toggle
    emptyGroup,    // an open project without rows
    sectionLabel,  // "对话", "置顶", "项目"
    noMatch,       // the empty search
};

struct SidebarRow {
    SidebarRowKind kind = SidebarRowKind::project;
    QString key;      // the row's object name, stable while its subject is
    int index = -1;   // into the projects (project rows) or the groups (group rows)
    QString listKey;  // the list a conversation or toggle row belongs to
    QString text;     // labels and messages
    bool selected = false;
    bool expanded = false;  // group open, or show-more opened
    bool searching = false;
    int count = 0;  // a group's non-archived conversations

    friend bool operator==(const SidebarRow&, const SidebarRow&) = default;
};

namespace sidebarrows {

inline constexpr int kCutRows = 10;
inline constexpr int kMovePitch = 36;
inline constexpr const char* kLooseListKey = "loose";

// The query trimmed and lower-cased.
QString normalizedQuery(const QString& query);
// Groups other than the default one, in their order.
QList<ProjectGroup> userGroups(const QList<ProjectGroup>& groups);
// The group id matches, or the conversation's group is unknown and `group`
// is the default one.
bool belongsToGroup(const ProjectGroup& group, const ProjectItem& project, const QList<ProjectGroup>& groups);

// Indices into `projects`, in list order.
QList<int> pinnedProjects(const SidebarListInputs& in);
QList<int> groupProjects(const SidebarListInputs& in, const ProjectGroup& group);
QList<int> looseProjects(const SidebarListInputs& in);

// Pinned first, then each open (or, while searching, every) user group's
// conversations, then the loose ones.
QStringList visibleProjectOrder(const SidebarListInputs& in);

// Every row of the list, top to bottom, for `layout`.
QList<SidebarRow> buildRows(const SidebarListInputs& in, SidebarLayout layout);
// The conversation ids of `rows` in displayed order.
QStringList displayedOrder(const QList<SidebarRow>& rows, const QList<ProjectItem>& projects);

QString showMoreKey(const QString& listKey);

// The conversation's menu, for its "More" button and its right-click menu.
QList<MenuChoice> conversationActionChoices(const std::optional<QString>& groupId, const QList<ProjectGroup>& groups,
                                            bool pinned);

struct ProjectMenuActions {
    std::function<void(const QString& id, const QString& groupId)> move;
    std::function<void(const QString& id)> togglePin;
    std::function<void(const QString& id)> rename;
    std::function<void(const QString& id)> archive;
    std::function<void(const QString& id)> remove;
};
// Acts on a conversation menu value; unknown values do nothing.
void handleProjectMenu(const QString& value, const QString& id, const ProjectMenuActions& actions);

// The "项目操作" menu of a group; `folderName` is the subtitle of its settings
// entry (empty: none).
QList<MenuChoice> projectGroupChoices(const ProjectGroup& group, const QString& folderName);
struct GroupMenuActions {
    std::function<void(const QString& id)> newChat;
    std::function<void(const QString& id)> edit;
    std::function<void(const QString& id)> remove;
};
// "new", "rename", anything else deletes (the menu offers delete only when
// the group may be deleted).
void handleGroupMenu(const QString& value, const QString& id, const GroupMenuActions& actions);

}  // namespace sidebarrows

// Where each conversation stood in the visible order before its last change,
// so that moved rows slide from their old place.
class SidebarMoveTracker {
public:
    // Takes the new order; true when it differs from the last one.
    bool update(const QStringList& order);
    int generation() const { return m_generation; }
    // (previous position − `position`) × the row pitch, 0 for a newcomer.
    int offsetFor(const QString& id, int position) const;
    // "sidebar-move-" + id + "-" + generation + "-" + offset.
    QString moveKey(const QString& id, int position) const;

private:
    QStringList m_order;
    bool m_started = false;
    QHash<QString, int> m_previousIndex;
    int m_generation = 0;
};

}  // namespace kelto
