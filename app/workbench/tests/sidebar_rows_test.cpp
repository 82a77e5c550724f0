/*
 * Checks the logic behind the sidebar without any widget: how groups and conversations become a
 * flat list of rows, which entries a menu gets, and how a chosen menu value reaches its call-back.
 * Many list tests take sample(), change an input or two and compare the outcome as text lines from
 * shape(). The standard and classic layouts are fed the same inputs; they differ in section order
 * and in whether long lists are cut. Row and menu texts follow the global UI language, which
 * therefore matters to every comparison of labels. The last test covers the offsets from which
 * moved rows start their slide.
 */
#include <gtest/gtest.h>

#include "app/ui/string_table.h"
#include "app/workbench/sidebar_rows.h"

using namespace kelto;
using namespace kelto::sidebarrows;

namespace {

// Without a group argument the conversation has no group id at all, which is a different input
// from naming the default group or a missing one; all three end up as loose conversations.
ProjectItem item(const QString& id, const QString& title, std::optional<QString> group = std::nullopt,
                 bool pinned = false, bool archived = false) {
    ProjectItem p;
    p.id = id;
    p.title = title;
    p.groupId = std::move(group);
    p.pinned = pinned;
    p.archived = archived;
    return p;
}

ProjectGroup group(const QString& id, const QString& title, bool collapsed = false, bool locked = false) {
    ProjectGroup g;
    g.id = id;
    g.title = title;
    g.collapsed = collapsed;
    g.locked = locked;
    return g;
}

// The group whose conversations are listed as loose chats instead of under a header of their own.
const QString kDefault = QString::fromLatin1(ProjectGroup::kBuiltInId);

// The rows as "kind:key" lines, easy to compare whole.
QStringList shape(const QList<SidebarRow>& rows) {
    QStringList out;
    for (const SidebarRow& r : rows) {
        // Indexed by the numeric value of the row kind, so the names must stay in the order of
        // SidebarRowKind. A new kind needs its name at the same position, or the lookup reads the
        // wrong entry or runs past the array.
        static const char* kinds[] = {"group", "project", "more", "empty", "label", "none"};
        out << QString::fromLatin1(kinds[int(r.kind)]) + QLatin1Char(':') + r.key;
    }
    return out;
}

QStringList labels(const QList<MenuChoice>& menu) {
    QStringList out;
    for (const MenuChoice& c : menu) out << c.label;
    return out;
}

// One conversation for each case: "a" in an open project, "b" pinned, "c" in a collapsed project,
// "d" in the default group, "e" in a group that does not exist, "f" archived. Tests address groups
// and projects by index, so add new entries at the end.
SidebarListInputs sample() {
    SidebarListInputs in;
    in.groups = {group(kDefault, "Kelto 工作区"), group("g1", "Alpha"), group("g2", "Beta", true)};
    in.projects = {item("a", "Draft plan", "g1"),        item("b", "Pinned note", "g1", true),
                   item("c", "Beta chat", "g2"),         item("d", "Loose one", kDefault),
                   item("e", "Orphan", QString("gone")), item("f", "Old", "g1", false, true)};
    return in;
}

}  // namespace

TEST(SidebarRows, StandardAndClassicLayOutTheSameSectionsInTheirOrder) {
    S::setUiLanguage("中文");
    const SidebarListInputs in = sample();
    // "c" is hidden by its collapsed project and "f" by being archived. "b" appears only in the
    // pinned section, not under Alpha, and "e" joins the loose chats.
    EXPECT_EQ(
        shape(buildRows(in, SidebarLayout::standard)),
        (QStringList{"group:group-toggle-g1", "project:project-a", "group:group-toggle-g2", "label:sidebar-label-chats",
                     "project:project-d", "project:project-e", "label:sidebar-label-pinned", "project:project-b"}));
    EXPECT_EQ(shape(buildRows(in, SidebarLayout::classic)),
              (QStringList{"label:sidebar-label-pinned", "project:project-b", "label:sidebar-label-projects",
                           "group:group-toggle-g1", "project:project-a", "group:group-toggle-g2",
                           "label:sidebar-label-chats", "project:project-d", "project:project-e"}));
    // The Part's order counts pinned first; collapsed groups are left out.
    EXPECT_EQ(visibleProjectOrder(in), (QStringList{"b", "a", "d", "e"}));
    // The archived conversation still counts nowhere; the pinned one counts in its group.
    EXPECT_EQ(buildRows(in, SidebarLayout::standard)[0].count, 2);
}

