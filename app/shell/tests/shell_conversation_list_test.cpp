/*
 * Exercises the shell's conversation list: deleting, archiving, renaming, starting, pinning,
 * moving and grouping conversations, plus the sidebar's time labels, notifications and collapse. A
 * test seeds the in-memory conversations, calls an operation through list(), then checks that
 * state and often the saved copy read back by stored(). Dialogs are scripted: they log the text
 * they were asked to show and return a preset answer, and a whileOpen hook can change the state
 * before that answer arrives. Time moves by clock->advance(), so an operation that waits for a
 * row's exit must not simply be awaited, because the test itself has to move the clock.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>

#include "app/shell/tests/conversation_operations_fixture.h"

namespace kelto {
namespace {

using test::answerMessage;
using test::userMessage;

class ConversationListTest : public test::ConversationOperationsTest {};

// The list does not stay empty: removing the sole entry creates a fresh chat in the built-in group
// and makes it active, both in memory and in the saved state.
TEST_F(ConversationListTest, DeletingTheLastConversationLeavesOneNewActiveChat) {
    conversation("only", "Only");
    test::await(list().deleteProject("only"));
    // This must be a fatal check, since first() below needs a non-empty list.
    ASSERT_EQ(conversations().projects.size(), 1);
    const ProjectItem replacement = conversations().projects.first();
    EXPECT_TRUE(replacement.id.startsWith("chat-"));
    EXPECT_EQ(replacement.groupId, QString("zemtrel-projects"));
    EXPECT_EQ(replacement.title, S::newChat());
    EXPECT_EQ(conversations().activeProjectId, replacement.id);
    EXPECT_TRUE(conversations().messages.value(replacement.id).isEmpty());
    // The deleted id is still held in queuePaused although its entry is gone.
    EXPECT_TRUE(conversations().queuePaused.contains("only"));
    const LocalSessionState saved = stored();
    // The saved state records the deleted id explicitly, besides holding the replacement.
    EXPECT_TRUE(saved.deletedProjectIds.contains("only"));
    EXPECT_EQ(saved.activeProjectId, replacement.id);
    // findProject returns a pointer, so the test stops here on null before the next line
    // dereferences it.
    ASSERT_NE(saved.findProject(replacement.id), nullptr);
    EXPECT_EQ(saved.findProject(replacement.id)->groupId, QString("zemtrel-projects"));
}

// b comes right after a but is archived, so the choice passes over it to c. Activating c also
// switches the active group to g and loads c's saved draft into the composer.
TEST_F(ConversationListTest, DeletingTheActiveOneActivatesTheFirstOpenEntry) {
    conversation("a", "A");
    conversation("b", "B", "zemtrel-projects", true);
    group("g", "G");
    conversation("c", "C", "g");
    conversations().drafts.insert("c", "c-draft");
    test::await(list().deleteProject("a"));
    EXPECT_EQ(conversations().activeProjectId, "c");
    EXPECT_EQ(conversations().activeGroupId, "g");
    EXPECT_EQ(conversations().composer.text(), "c-draft");
    // Deletion drops the transcript as well as the list entry.
    EXPECT_FALSE(conversations().messages.contains("a"));
}

// Archiving first marks the row as leaving and sets the archived flag only when the exit time has
// passed.
TEST_F(ConversationListTest, ArchivingWaitsForTheRowAndIgnoresASecondRequest) {
    conversation("a", "A");
    conversation("b", "B", "zemtrel-projects", true);
    conversation("c", "C", "zemtrel-projects", true);
    conversations().composer.setText("a-draft");
    list().archiveProject("a");
    EXPECT_EQ(conversations().exitKinds.value("a"), SidebarProjectExitKind::archive);
    EXPECT_FALSE(item("a")->archived);
    // The steps add up to 100 + 160 = 260 from the first request. Had the second request restarted
    // the wait, it would end at 360 and a would still be open at the checks below.
    clock->advance(100);
    list().archiveProject("a");  // during the animation: ignored, the first timer stands
    clock->advance(160);
    EXPECT_TRUE(item("a")->archived);
    EXPECT_FALSE(conversations().exitKinds.contains("a"));
    // Everything else is archived too: the first entry, though archived.
    EXPECT_EQ(conversations().activeProjectId, "a");
    // The composer text is filed as a's draft even though a ends up as the active conversation
    // again.
    EXPECT_EQ(conversations().drafts.value("a"), "a-draft");
    const LocalSessionState saved = stored();
    ASSERT_NE(saved.findProject("a"), nullptr);
    EXPECT_TRUE(saved.findProject("a")->archived);
}

TEST_F(ConversationListTest, ArchivingTheActiveOneMovesToTheFirstOpenEntry) {
    conversation("a", "A");
    conversation("b", "B", "zemtrel-projects", true);
    conversation("c", "C");
    list().archiveProject("a");
    // Neither an unknown id nor an archived conversation may start an exit, so the count below
    // stays at the single entry for a.
    list().archiveProject("missing");
    list().archiveProject("b");  // already archived
    EXPECT_EQ(conversations().exitKinds.size(), 1);
    clock->advance(260);
    EXPECT_EQ(conversations().activeProjectId, "c");
}

// Covers three paths: an archived conversation is deleted as soon as the dialog is confirmed, an
// open one first plays its exit, and a refused dialog changes nothing.
TEST_F(ConversationListTest, DeletionAsksAndAnArchivedOneGoesWithoutTheAnimation) {
    conversation("a", "周报");
    conversation("b", "Old", "zemtrel-projects", true);
    test::await(list().confirmAndDeleteProject("b"));  // no clock step needed
    EXPECT_EQ(item("b"), nullptr);
    ASSERT_EQ(dialogs->log.size(), 1);
    // A logged confirmation has the form title, body, button and style, joined by bars. The whole
    // string is compared, so a change in wording shows up here.
    EXPECT_EQ(dialogs->log.first(), "confirm 删除“Old”？|它会从本机的对话列表中删除，无法恢复。|删除|danger");

    conversation("c", "C");
    bool done = false;
    // The deletion of an open conversation suspends until the clock moves, so awaiting it here
    // would block the test. The lambda is a named local because its coroutine keeps using the
    // captured references after suspending, and the closure has to outlive it.
    auto deleter = [&]() -> QCoro::Task<> {
        co_await list().confirmAndDeleteProject("a");
        done = true;
    };
    auto deleting = deleter();
    // The call has already run up to its wait: the row is marked as leaving, while the entry is
    // still in the list.
    EXPECT_EQ(conversations().exitKinds.value("a"), SidebarProjectExitKind::delete_);
    EXPECT_NE(item("a"), nullptr);
    clock->advance(260);
    // Moving the clock lets the wait end, and spinning gives the coroutine the chance to finish
    // before the result is checked.
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(item("a"), nullptr);
    EXPECT_FALSE(conversations().exitKinds.contains("a"));

    dialogs->confirmAnswer = false;
    test::await(list().confirmAndDeleteProject("c"));
    EXPECT_NE(item("c"), nullptr);
}

TEST_F(ConversationListTest, EnglishDeletionTexts) {
    S::setUiLanguage("English");
    conversation("a", "Notes");
    dialogs->confirmAnswer = false;
    test::await(list().confirmAndDeleteProject("a"));
    // value(0) gives an empty string when no dialog was logged, so a missing dialog fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(dialogs->log.value(0),
              "confirm Delete \"Notes\"?|It is removed from the conversations on this Mac and cannot be "
              "restored.|Delete|danger");
}

// Renaming b also selects it, with the usual effects of a selection: a's composer text is saved as
// its draft, b's draft is loaded and b's attention mark is cleared. Only then does the test look
// at the rename field.
TEST_F(ConversationListTest, RenameSelectsFillsAndCommitsTheTrimmedTitle) {
    conversation("a", "A");
    conversation("b", "Old B");
    conversations().composer.setText("a-draft");
    conversations().drafts.insert("b", "b-draft");
    conversations().attention.insert("b");
    QSignalSpy focus(&navigation().renameField, &SidebarRenameField::focusRequested);
    list().renameProject("b");
    EXPECT_EQ(conversations().activeProjectId, "b");
    EXPECT_EQ(conversations().drafts.value("a"), "a-draft");
    EXPECT_EQ(conversations().composer.text(), "b-draft");
    EXPECT_FALSE(conversations().attention.contains("b"));
    EXPECT_EQ(navigation().renamingId, QString("b"));
    EXPECT_EQ(navigation().renameField.text(), "Old B");
    EXPECT_TRUE(navigation().renameField.allSelected());
    // Focus is requested once per rename and not immediately: no signal before the clock moves,
    // one after 17, and still one after a further 100.
    EXPECT_EQ(focus.count(), 0);
    clock->advance(17);  // after the frame
    EXPECT_EQ(focus.count(), 1);
    clock->advance(100);
    EXPECT_EQ(focus.count(), 1);

    struct Row {
        QString typed;
        QString title;
    };
    // Order matters, because each row starts from the title the previous one left. Three spaces
    // trim to nothing and keep \"Old B\"; the second row trims to the new title. Both commits end
    // the renaming.
    for (const Row& row : {Row{"   ", "Old B"}, Row{"  新标题 ", "新标题"}}) {
        list().renameProject("b");
        navigation().renameField.setText(row.typed);
        list().commitProjectRename();
        EXPECT_EQ(item("b")->title, row.title) << row.typed.toStdString();
        EXPECT_FALSE(navigation().renamingId.has_value());
    }
    EXPECT_EQ(stored().findProject("b")->title, QString("新标题"));
    // An unknown id must not open the rename field.
    list().renameProject("missing");
    EXPECT_FALSE(navigation().renamingId.has_value());
}

// An id is \"chat-\" followed by a number taken from the clock. When the clock stands still the
// number is raised by one, so a first id of chat-1000 would be followed by chat-1001. mid(5) cuts
// off the five-character prefix to compare the numbers.
TEST_F(ConversationListTest, NewConversationsGetIdsThatNeverRepeat) {
    group("g", "G", "  /work/g  ");
    conversation("a", "A", "g");
    navigation().sidebarSearch = "find";
    conversations().composer.setText("a-draft");
    const QString first = list().startNewChat();
    const QString second = list().startNewChat();  // the clock has not moved
    EXPECT_TRUE(first.startsWith("chat-"));
    EXPECT_EQ(second.mid(5).toLongLong(), first.mid(5).toLongLong() + 1);
    EXPECT_EQ(conversations().activeProjectId, second);
    // With no group given, the new chat joins the group of the active conversation and takes over
    // its workspace, trimmed from \"  /work/g  \" to \"/work/g\".
    EXPECT_EQ(item(second)->groupId, QString("g"));
    EXPECT_EQ(conversations().runtimeViews.value(second).workspaceRoot, "/work/g");
    // Starting a chat also clears the sidebar search and empties the composer, after saving its
    // text as the draft of the conversation being left.
    EXPECT_TRUE(navigation().sidebarSearch.isEmpty());
    EXPECT_TRUE(conversations().composer.text().isEmpty());
    EXPECT_EQ(conversations().drafts.value("a"), "a-draft");
    EXPECT_FALSE(conversations().groups.last().collapsed);
    EXPECT_EQ(stored().findProject(second)->workspaceRoot, QString("/work/g"));

    // The first argument keeps the current conversation active, and the third supplies the id
    // instead of a generated one. The entry still goes to the front of the list.
    list().startNewChat(false, "zemtrel-projects", "plugin-1");
    EXPECT_EQ(conversations().activeProjectId, second);
    EXPECT_EQ(conversations().projects.first().id, "plugin-1");
    const qsizetype count = conversations().projects.size();
    // An unknown group creates no conversation, rather than placing one in a default group.
    list().startNewChatInGroup("missing");
    EXPECT_EQ(conversations().projects.size(), count);
}

TEST_F(ConversationListTest, RestorePinAndMove) {
    conversation("a", "A");
    conversation("b", "B", "zemtrel-projects", true);
    group("g", "G");
    list().restoreProject("b");
    EXPECT_FALSE(item("b")->archived);
    list().togglePin("a");
    EXPECT_TRUE(item("a")->pinned);
    // A move needs both ends to exist: an unknown group and an unknown conversation are each
    // ignored, and a stays where it was.
    list().moveProjectToGroup("a", "missing");
    list().moveProjectToGroup("missing", "g");
    EXPECT_EQ(item("a")->groupId, QString("zemtrel-projects"));
    list().moveProjectToGroup("a", "g");
    EXPECT_EQ(item("a")->groupId, QString("g"));
    // Since a is the active conversation, the active group follows it, and the target group is
    // expanded.
    EXPECT_EQ(conversations().activeGroupId, "g");
    EXPECT_FALSE(conversations().groups.last().collapsed);
    const LocalSessionState saved = stored();
    EXPECT_EQ(saved.findProject("a")->groupId, QString("g"));
    EXPECT_TRUE(saved.findProject("a")->pinned);
    EXPECT_FALSE(saved.findProject("b")->archived);
}

// Deleting a group keeps its conversations and moves them to the built-in group. The dialog counts
// just the members of g, so it says 3 although the list holds 4.
TEST_F(ConversationListTest, DeletingAGroupMovesItsConversations) {
    group("g", "周报");
    conversation("a", "A", "g");
    conversation("b", "B", "g");
    conversation("c", "C", "g");
    conversation("d", "D");
    test::await(list().deleteProjectGroup("g"));
    ASSERT_EQ(dialogs->log.size(), 1);
    EXPECT_EQ(
        dialogs->log.first(),
        "confirm 删除项目“周报”？|其中的 3 个对话会移到侧栏的“对话”里，不会被删除；文件和工作目录也不受影响。|删除项目|"
        "danger");
    EXPECT_EQ(conversations().groups.size(), 1);
    for (const ProjectItem& entry : conversations().projects) EXPECT_EQ(entry.groupId, QString("zemtrel-projects"));
    // The active conversation was in g, so the active group has to change along with it.
    EXPECT_EQ(conversations().activeGroupId, "zemtrel-projects");
    const LocalSessionState saved = stored();
    EXPECT_EQ(saved.projectGroups.size(), 1);
    EXPECT_EQ(saved.findProject("c")->groupId, QString("zemtrel-projects"));
    EXPECT_NE(saved.findProject("d"), nullptr);
}

TEST_F(ConversationListTest, GroupDeletionRefusals) {
    // The stored order may put another group first: an unknown id must not fall back to it.
    conversations().groups.prepend({"g", "G", false, false, std::nullopt});
    conversation("a", "A", "g");
    // An unknown id and the built-in group are both refused before a dialog opens, which the empty
    // log proves.
    test::await(list().deleteProjectGroup("missing"));
    test::await(list().deleteProjectGroup("zemtrel-projects"));
    EXPECT_TRUE(dialogs->log.isEmpty());
    EXPECT_EQ(conversations().groups.size(), 2);

    dialogs->confirmAnswer = false;
    test::await(list().deleteProjectGroup("g"));
    // section('|', 1, 1) picks the second field of the logged entry, the body text, which here has
    // to count 1 conversation.
    EXPECT_EQ(dialogs->log.value(0).section('|', 1, 1),
              "其中的 1 个对话会移到侧栏的“对话”里，不会被删除；文件和工作目录也不受影响。");
    EXPECT_EQ(conversations().groups.size(), 2);

    // Answered after an account switch: the new account's list stays as it is.
    dialogs->confirmAnswer = true;
    // The hook swaps the session store while the dialog is open. The confirmation then belongs to
    // a list that is no longer current and has to be dropped, even though the answer was yes.
    dialogs->whileOpen = [this] { conversations().setSessionStore(LocalSessionStore::inMemory()); };
    test::await(list().deleteProjectGroup("g"));
    EXPECT_EQ(conversations().groups.size(), 2);
    EXPECT_EQ(item("a")->groupId, QString("g"));
}

// The body depends on the number of conversations: a group with none gets its own sentence, one
// with two gets the count. Each dialog is refused, so the same group survives for the next call,
// and comparing the full log also proves that there were exactly three dialogs.
TEST_F(ConversationListTest, EmptyGroupDeletionTexts) {
    group("g", "Docs");
    dialogs->confirmAnswer = false;
    test::await(list().deleteProjectGroup("g"));
    S::setUiLanguage("English");
    test::await(list().deleteProjectGroup("g"));
    conversation("a", "A", "g");
    conversation("b", "B", "g");
    test::await(list().deleteProjectGroup("g"));
    EXPECT_EQ(dialogs->log, QStringList({
                                "confirm 删除项目“Docs”？|项目里没有对话。文件和工作目录不受影响。|删除项目|danger",
                                "confirm Delete project \"Docs\"?|The project has no conversations. Files and working "
                                "folders are not affected.|Delete project|danger",
                                "confirm Delete project \"Docs\"?|Its 2 conversations move to Chats in the sidebar "
                                "and are not deleted; files and working folders are not affected.|Delete "
                                "project|danger",
                            }));
}

TEST_F(ConversationListTest, AddingAndEditingGroups) {
    conversation("a", "A");
    navigation().sidebarSearch = "x";
    // The dialog returns the path as typed, and the operation trims it before storing.
    dialogs->groupAnswer = ProjectGroupDialogResult{"Docs", "  /work/docs  "};
    test::await(list().addProjectGroup());
    ASSERT_EQ(conversations().groups.size(), 2);
    const ProjectGroup added = conversations().groups.last();
    EXPECT_TRUE(added.id.startsWith("group-"));
    EXPECT_EQ(added.title, "Docs");
    EXPECT_EQ(added.workspaceRoot, QString("/work/docs"));
    EXPECT_FALSE(added.locked);
    EXPECT_EQ(conversations().activeGroupId, added.id);
    EXPECT_TRUE(navigation().sidebarSearch.isEmpty());
    EXPECT_EQ(stored().projectGroups.size(), 2);

    // A path of blanks trims to nothing and is stored as no workspace at all, not as an empty
    // string.
    dialogs->groupAnswer = ProjectGroupDialogResult{"Papers", "   "};
    test::await(list().renameProjectGroup(added.id));
    // The edit dialog opens filled with the group's current title and trimmed path.
    EXPECT_EQ(dialogs->log.last(), "group Docs|/work/docs");
    EXPECT_EQ(conversations().groups.last().title, "Papers");
    EXPECT_EQ(conversations().groups.last().workspaceRoot, std::nullopt);

    // From here on nothing may change. First the dialog is dismissed; then it is answered with
    // \"Late\", but the store is swapped while it is open, so both the new group and the rename
    // are dropped.
    dialogs->groupAnswer.reset();  // dismissed
    test::await(list().addProjectGroup());
    dialogs->groupAnswer = ProjectGroupDialogResult{"Late", std::nullopt};
    dialogs->whileOpen = [this] { conversations().setSessionStore(LocalSessionStore::inMemory()); };
    test::await(list().addProjectGroup());
    test::await(list().renameProjectGroup(added.id));
    EXPECT_EQ(conversations().groups.size(), 2);
    EXPECT_EQ(conversations().groups.last().title, "Papers");

    const bool collapsed = conversations().groups.last().collapsed;
    // Selecting a group flips its collapsed state, so the check compares with the earlier value
    // rather than a fixed one.
    list().selectProjectGroup(added.id);
    EXPECT_NE(conversations().groups.last().collapsed, collapsed);
    list().selectProjectGroup("missing");
    // Setting a workspace for an unknown id must not create the group.
    list().setProjectGroupWorkspace("missing", "/x", "X");
    EXPECT_EQ(conversations().groups.size(), 2);
}

TEST_F(ConversationListTest, TimeLabels) {
    const DateTime now = DateTime::now();
    // Times are built in microseconds, so seconds are multiplied by 1,000,000. A negative argument
    // gives a time in the future.
    auto ago = [&](qint64 seconds) { return DateTime::fromEpochMicros(now.epochMicros() - seconds * 1'000'000); };
    struct Row {
        QList<ChatMessage> messages;
        QString storedLabel;
        QString zh;
        QString en;
    };
    // Under a minute, or in the future, reads as just now, and 45 days rounds down to one month.
    // In the fourth row the question from 2 hours ago counts, not the answer from 60 seconds ago.
    // In the fifth the question has no time, so the answer's 3 days are used. With no time at all
    // the stored label is shown, and \"3 小时\" becomes \"3h\" in English.
    const std::vector<Row> rows{
        {{userMessage("q", ago(59))}, "最近", "刚刚", "just now"},
        {{userMessage("q", ago(-30))}, "最近", "刚刚", "just now"},  // in the future
        {{userMessage("q", ago(45LL * 86400))}, "最近", "1个月", "1mo"},
        {{userMessage("q", ago(2LL * 3600)), answerMessage("a", ago(60))}, "最近", "2小时", "2h"},
        {{answerMessage("a", ago(3LL * 86400)), userMessage("q")}, "最近", "3天", "3d"},
        {{userMessage("q")}, "最近", "最近", "Recent"},
        {{}, "3 小时", "3 小时", "3h"},
    };
    for (const Row& row : rows) {
        conversations().projects = {{"p", "P", row.storedLabel, "zemtrel-projects", false, false}};
        conversations().messages.insert("p", row.messages);
        // Both languages are read from the same entry, so the label must be worked out on each
        // call and the stored one translated.
        S::setUiLanguage("简体中文");
        EXPECT_EQ(list().sidebarTimeLabelForProject(*item("p")), row.zh) << row.zh.toStdString();
        S::setUiLanguage("English");
        EXPECT_EQ(list().sidebarTimeLabelForProject(*item("p")), row.en) << row.en.toStdString();
    }
    conversations().messages.remove("p");
    EXPECT_EQ(list().sidebarTimestampForProject("p"), std::nullopt);
    EXPECT_FALSE(conversations().messages.contains("p"));  // looking creates no transcript
}

TEST_F(ConversationListTest, NotificationMenu) {
    conversation("a", "A");
    conversation("b", "B");
    conversation("kuv-1", "App");
    // With nothing to report the menu is not empty: it holds one disabled line.
    const QList<MenuChoice> empty = list().sidebarNotifications();
    ASSERT_EQ(empty.size(), 1);
    EXPECT_EQ(empty.first().value, "none");
    EXPECT_EQ(empty.first().label, "没有新通知");
    EXPECT_FALSE(empty.first().enabled);

    conversations().attention = {"a", "b", "kuv-1"};
    neighbours->updatePhase = ExperimentUpdatePhase::available;
    QList<MenuChoice> menu = list().sidebarNotifications();
    ASSERT_EQ(menu.size(), 2);  // the active one while the chat shows, and authoring ones, are left out
    EXPECT_EQ(menu[0].value, "project:b");
    EXPECT_EQ(menu[0].section, QString("任务"));
    EXPECT_EQ(menu[0].subtitle, QString("任务已完成"));
    EXPECT_EQ(menu[1].value, "update");
    EXPECT_EQ(menu[1].label, "Kelto 有新版本");
    EXPECT_EQ(menu[1].subtitle, QString("查看更新状态"));

    // Outside the chat section the active conversation is no longer on screen, so a is now listed
    // too and the menu grows from 2 to 3 entries.
    navigation().section = AppSection::skills;
    neighbours->updateBuild = "2.1";
    menu = list().sidebarNotifications();
    ASSERT_EQ(menu.size(), 3);
    EXPECT_EQ(menu[0].value, "project:a");
    // The section heading sits on the first task alone, so b, now second, has none.
    EXPECT_FALSE(menu[1].section.has_value());
    // A known build number replaces the general subtitle of the update entry.
    EXPECT_EQ(menu[2].subtitle, QString("Build 2.1"));

    // The entry's value decides the action: \"update\" opens the updater, while \"project:b\"
    // selects b and thereby clears its attention mark.
    list().handleSidebarNotification("update");
    EXPECT_EQ(neighbours->log, QStringList{"updater.open"});
    list().handleSidebarNotification("project:b");
    EXPECT_EQ(conversations().activeProjectId, "b");
    EXPECT_FALSE(conversations().attention.contains("b"));
}

TEST_F(ConversationListTest, SidebarCollapse) {
    list().toggleSidebarCollapsed();
    EXPECT_TRUE(state->settings().sidebarCollapsed);
    // With a document active in this section, the toggle goes to that space instead, and the
    // shell's own setting stays collapsed.
    navigation().section = AppSection::copilot;
    neighbours->activeDocument = true;
    list().toggleSidebarCollapsed();
    EXPECT_TRUE(state->settings().sidebarCollapsed);
    EXPECT_EQ(neighbours->log, QStringList{"space.toggleSidebar"});
    // The setting is written in the background. Waiting for the writes to finish and then loading
    // the file with a separate store checks what really reached the disk.
    test::await(state->preferences().idle());
    EXPECT_TRUE(test::await(AppPreferencesStore(home.file("prefs.json")).load()).sidebarCollapsed);
}

// Saving is separate from the in-memory change: pinning, deleting and the choice of the active
// conversation must work even when no write succeeds.
TEST_F(ConversationListTest, AFailingStoreChangesNothingElse) {
    AccountSession account;
    account.accountId = "acct";
    account.accessToken = "t";
    account.provider = "zemtrel";
    const LocalSessionStore failing = LocalSessionStore::forAccount(account, "https://account.zemtrel.com");
    const QString file = test::await(failing.file());
    QDir().mkpath(file);  // a folder where the file should be: every write fails
    // The failing store is set before any conversation is added, so the later changes are saved
    // through it.
    conversations().setSessionStore(failing);
    conversation("a", "A");
    conversation("b", "B");
    list().togglePin("a");
    test::await(list().deleteProject("b"));
    EXPECT_TRUE(item("a")->pinned);
    EXPECT_EQ(item("b"), nullptr);
    EXPECT_EQ(conversations().activeProjectId, "a");
    // The write chain has to come to rest despite the failures. A chain stuck on a failed write
    // would hang here.
    test::await(conversations().writeChain().idle());
}

}  // namespace
}  // namespace kelto
