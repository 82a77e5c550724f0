/*
 * Builds the sidebar's flat row list from projects, groups and a query, along with the menus for
 * its entries. One sorting pass assigns each non-archived conversation that fits the query to the
 * pinned, a group's or the loose list; the order functions and buildRows all read from it and so
 * agree on membership. Lists and rows refer to conversations by index into the input, so they are
 * valid only with that same input. SidebarMoveTracker separately remembers the last two differing
 * orders to tell how far an entry moved.
 */
#include "app/workbench/sidebar_rows.h"

#include <utility>

#include "app/workbench/workbench_texts.h"
#include "engine/text.h"

namespace kelto {

namespace {

using wbtext::pick;

const QString& defaultGroupId() {
    static const QString id = QString::fromLatin1(ProjectGroup::kBuiltInId);
    return id;
}

// Expects a query already lowered by normalizedQuery; an empty one matches every title.
bool titleMatches(const QString& title, const QString& q) { return q.isEmpty() || title.toLower().contains(q); }

// Leaves out the built-in group, whose conversations are handled as loose ones.
QSet<QString> userGroupIds(const QList<ProjectGroup>& groups) {
    QSet<QString> ids;
    for (const ProjectGroup& g : groups)
        if (g.id != defaultGroupId()) ids.insert(g.id);
    return ids;
}

// One pass over the conversations: which list each belongs to, given the
// query. Titles are lower-cased once per build.
struct Sorted {
    // The lists hold indexes into in.projects, in input order.
    QList<int> pinned;
    QHash<QString, QList<int>> byGroup;  // user group id → its conversations (rule 3)
    QList<int> loose;
    QHash<QString, int> counts;  // user group id → non-archived conversations
};

// Pinned conversations leave their group and are listed once. A group id that is missing, built-in
// or unknown makes a conversation loose, so none is lost when its group no longer exists.
Sorted sortProjects(const SidebarListInputs& in, const QString& q) {
    Sorted out;
    const QSet<QString> users = userGroupIds(in.groups);
    QHash<QString, bool> groupTitleMatches;
    // Group titles are tested once here rather than for every conversation; an empty query never
    // counts as a title hit.
    for (const ProjectGroup& g : in.groups)
        if (g.id != defaultGroupId()) groupTitleMatches.insert(g.id, !q.isEmpty() && g.title.toLower().contains(q));
    for (int i = 0; i < in.projects.size(); ++i) {
        const ProjectItem& p = in.projects[i];
        if (p.archived) continue;
        const QString gid = p.groupId.value_or(QString());
        const bool inUser = users.contains(gid);
        // Counted before the pin and query tests, so a group's count includes its pinned
        // conversations and doesn't shrink during a search.
        if (inUser) out.counts[gid] += 1;
        if (p.pinned) {
            if (titleMatches(p.title, q)) out.pinned << i;
            continue;
        }
        if (inUser) {
            // A hit on the group's title keeps all its unpinned conversations, even those whose
            // own titles don't match.
            if (q.isEmpty() || groupTitleMatches.value(gid) || p.title.toLower().contains(q)) out.byGroup[gid] << i;
        } else if (titleMatches(p.title, q)) {
            out.loose << i;
        }
    }
    return out;
}

// Appends a list's conversation rows and, when the list can be cut, a toggle row after them. The
// toggle also stays when the list is expanded, so that it can be shut again.
void appendList(QList<SidebarRow>& rows, const SidebarListInputs& in, const QString& listKey, const QList<int>& list,
                bool searching, bool mayCut) {
    // Stays -1 when the selection is not in this list, which passes the cut test below.
    int selectedAt = -1;
    for (int i = 0; i < list.size(); ++i)
        if (in.projects[list[i]].id == in.selectedProjectId) selectedAt = i;
    // A selected conversation beyond the cut turns collapsing off: the whole list is shown without
    // a toggle, so the selection can't be hidden. A search shows the whole list too.
    const bool collapsible =
        mayCut && !searching && list.size() > sidebarrows::kCutRows && selectedAt < sidebarrows::kCutRows;
    const bool expanded = in.expandedLists.contains(listKey);
    const int shown = collapsible && !expanded ? sidebarrows::kCutRows : int(list.size());
    const bool chat = in.section == AppSection::chat;
    for (int i = 0; i < shown; ++i) {
        const ProjectItem& p = in.projects[list[i]];
        SidebarRow row;
        row.kind = SidebarRowKind::project;
        row.key = QStringLiteral("project-") + p.id;
        // Index into in.projects, not the position in this list; displayedOrder looks the
        // conversation up with it.
        row.index = list[i];
        row.listKey = listKey;
        row.text = p.title;
        // The highlight appears only in the chat section, though the selected id may still be set
        // in others.
        row.selected = chat && p.id == in.selectedProjectId;
        row.searching = searching;
        rows << row;
    }
    if (collapsible) {
        SidebarRow more;
        more.kind = SidebarRowKind::showMore;
        more.key = sidebarrows::showMoreKey(listKey);
        more.listKey = listKey;
        more.expanded = expanded;
        more.text = expanded ? pick("收起", "Show less") : pick("显示更多", "Show more");
        rows << more;
    }
}

SidebarRow label(const QString& key, const QString& text) {
    SidebarRow row;
    row.kind = SidebarRowKind::sectionLabel;
    row.key = key;
    row.text = text;
    return row;
}

}  // namespace

namespace sidebarrows {

QString normalizedQuery(const QString& query) { return text::trimmed(query).toLower(); }

QList<ProjectGroup> userGroups(const QList<ProjectGroup>& groups) {
    QList<ProjectGroup> out;
    for (const ProjectGroup& g : groups)
        if (g.id != defaultGroupId()) out << g;
    return out;
}

// The built-in group also takes conversations whose group id is missing or matches no group, in
// line with the loose list.
bool belongsToGroup(const ProjectGroup& group, const ProjectItem& project, const QList<ProjectGroup>& groups) {
    const QString gid = project.groupId.value_or(QString());
    if (gid == group.id) return true;
    if (group.id != defaultGroupId()) return false;
    for (const ProjectGroup& g : groups)
        if (g.id == gid) return false;
    return true;
}

QList<int> pinnedProjects(const SidebarListInputs& in) { return sortProjects(in, normalizedQuery(in.query)).pinned; }

// Only user groups have lists, so the built-in group gives an empty result; its conversations are
// in looseProjects.
QList<int> groupProjects(const SidebarListInputs& in, const ProjectGroup& group) {
    return sortProjects(in, normalizedQuery(in.query)).byGroup.value(group.id);
}

QList<int> looseProjects(const SidebarListInputs& in) { return sortProjects(in, normalizedQuery(in.query)).loose; }

// Gives pinned, grouped and loose conversations in this order for each layout, and ignores the cut
// behind "show more". displayedOrder gives the order of the rows actually built.
QStringList visibleProjectOrder(const SidebarListInputs& in) {
    const QString q = normalizedQuery(in.query);
    const Sorted s = sortProjects(in, q);
    QStringList ids;
    for (int i : s.pinned) ids << in.projects[i].id;
    for (const ProjectGroup& g : in.groups) {
        // A search opens collapsed groups, so their conversations count as visible then.
        if (g.id == defaultGroupId() || (g.collapsed && q.isEmpty())) continue;
        for (int i : s.byGroup.value(g.id)) ids << in.projects[i].id;
    }
    for (int i : s.loose) ids << in.projects[i].id;
    return ids;
}

// The standard layout puts the pinned section last and lets long lists be cut; the other one puts
// it first, adds a projects label and shows lists in full.
QList<SidebarRow> buildRows(const SidebarListInputs& in, SidebarLayout layout) {
    const QString q = normalizedQuery(in.query);
    const bool searching = !q.isEmpty();
    const Sorted s = sortProjects(in, q);
    const bool standard = layout == SidebarLayout::standard;
    QList<SidebarRow> rows;
    // Only an estimate to spare reallocations; the list still grows if more rows are needed.
    rows.reserve(in.projects.size() + in.groups.size() * 2 + 8);

    auto pinnedSection = [&] {
        if (s.pinned.isEmpty()) return;
        rows << label(QStringLiteral("sidebar-label-pinned"), S::pinnedSection());
        // Pinned conversations are never cut, in either layout.
        appendList(rows, in, QStringLiteral("pinned"), s.pinned, searching, false);
    };
    if (!standard) pinnedSection();
    if (!standard) {
        SidebarRow projects = label(QStringLiteral("sidebar-label-projects"), S::projectsSection());
        rows << projects;
    }
    bool anyGroupTitle = false;
    for (int gi = 0; gi < in.groups.size(); ++gi) {
        const ProjectGroup& g = in.groups[gi];
        if (g.id == defaultGroupId()) continue;
        const bool titleHit = searching && g.title.toLower().contains(q);
        anyGroupTitle = anyGroupTitle || titleHit;
        const QList<int> list = s.byGroup.value(g.id);
        // During a search a group stays if its title matches or a conversation in it does.
        if (searching && !titleHit && list.isEmpty()) continue;
        const bool open = !g.collapsed || searching;
        SidebarRow header;
        header.kind = SidebarRowKind::groupHeader;
        header.key = QStringLiteral("group-toggle-") + g.id;
        // For group rows the index points into in.groups, while conversation rows point into
        // in.projects.
        header.index = gi;
        header.text = g.title;
        header.expanded = open;
        header.searching = searching;
        header.count = s.counts.value(g.id);
        rows << header;
        if (!open) continue;
        // Reached with a count above zero too, when all the group's conversations are pinned. In a
        // search it means that just the group's title matched.
        if (list.isEmpty()) {
            SidebarRow empty;
            empty.kind = SidebarRowKind::emptyGroup;
            empty.key = QStringLiteral("group-empty-") + g.id;
            empty.index = gi;
            empty.listKey = g.id;
            empty.searching = searching;
            empty.text = searching  ? pick("此项目没有匹配的对话", "No matching chats in this project")
                         : standard ? pick("在此项目新建对话", "New chat in project")
                                    : pick("新建对话", "New chat");
            rows << empty;
            continue;
        }
        appendList(rows, in, g.id, list, searching, standard);
    }
    if (!s.loose.isEmpty()) {
        rows << label(QStringLiteral("sidebar-label-chats"), S::chatsSection());
        appendList(rows, in, QString::fromLatin1(kLooseListKey), s.loose, searching, standard);
    }
    if (standard) pinnedSection();
    bool anyConversation = !s.pinned.isEmpty() || !s.loose.isEmpty();
    for (auto it = s.byGroup.cbegin(); !anyConversation && it != s.byGroup.cend(); ++it)
        anyConversation = !it->isEmpty();
    // A group whose title matches already has a row, so the message appears only when neither a
    // title nor a conversation matched.
    if (searching && !anyConversation && !anyGroupTitle) {
        SidebarRow none = label(QStringLiteral("sidebar-no-match"), S::noMatchInSidebar());
        none.kind = SidebarRowKind::noMatch;
        rows << none;
    }
    return rows;
}

// Needs the same project list the rows were built from, since it resolves their indexes.
// Conversations in shut groups or behind the cut have no row and are left out.
QStringList displayedOrder(const QList<SidebarRow>& rows, const QList<ProjectItem>& projects) {
    QStringList ids;
    for (const SidebarRow& r : rows)
        if (r.kind == SidebarRowKind::project) ids << projects[r.index].id;
    return ids;
}

QString showMoreKey(const QString& listKey) { return QStringLiteral("sidebar-show-more-") + listKey; }

// Builds a conversation's menu. Moving is offered only to user groups other than its own, and the
// way out of a project only to a conversation that is in one.
QList<MenuChoice> conversationActionChoices(const std::optional<QString>& groupId, const QList<ProjectGroup>& groups,
                                            bool pinned) {
    const QString gid = groupId.value_or(QString());
    bool known = false;
    for (const ProjectGroup& g : groups) known = known || g.id == gid;
    // An id that matches no group counts as being outside any project, so there is nothing to be
    // removed from.
    const bool inProject = gid != defaultGroupId() && known;
    QList<MenuChoice> targets;
    for (const ProjectGroup& g : groups) {
        if (g.id == gid || g.id == defaultGroupId()) continue;
        MenuChoice c;
        c.value = QStringLiteral("move:") + g.id;
        c.label = g.title;
        targets << c;
    }
    const QString removeLabel = pick("移出项目", "Remove from project");
    const QString removeValue = QStringLiteral("move:") + defaultGroupId();
    // With other targets, removal closes the move submenu. Without any, as when the conversation's
    // project is the only one, it becomes a top-level entry further down. Both use the same value,
    // so the handler needs no distinction.
    if (inProject && !targets.isEmpty()) {
        MenuChoice out;
        out.value = removeValue;
        out.label = removeLabel;
        out.dividerBefore = true;
        targets << out;
    }
    QList<MenuChoice> menu;
    MenuChoice pin;
    pin.shortcut = QStringLiteral("P");
    pin.value = QStringLiteral("pin");
    pin.label = pinned ? pick("取消置顶", "Unpin") : pick("置顶", "Pin");
    menu << pin;
    MenuChoice rename;
    rename.shortcut = QStringLiteral("R");
    rename.value = QStringLiteral("rename");
    rename.label = pick("重命名", "Rename");
    menu << rename;
    if (!targets.isEmpty()) {
        MenuChoice move;
        move.value = QStringLiteral("move");
        move.label = pick("移动到项目", "Move to project");
        move.children = targets;
        menu << move;
    } else if (inProject) {
        MenuChoice out;
        out.value = removeValue;
        out.label = removeLabel;
        menu << out;
    }
    MenuChoice archive;
    archive.shortcut = QStringLiteral("A");
    archive.value = QStringLiteral("archive");
    archive.label = pick("归档", "Archive");
    archive.dividerBefore = true;
    menu << archive;
    MenuChoice del;
    del.shortcut = QStringLiteral("D");
    del.value = QStringLiteral("delete");
    del.label = pick("删除", "Delete");
    del.destructive = true;
    menu << del;
    return menu;
}

// Counterpart of conversationActionChoices; an unset callback is skipped.
void handleProjectMenu(const QString& value, const QString& id, const ProjectMenuActions& a) {
    auto call = [&](const std::function<void(const QString&)>& f) {
        if (f) f(id);
    };
    if (value.startsWith(QLatin1String("move:"))) {
        // Drops the five characters of "move:", so "move:g1" passes "g1". Removal from a project
        // arrives here as a move to the built-in group.
        if (a.move) a.move(id, value.mid(5));
    } else if (value == QLatin1String("pin")) {
        call(a.togglePin);
    } else if (value == QLatin1String("rename")) {
        call(a.rename);
    } else if (value == QLatin1String("archive")) {
        call(a.archive);
    } else if (value == QLatin1String("delete")) {
        call(a.remove);
    }
}

QList<MenuChoice> projectGroupChoices(const ProjectGroup& group, const QString& folderName) {
    QList<MenuChoice> menu;
    MenuChoice add;
    add.shortcut = QStringLiteral("N");
    add.value = QStringLiteral("new");
    add.label = QStringLiteral("在此项目中新建对话");
    menu << add;
    MenuChoice settings;
    settings.value = QStringLiteral("rename");
    settings.label = pick("项目设置", "Project settings");
    if (!folderName.isEmpty()) settings.subtitle = folderName;
    menu << settings;
    // A locked group gets no delete entry.
    if (!group.locked) {
        MenuChoice del;
        del.shortcut = QStringLiteral("D");
        del.value = QStringLiteral("delete");
        del.label = QStringLiteral("删除项目");
        del.dividerBefore = true;
        del.destructive = true;
        menu << del;
    }
    return menu;
}

void handleGroupMenu(const QString& value, const QString& id, const GroupMenuActions& a) {
    // The value "rename" leads to the edit callback, as that entry is labelled as the project
    // settings.
    const auto& f = value == QLatin1String("new") ? a.newChat : value == QLatin1String("rename") ? a.edit : a.remove;
    if (f) f(id);
}

}  // namespace sidebarrows

// The orders are compared id by id, which is the same as comparing them
// joined with "|" but builds no text.
bool SidebarMoveTracker::update(const QStringList& order) {
    // An unchanged order leaves the generation and the previous positions alone, so repeated
    // updates keep offsets and keys steady.
    if (m_started && order == m_order) return false;
    const bool first = !m_started;
    m_started = true;
    // Stores the new order and hands back the old one, which the positions below are built from.
    const QStringList old = std::exchange(m_order, order);
    // The first order is only a baseline: there is nothing to have moved from, so no change is
    // reported.
    if (first) return false;
    m_previousIndex.clear();
    m_previousIndex.reserve(old.size());
    for (int i = 0; i < old.size(); ++i) m_previousIndex.insert(old[i], i);
    ++m_generation;
    return true;
}

// Distance from the old place to the new one: an entry that went from 4 to 1 gets three pitches,
// and one that moved down gets a negative offset. An id absent from the previous order gets 0.
int SidebarMoveTracker::offsetFor(const QString& id, int position) const {
    const auto it = m_previousIndex.constFind(id);
    return it == m_previousIndex.cend() ? 0 : (*it - position) * sidebarrows::kMovePitch;
}

// The generation makes the key differ after each change of order, even for an entry whose offset
// is the same as before.
QString SidebarMoveTracker::moveKey(const QString& id, int position) const {
    return QStringLiteral("sidebar-move-%1-%2-%3").arg(id).arg(m_generation).arg(offsetFor(id, position));
}

}  // namespace kelto