TEST(SidebarRows, MembershipFallsBackToTheDefaultGroup) {
    const SidebarListInputs in = sample();
    // The default group also takes conversations whose group is not in the list, so the whole list
    // has to be passed along with the group being asked about.
    const ProjectGroup def = in.groups[0];
    EXPECT_TRUE(belongsToGroup(def, in.projects[4], in.groups));   // "gone" names no group
    EXPECT_FALSE(belongsToGroup(def, in.projects[0], in.groups));  // g1 exists
    EXPECT_TRUE(belongsToGroup(in.groups[1], in.projects[0], in.groups));
    EXPECT_FALSE(belongsToGroup(in.groups[1], in.projects[4], in.groups));
    // The result holds indexes into in.projects, here those of "d" and "e", not ids.
    EXPECT_EQ(looseProjects(in), (QList<int>{3, 4}));
    EXPECT_EQ(userGroups(in.groups).size(), 2);
}

TEST(SidebarRows, UnpinningReturnsAConversationToItsProject) {
    SidebarListInputs in = sample();
    // "b" still carries its group id while pinned, so clearing the flag is enough to put it back
    // under Alpha, after "a" as in the input. The pinned label goes away with its last row.
    in.projects[1].pinned = false;
    const QStringList rows = shape(buildRows(in, SidebarLayout::standard));
    EXPECT_EQ(rows.mid(0, 3), (QStringList{"group:group-toggle-g1", "project:project-a", "project:project-b"}));
    EXPECT_FALSE(rows.contains("label:sidebar-label-pinned"));
}

TEST(SidebarRows, SearchOpensProjectsAndMatchesTitles) {
    S::setUiLanguage("中文");
    SidebarListInputs in = sample();
    // The query is trimmed and compared without regard to case, so this finds the project titled
    // "Beta".
    in.query = "  BETA ";
    // The collapsed project opens; its title matches, so all its conversations show.
    in.projects << item("c2", "Unrelated", "g2");
    // "Beta chat" would match by itself; "Unrelated" is listed only because its project's title
    // matches. Alpha has no match and loses its header.
    EXPECT_EQ(shape(buildRows(in, SidebarLayout::standard)),
              (QStringList{"group:group-toggle-g2", "project:project-c", "project:project-c2"}));
    EXPECT_EQ(visibleProjectOrder(in), (QStringList{"c", "c2"}));

    // "Pinned note" belongs to Alpha, yet Alpha's header is not shown for it, because a pinned
    // conversation is listed in the pinned section alone.
    in.query = "note";  // only the pinned one matches
    EXPECT_EQ(shape(buildRows(in, SidebarLayout::standard)),
              (QStringList{"label:sidebar-label-pinned", "project:project-b"}));

    in.query = "zzz";
    const QList<SidebarRow> none = buildRows(in, SidebarLayout::standard);
    ASSERT_EQ(shape(none), QStringList{"none:sidebar-no-match"});
    EXPECT_EQ(none[0].text, "没有匹配的项目或对话");
    EXPECT_TRUE(visibleProjectOrder(in).isEmpty());

    // A project with no conversations matched by title says so while searching.
    in.groups << group("g3", "Zzz box");
    const QList<SidebarRow> empty = buildRows(in, SidebarLayout::standard);
    EXPECT_EQ(shape(empty), (QStringList{"group:group-toggle-g3", "empty:group-empty-g3"}));
    EXPECT_EQ(empty[1].text, "此项目没有匹配的对话");
}

TEST(SidebarRows, AnOpenEmptyProjectOffersANewChat) {
    S::setUiLanguage("中文");
    SidebarListInputs in;
    in.groups = {group("g1", "Empty")};
    // Row 0 is the project's header and row 1 its empty row. The classic layout puts the projects
    // label on top, which moves the empty row to index 2.
    EXPECT_EQ(buildRows(in, SidebarLayout::standard)[1].text, "在此项目新建对话");
    EXPECT_EQ(buildRows(in, SidebarLayout::classic)[2].text, "新建对话");
    // A collapsed project hides its empty row too.
    in.groups[0].collapsed = true;
    EXPECT_EQ(shape(buildRows(in, SidebarLayout::standard)), QStringList{"group:group-toggle-g1"});
}

