/*
 * Checks the backfill that turns stored conversations into recordings for the file space. A state
 * is first flattened into an ordered list of steps, one for each attachment or completed timeline
 * action, and the steps are then played into a sync. Both tests share one stored state, which
 * mixes usable entries with a failed action, a broken timeline and a deleted conversation.
 */
#include <gtest/gtest.h>

#include "app/runtime/execution_timeline.h"
#include "app/shell/file_space_backfill.h"
#include "app/shell/testing/recording_file_space.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Takes seconds, so at(50) is 50,000,000 microseconds.
DateTime at(qint64 seconds) { return DateTime::fromEpochMicros(seconds * 1'000'000, true); }

LocalChatMessage message(const QString& text, QList<std::pair<QString, QString>> metadata, DateTime created) {
    LocalChatMessage m;
    m.author = "Kelto";
    m.text = text;
    m.createdAt = created;
    m.metadata = std::move(metadata);
    return m;
}

// Encodes an empty timeline and swaps in its entries afterwards. The surrounding fields thus stay
// as the encoder writes them, and the entries can have any status without a run being played.
QString pipeline() {
    ExecutionTimeline timeline(QStringLiteral("run-1"));
    auto entry = [](const char* id, const char* status, const char* operation) {
        Json e = {{"id", id},
                  {"kind", "action"},
                  {"title", "t"},
                  {"status", status},
                  {"detail", ""},
                  {"operation", operation},
                  {"target", "report.md"},
                  {"at", 5000},
                  {"evidence", {{"params", {{"path", "report.md"}}}}}};
        return e;
    };
    Json text = parseJson(timeline.encode().toUtf8());
    // The two entries differ in status and operation, so a step made from the failed one would be
    // recognizable.
    text["entries"] = Json::array({entry("a1", "completed", "write_file"), entry("a2", "failed", "read_file")});
    return QString::fromUtf8(dumpJsonBytes(text));
}

LocalSessionState storedState() {
    LocalProjectSession chat;
    chat.id = "chat-1";
    chat.workspaceRoot = "/w/chat";
    chat.updatedAt = at(100);
    // The first attachment has its own time, the second has none and needs a fallback.
    chat.recentAttachments = {LocalAttachment{"/w/chat/a.png", {}, {}, {}, {}, at(50)},
                              LocalAttachment{"/w/chat/b.txt", {}, {}, {}, {}, std::nullopt}};
    chat.messages = {message("hi", {{"kind", "user"}, {"attachments", R"([{"path": "/w/chat/c.pdf"}])"}}, at(60)),
                     message(pipeline(), {{"kind", "pipeline"}}, at(70)),
                     message("not a timeline", {{"kind", "pipeline"}}, at(80))};
    // This conversation sets no workspace root, so its step has to borrow the state's.
    LocalProjectSession plain;
    plain.id = "chat-2";
    plain.recentAttachments = {LocalAttachment{"/s/d.md", {}, {}, {}, {}, at(90)}};
    LocalProjectSession gone;
    gone.id = "chat-3";
    gone.recentAttachments = {LocalAttachment{"/x/e.md", {}, {}, {}, {}, at(95)}};
    LocalSessionState state = LocalSessionState::empty();
    state.workspaceRoot = "/s";
    state.projects = {chat, plain, gone};
    // The conversation is still among the projects; being listed here is what keeps its attachment
    // out of the steps.
    state.deletedProjectIds = {"chat-3"};
    return state;
}

TEST(FileSpaceBackfill, StoredAttachmentsAndCompletedActionsBecomeRecordings) {
    const QList<SpaceBackfillStep> steps = spaceBackfillSteps(storedState());
    // Two recent attachments, one from a message, one completed action and one attachment from
    // chat-2 make five. The failed action, the broken timeline and chat-3 add nothing.
    ASSERT_EQ(steps.size(), 5);
    // A null event marks an attachment step; steps made from an action carry the event instead.
    EXPECT_EQ(steps[0], (SpaceBackfillStep{"/w/chat/a.png", Json(), "/w/chat", "chat-1", at(50)}));
    // Without its own time an attachment takes the conversation's.
    EXPECT_EQ(steps[1], (SpaceBackfillStep{"/w/chat/b.txt", Json(), "/w/chat", "chat-1", at(100)}));
    EXPECT_EQ(steps[2], (SpaceBackfillStep{"/w/chat/c.pdf", Json(), "/w/chat", "chat-1", at(60)}));
    // Only the completed action, with its own fields; the broken timeline names nothing.
    EXPECT_EQ(steps[3].event, (Json{{"type", "step_result"},
                                    {"status", "success"},
                                    {"action", "write_file"},
                                    {"target", "report.md"},
                                    {"params", {{"path", "report.md"}}}}));
    // Timeline times are in milliseconds, so 5000 becomes 5,000,000 microseconds.
    EXPECT_EQ(steps[3].at->epochMicros(), 5'000'000);
    // No root of its own: the state's.
    EXPECT_EQ(steps[4], (SpaceBackfillStep{"/s/d.md", Json(), "/s", "chat-2", at(90)}));
}

TEST(FileSpaceBackfill, TheStepsReachTheSyncAsAttachmentsAndEvents) {
    test::RecordingFileSpace space;
    auto store = space.makeStore("/p/space");
    auto sync = space.makeSync(store);
    test::await(backfillFileSpace(sync, storedState()));
    // Comparing whole lists pins the order of the steps too. Recent attachments and those found in
    // messages get the same label.
    EXPECT_EQ(space.entries("sync.record"), (QStringList{"sync.record 1 chat-1 /w/chat/a.png 添加过的附件 /w/chat",
                                                         "sync.record 1 chat-1 /w/chat/b.txt 添加过的附件 /w/chat",
                                                         "sync.record 1 chat-1 /w/chat/c.pdf 添加过的附件 /w/chat",
                                                         "sync.record 1 chat-2 /s/d.md 添加过的附件 /s"}));
    // The remaining step goes in as an event: four records and one event account for all five
    // steps.
    EXPECT_EQ(space.entries("sync.acceptEvent").size(), 1);
    // Nothing without a sync, nothing on a disposed one.
    test::await(backfillFileSpace(nullptr, storedState()));
    sync->dispose();
    // Clears the lines of the first run, so whatever is logged from here on comes from the
    // disposed sync.
    space.log->clear();
    test::await(backfillFileSpace(sync, storedState()));
    EXPECT_TRUE(space.entries("sync.").isEmpty());
}

}  // namespace
}  // namespace kelto
