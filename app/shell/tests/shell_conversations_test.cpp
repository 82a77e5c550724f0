/*
 * Tests the conversation state of the shell and how it reaches disk. Changes are queued on a write
 * chain that runs them in order against a session store in a temporary home, while a disk hook
 * counts the saves and can make one fail. Tests wait for the chain to be idle before they read the
 * store back. The later tests go the other way: a stored state is prepared, installed into the
 * live object, and merged with what is already there.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "app/accounts/account_session.h"
#include "app/shell/conversation_conversions.h"
#include "app/shell/shell_conversations.h"
#include "app/ui/string_table.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

AccountSession account() {
    AccountSession session;
    session.accountId = "acct-1";
    session.accessToken = "token";
    return session;
}

// Members are built in the order they are declared, so the temporary home and the manual clock
// exist before the store and the conversations. The hook is set in the constructor's body, when
// the two atomics it uses are built as well.
class ShellConversationsTest : public ::testing::Test {
protected:
    ShellConversationsTest() : store(LocalSessionStore::forAccount(account(), "https://account.zemtrel.com")) {
        store.setDiskHooks({{}, [this] {
                                // The count goes up before the throw, so a failed save is counted
                                // too. The exchange clears the flag as it reads it, which limits
                                // the failure to one save.
                                ++saves;
                                if (failNextSave.exchange(false)) throw StateError("disk full");
                            }});
        conversations.setSessionStore(store);
    }

    // Reads through the fixture's own store, even after a test has given the conversations another
    // one.
    LocalSessionState stored() { return test::await(store.load(true)); }

    test::TempHome home;
    test::ScopedManualClock clock;
    LocalSessionStore store;
    ShellConversations conversations{"/home/u/workspace"};
    std::atomic<int> saves = 0;
    std::atomic<bool> failNextSave = false;
};

// Selections are debounced: five of them, 80 ms apart, move the clock by 400 ms without a save.
// One full debounce period after the last, a single write holds "e" and no timer is left.
TEST_F(ShellConversationsTest, ABurstOfSelectionsWritesOnlyTheLastOne) {
    for (const char* id : {"a", "b", "c", "d", "e"}) {
        conversations.activeProjectId = id;
        conversations.persistActiveProject();
        clock->advance(80);
    }
    EXPECT_EQ(saves, 0);
    clock->advance(ShellConversations::kActiveProjectDebounceMs);
    test::await(conversations.writeChain().idle());
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(stored().activeProjectId, "e");
    EXPECT_EQ(clock->pendingTimers(), 0);
}

// The id is taken when persistActiveProject() is called, so saving now writes "first" although
// "second" is already active. The later 1000 ms add no save, which shows that the timer was
// cancelled. With nothing pending, the next call writes the current id, "second".
TEST_F(ShellConversationsTest, SavingNowWritesThePendingIdAndCancelsTheTimer) {
    conversations.activeProjectId = "first";
    conversations.persistActiveProject();
    conversations.activeProjectId = "second";
    test::await(conversations.persistActiveProjectNow());
    EXPECT_EQ(stored().activeProjectId, "first");
    EXPECT_FALSE(conversations.hasPendingActiveProjectSave());
    clock->advance(1000);
    test::await(conversations.writeChain().idle());
    EXPECT_EQ(saves, 1);

    test::await(conversations.persistActiveProjectNow());
    EXPECT_EQ(stored().activeProjectId, "second");
}

// One failed write must not stop the chain. The first title hits the failing save, the blank one
// is skipped before it reaches the disk, and " Second " is stored trimmed. The failed attempt and
// the good one make two saves.
TEST_F(ShellConversationsTest, AFailedWriteIsReportedAndTheNextOneRuns) {
    failNextSave = true;
    conversations.persistProjectTitle("p", "First");
    conversations.persistProjectTitle("q", "   ");
    conversations.persistProjectTitle("p", " Second ");
    ::testing::internal::CaptureStderr();
    test::await(conversations.writeChain().idle());
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(errors.find("Kelto session save failed: Bad state: disk full"), std::string::npos) << errors;
    EXPECT_EQ(saves, 2);  // the blank title was never written
    EXPECT_EQ(stored().findProject("p")->title, "Second");
    EXPECT_EQ(stored().findProject("q"), nullptr);
}

// A queued write keeps its own copy of the messages and the store that was set when it was queued.
// Clearing the list and swapping the store afterwards changes neither, so the old store gets one
// message. The title is queued after the swap and goes to the in-memory store, which is why the
// old one shows none.
TEST_F(ShellConversationsTest, WritesKeepTheStoreAndDataOfTheirMoment) {
    conversations.messages["p"] = {ChatMessage{"你", "hello", ChatMessageKind::user, {}, {}, {}, {}, {}, {}, {}}};
    conversations.persistProjectMessages("p");
    conversations.messages["p"].clear();
    conversations.setSessionStore(LocalSessionStore::inMemory());
    conversations.persistProjectTitle("p", "elsewhere");
    test::await(conversations.writeChain().idle());
    const LocalSessionState state = stored();
    ASSERT_NE(state.findProject("p"), nullptr);
    EXPECT_EQ(state.findProject("p")->messages.size(), 1);
    EXPECT_EQ(state.findProject("p")->title, std::nullopt);
}

TEST_F(ShellConversationsTest, RemovalRunsInTheChainAndReportsItsOwnFailure) {
    conversations.persistProjectTitle("p", "Doomed");
    test::await(conversations.writeChain().idle());
    conversations.persistProjectTitle("q", "Kept");
    // The removal takes its place in the chain here, between "q" and "r", and not where it is
    // awaited. Both neighbours must survive it.
    QCoro::Task<void> removal = conversations.persistProjectRemovalNow("p");
    conversations.persistProjectTitle("r", "Later");
    test::await(std::move(removal));
    test::await(conversations.writeChain().idle());
    const LocalSessionState state = stored();
    EXPECT_EQ(state.findProject("p"), nullptr);
    // The id is remembered as deleted as well as dropped from the list; a load uses this to
    // discard a copy that is still around.
    EXPECT_TRUE(state.deletedProjectIds.contains("p"));
    EXPECT_NE(state.findProject("q"), nullptr);
    EXPECT_NE(state.findProject("r"), nullptr);

    // A failed removal is thrown to its caller, unlike a failed title write, which is only logged.
    failNextSave = true;
    EXPECT_THROW(test::await(conversations.persistProjectRemovalNow("q")), StateError);
}

// Each kind of state is filled for another conversation first, so that anything the reset forgets
// shows up in the checks. The workspace root must come back from the constructor's argument, and
// the runtime view of the default conversation must equal the active one.
TEST_F(ShellConversationsTest, ResetLeavesTheSingleDefaultConversation) {
    conversations.projects.append({"chat-1", "x", "y", {}, false, false});
    conversations.messages["chat-1"] = {ChatMessage{}};
    conversations.drafts["chat-1"] = "draft";
    conversations.queuePaused.insert("chat-1");
    conversations.activeProjectId = "chat-1";
    conversations.composer.setText("half");
    conversations.activeRuntime.route = "running";
    conversations.resetLocalConversationState();
    ASSERT_EQ(conversations.projects.size(), 1);
    EXPECT_EQ(conversations.projects[0].id, "wendrix-desktop");
    EXPECT_EQ(conversations.projects[0].title, S::newChat());
    EXPECT_EQ(conversations.activeProjectId, "wendrix-desktop");
    EXPECT_TRUE(conversations.drafts.isEmpty());
    EXPECT_TRUE(conversations.queuePaused.isEmpty());
    EXPECT_TRUE(conversations.composer.text().isEmpty());
    EXPECT_EQ(conversations.messages.keys(), QList<QString>{"wendrix-desktop"});
    EXPECT_EQ(conversations.activeRuntime.route, "idle");
    EXPECT_EQ(conversations.activeRuntime.workspaceRoot, "/home/u/workspace");
    EXPECT_EQ(conversations.runtimeViews.value("wendrix-desktop"), conversations.activeRuntime);
}

TEST_F(ShellConversationsTest, TheDefaultConversationStartsWithTheSeedUntilAResetAndKeepsTheComposer) {
    ShellConversations fresh("/home/u/workspace");
    const QList<ChatMessage> seed = fresh.messages.value("wendrix-desktop");
    ASSERT_EQ(seed.size(), 2);
    EXPECT_EQ(seed[0].author, "你");
    EXPECT_EQ(seed[0].kind, ChatMessageKind::user);
    EXPECT_EQ(seed[0].text, "参考成熟桌面助手的设计，把这个 GUI 改得更实用。");
    EXPECT_EQ(seed[1].author, "Kelto");
    EXPECT_EQ(seed[1].kind, ChatMessageKind::assistant);
    EXPECT_EQ(seed[1].text,
              "我会保留项目侧栏和底部输入，把模型状态、权限、上下文、设置与附件入口做成可直接工作的桌面应用。");
    // Two messages are no bootstrap: a longer stored transcript replaces them.
    EXPECT_FALSE(fresh.shouldRestoreConversationFromStore("wendrix-desktop", 2));
    EXPECT_TRUE(fresh.shouldRestoreConversationFromStore("wendrix-desktop", 3));

    fresh.composer.setText("draft");
    AttachmentItem picture;
    picture.path = "/tmp/a.png";
    fresh.composerAttachments = {picture};
    // Files the composer's text and attachments under the active id, here the default
    // conversation.
    fresh.saveActiveComposerState();
    EXPECT_EQ(fresh.drafts.value("wendrix-desktop"), "draft");
    EXPECT_EQ(fresh.attachments.value("wendrix-desktop").size(), 1);

    fresh.resetLocalConversationState();
    EXPECT_TRUE(fresh.messages.value("wendrix-desktop").isEmpty());
}

LocalChatMessage storedText(const QString& author, const QString& text, const QString& kind) {
    LocalChatMessage m;
    m.author = author;
    m.text = text;
    m.metadata = {{"kind", kind}};
    return m;
}

// Each odd entry is there for one rule of the load: a blank title, a missing time, a group with a
// blank id, a padded group path, a queued message without text, and a conversation whose id is
// also listed as deleted.
LocalSessionState sampleState() {
    LocalSessionState state;
    state.activeProjectId = "chat-2";
    state.selectedModel = "state-model";
    state.workspaceRoot = "/state/root";
    state.deletedProjectIds = {"gone"};
    state.projectGroups = {{"group-1", "Work", false, true, QString(" /work/g ")}, {" ", "Blank", false, false, {}}};
    LocalProjectSession first;
    first.id = "chat-1";
    first.title = "  ";
    first.groupId = "group-1";
    first.messages = {storedText("你", "hi", "user"), storedText("Kelto", "hello", "assistant")};
    LocalChatMessage queued;
    queued.author = "你";
    queued.text = "later";
    queued.metadata = {{"id", "queued-1"}, {"workspaceRoot", "/w"}};
    LocalChatMessage broken;
    broken.metadata = {{"id", "queued-2"}};
    first.queuedMessages = {queued, broken};
    LocalProjectSession second;
    second.id = "chat-2";
    second.title = "Second";
    second.time = "昨天";
    second.selectedModel = "chat-model";
    second.messages = {storedText("你", "q", "user")};
    second.recentAttachments = {LocalAttachment{"/tmp/a.txt", {}, {}, {}, {}, {}}};
    LocalProjectSession gone;
    gone.id = "gone";
    gone.messages = {storedText("你", "x", "user")};
    state.projects = {first, second, gone};
    return state;
}

TEST_F(ShellConversationsTest, InstallingALoadedSession) {
    conversations.resetLocalConversationState();
    // Puts the deleted conversation in the live list too, so the load has to remove it there and
    // not just skip the stored one.
    conversations.projects.append({"gone", "Gone", "", {}, false, false});
    const PreparedSession prepared = ShellConversations::prepareLoadedSession(sampleState(), 42);
    const std::optional<QString> model = conversations.installLoadedSession(prepared);

    // The active conversation's own model wins over "state-model", the one of the whole state.
    EXPECT_EQ(model, "chat-model");
    QStringList ids;
    for (const ProjectItem& item : conversations.projects) ids.append(item.id);
    // Stored conversations come first in their stored order; a local one that the store doesn't
    // know is kept after them.
    EXPECT_EQ(ids, (QStringList{"chat-1", "chat-2", "wendrix-desktop"}));
    EXPECT_EQ(conversations.projects[0].title, S::newChat());
    EXPECT_EQ(conversations.projects[0].timeLabel, "最近");
    EXPECT_EQ(conversations.projects[1].timeLabel, "昨天");
    ASSERT_EQ(conversations.groups.size(), 2);
    EXPECT_EQ(conversations.groups[0].id, "zemtrel-projects");
    EXPECT_EQ(conversations.groups[1].id, "group-1");

    EXPECT_FALSE(conversations.messages.contains("gone"));
    EXPECT_EQ(conversations.messages.value("chat-1").size(), 2);
    // Of two queued messages the one without text is dropped. A conversation that gets queued
    // input back from the store starts paused.
    EXPECT_EQ(conversations.queuedInputs.value("chat-1").size(), 1);
    EXPECT_TRUE(conversations.queuePaused.contains("chat-1"));
    // The root comes from the conversation's group, with the spaces trimmed. "chat-2" has no group
    // and falls back to the root of the state, "/state/root".
    EXPECT_EQ(conversations.runtimeViews.value("chat-1").workspaceRoot, "/work/g");

    EXPECT_EQ(conversations.activeProjectId, "chat-2");
    EXPECT_EQ(conversations.activeRuntime.runtimeModel, "chat-model");
    EXPECT_EQ(conversations.activeRuntime.workspaceRoot, "/state/root");
    EXPECT_EQ(conversations.composerAttachments.size(), 1);
}

// The stored transcript of "chat-1" has two messages and the live one a single message, but a
// running conversation keeps its own. An active id that no conversation has is ignored, and the
// current selection stays.
TEST_F(ShellConversationsTest, ALoadKeepsARunningTranscriptAndAnUnknownActiveConversation) {
    conversations.resetLocalConversationState();
    conversations.running.insert("chat-1");
    conversations.messages["chat-1"] = {ChatMessage{"你", "live", ChatMessageKind::user, {}, {}, {}, {}, {}, {}, {}}};
    LocalSessionState state = sampleState();
    state.activeProjectId = "missing";
    conversations.installLoadedSession(ShellConversations::prepareLoadedSession(state, 42));
    EXPECT_EQ(conversations.messages.value("chat-1").size(), 1);
    EXPECT_EQ(conversations.messages.value("chat-1")[0].text, "live");
    EXPECT_EQ(conversations.activeProjectId, "wendrix-desktop");
}

TEST_F(ShellConversationsTest, AnEmptyListGetsANewConversation) {
    conversations.projects.clear();
    conversations.installLoadedSession(ShellConversations::prepareLoadedSession(LocalSessionState{}, 42));
    ASSERT_EQ(conversations.projects.size(), 1);
    // The number given to prepareLoadedSession() becomes part of the new id, so 42 gives
    // "chat-42". It is used only when the list would otherwise be empty.
    EXPECT_EQ(conversations.projects[0].id, "chat-42");
    EXPECT_EQ(conversations.activeProjectId, "chat-42");
}

}  // namespace
}  // namespace kelto