TEST(SidebarRows, LongListsAreCutToTenUnlessTheSelectionIsBelow) {
    S::setUiLanguage("中文");
    SidebarListInputs in;
    // None has a group, so all twelve are loose and the number in the id is also the position in
    // the list.
    for (int i = 0; i < 12; ++i) in.projects << item(QString("p%1").arg(i), QString("Chat %1").arg(i));
    // A toggle of nullopt means that no show-more row may appear at all, as opposed to one with a
    // certain text.
    struct Case {
        const char* name;
        QString selected;
        bool expanded;
        QString query;
        int projectRows;
        std::optional<QString> toggle;
    };
    // The cut keeps positions 0 to 9, so p10 is the first selection that lifts it. In the search
    // case "chat" matches all twelve titles, and a search is not cut either.
    const Case cases[] = {
        {"selected at 3", "p3", false, "", 10, QString("显示更多")},
        {"nothing selected", "", false, "", 10, QString("显示更多")},
        {"expanded", "p3", true, "", 12, QString("收起")},
        {"selected at 10", "p10", false, "", 12, std::nullopt},
        {"selected at 11", "p11", false, "", 12, std::nullopt},
        {"searching", "p3", false, "chat", 12, std::nullopt},
    };
    for (const Case& c : cases) {
        in.selectedProjectId = c.selected;
        in.query = c.query;
        // "loose" is the key of the list without a project, and it also ends the toggle's row key.
        in.expandedLists = c.expanded ? QSet<QString>{"loose"} : QSet<QString>{};
        const QList<SidebarRow> rows = buildRows(in, SidebarLayout::standard);
        int projects = 0;
        std::optional<QString> toggle;
        for (const SidebarRow& r : rows) {
            if (r.kind == SidebarRowKind::project) ++projects;
            if (r.kind == SidebarRowKind::showMore) {
                EXPECT_EQ(r.key, "sidebar-show-more-loose") << c.name;
                toggle = r.text;
            }
        }
        EXPECT_EQ(projects, c.projectRows) << c.name;
        EXPECT_EQ(toggle, c.toggle) << c.name;
        // The classic layout never cuts.
        EXPECT_EQ(displayedOrder(buildRows(in, SidebarLayout::classic), in.projects).size(), 12) << c.name;
    }
}

TEST(SidebarRows, OnlyTheSelectedRowInTheChatSectionIsSelected) {
    SidebarListInputs in = sample();
    in.selectedProjectId = "d";
    // Captures the inputs by reference and builds the rows anew on each call, so the change of
    // section below is seen. The selected id stays set; leaving the chat section alone clears the
    // mark.
    auto selected = [&] {
        QStringList ids;
        for (const SidebarRow& r : buildRows(in, SidebarLayout::standard))
            if (r.selected) ids << r.key;
        return ids;
    };
    EXPECT_EQ(selected(), QStringList{"project-d"});
    in.section = AppSection::settings;
    EXPECT_TRUE(selected().isEmpty());
}

TEST(SidebarRows, ConversationMenuFollowsTheProjects) {
    S::setUiLanguage("中文");
    const QList<ProjectGroup> one = {group(kDefault, "Kelto"), group("g1", "Alpha")};
    const QList<ProjectGroup> two = {group(kDefault, "Kelto"), group("g1", "Alpha"), group("g2", "Beta")};

    // The conversation is already in the only project, so there is no other target and removal
    // stands directly in the menu.
    EXPECT_EQ(labels(conversationActionChoices(QString("g1"), one, false)),
              (QStringList{"置顶", "重命名", "移出项目", "归档", "删除"}));
    // With a second project the third entry gets a submenu. Alpha is left out of it as the current
    // place, leaving Beta and the removal. The last argument says that the conversation is pinned,
    // which turns the first entry into unpinning.
    const QList<MenuChoice> inTwo = conversationActionChoices(QString("g1"), two, true);
    EXPECT_EQ(labels(inTwo), (QStringList{"取消置顶", "重命名", "移动到项目", "归档", "删除"}));
    ASSERT_TRUE(inTwo[2].children);
    EXPECT_EQ(labels(*inTwo[2].children), (QStringList{"Beta", "移出项目"}));
    EXPECT_EQ((*inTwo[2].children)[0].value, "move:g2");
    // Removal is a move like the others: the text after "move:" is the target group, so it needs
    // no action of its own.
    EXPECT_EQ((*inTwo[2].children)[1].value, "move:zemtrel-projects");
    EXPECT_TRUE((*inTwo[2].children)[1].dividerBefore);
    EXPECT_EQ(inTwo[0].shortcut, QString("P"));
    EXPECT_TRUE(inTwo[3].dividerBefore);
    EXPECT_TRUE(inTwo[4].destructive);

    // A loose conversation or one whose group is gone is offered the projects, never "移出项目".
    for (const std::optional<QString>& gid :
         {std::optional<QString>(kDefault), std::optional<QString>("gone"), std::optional<QString>()}) {
        const QList<MenuChoice> menu = conversationActionChoices(gid, two, false);
        EXPECT_EQ(labels(*menu[2].children), (QStringList{"Alpha", "Beta"}));
        // Without any project besides the default group, the move entry is left out entirely and
        // archive moves up to the third place.
        EXPECT_EQ(labels(conversationActionChoices(gid, {group(kDefault, "K")}, false)),
                  (QStringList{"置顶", "重命名", "归档", "删除"}));
    }
    S::setUiLanguage("English");
    EXPECT_EQ(labels(conversationActionChoices(QString("g1"), one, true)),
              (QStringList{"Unpin", "Rename", "Remove from project", "Archive", "Delete"}));
    // The language is global, and ALockedProjectCannotBeDeleted compares a Chinese label without
    // setting it, so it has to be put back here.
    S::setUiLanguage("中文");
}

TEST(SidebarRows, MenuValuesReachTheirActions) {
    QStringList calls;
    ProjectMenuActions a;
    a.move = [&](const QString& id, const QString& g) { calls << "move " + id + " " + g; };
    a.togglePin = [&](const QString& id) { calls << "pin " + id; };
    a.rename = [&](const QString& id) { calls << "rename " + id; };
    a.archive = [&](const QString& id) { calls << "archive " + id; };
    a.remove = [&](const QString& id) { calls << "delete " + id; };
    // "move" without a colon and target is not a move, and "bogus" is no known value; neither may
    // reach a call-back.
    for (const char* v : {"move:g2", "pin", "rename", "archive", "delete", "bogus", "", "move"})
        handleProjectMenu(v, "x", a);
    EXPECT_EQ(calls, (QStringList{"move x g2", "pin x", "rename x", "archive x", "delete x"}));
    // Missing call-backs do nothing.
    handleProjectMenu("pin", "x", ProjectMenuActions{});

    QStringList groupCalls;
    // Filled by position: new chat, edit, delete. The menu value "rename" goes to the second one.
    GroupMenuActions g{[&](const QString& id) { groupCalls << "new " + id; },
                       [&](const QString& id) { groupCalls << "edit " + id; },
                       [&](const QString& id) { groupCalls << "delete " + id; }};
    for (const char* v : {"new", "rename", "delete"}) handleGroupMenu(v, "g1", g);
    EXPECT_EQ(groupCalls, (QStringList{"new g1", "edit g1", "delete g1"}));
}

TEST(SidebarRows, ALockedProjectCannotBeDeleted) {
    QStringList values;
    // The lock removes the delete entry instead of showing it disabled. The second argument ends
    // up as the subtitle of the entry at index 1, as the last check shows.
    for (const MenuChoice& c : projectGroupChoices(group("g1", "A", false, true), "src")) values << c.value;
    EXPECT_EQ(values, (QStringList{"new", "rename"}));
    const QList<MenuChoice> open = projectGroupChoices(group("g1", "A"), "");
    ASSERT_EQ(open.size(), 3);
    EXPECT_EQ(open[2].label, "删除项目");
    EXPECT_EQ(open[1].subtitle, std::nullopt);
    EXPECT_EQ(projectGroupChoices(group("g1", "A"), "src")[1].subtitle, QString("src"));
}

TEST(SidebarRows, MoveOffsetsFollowTheOldPositions) {
    SidebarMoveTracker t;
    // The first order has nothing to be compared with, so it is only stored; an equal order
    // reports no change either, and the generation stays at 0.
    EXPECT_FALSE(t.update({"a", "b", "c"}));
    EXPECT_EQ(t.generation(), 0);
    EXPECT_EQ(t.offsetFor("a", 0), 0);
    EXPECT_FALSE(t.update({"a", "b", "c"}));
    EXPECT_TRUE(t.update({"c", "a", "b", "d"}));
    EXPECT_EQ(t.generation(), 1);
    // Old index minus new index, times 36 px: "c" went from 2 to 0 and starts 72 px lower, "a"
    // went from 0 to 1 and starts 36 px higher. "d" is new, has no old place and does not slide.
    EXPECT_EQ(t.offsetFor("c", 0), 72);
    EXPECT_EQ(t.offsetFor("a", 1), -36);
    EXPECT_EQ(t.offsetFor("d", 3), 0);
    // The key joins id, generation and offset; the double hyphen is the separator followed by the
    // minus of -36. With the generation in it, two equal moves in a row still get different keys.
    EXPECT_EQ(t.moveKey("a", 1), "sidebar-move-a-1--36");
}
