/*
 * Checks how a conversation's messages, runs and live state become the flat list of keyed entries
 * that the chat shows. Each test builds messages and inputs, passes them with a decode cache to
 * the builder, then compares keys, gap heights and index lookups. The cache outlives a single
 * build, which lets the tests count how often a stored timeline is decoded.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/conversation/chat_list_entries.h"
#include "app/conversation/tests/execution_test_support.h"
#include "app/conversation/tests/chat_message_makers.h"

namespace kelto {
namespace {

using chattest::answer;
using chattest::message;
using chattest::user;
using test::u8;

// The message text is the encoded timeline itself, so building the list has to decode it again.
ChatMessage pipeline(const ExecutionTimeline& timeline) {
    return message(timeline.encode(), ChatMessageKind::pipeline);
}

// The fixed conversation id ends up in the message keys, which is why the expected keys start with
// "chat-message-c1-".
ChatListInputs inputs() {
    ChatListInputs in;
    in.conversationId = QStringLiteral("c1");
    return in;
}

QStringList keys(const ChatListEntries& e) {
    QStringList out;
    for (const auto& entry : e.entries) out << entry.key;
    return out;
}

// Collects heights from entries of the gap kind only. A spacer has a key in the list but
// contributes no number here.
QList<int> gaps(const ChatListEntries& e) {
    QList<int> out;
    for (const auto& entry : e.entries)
        if (entry.kind == ChatListEntryKind::pipelineGap) out << entry.value;
    return out;
}

TEST(ChatListEntries, MessagesWithTheirGapsAndSpacers) {
    ChatMessage thinking = message(u8("已思考\n读取"), ChatMessageKind::thinking);
    DecodedTimelineCache cache;
    const auto e = buildChatListEntries({user(u8("q")), thinking, answer(u8("a"))}, inputs(), cache);
    EXPECT_EQ(keys(e), (QStringList{"chat-message-c1-0", "chat-message-c1-1", "chat-message-c1-1-spacer",
                                    "chat-message-c1-2", "chat-message-c1-2-gap"}));
    // The one value is the gap after the answer; the spacer behind the thinking message is not
    // counted.
    EXPECT_EQ(gaps(e), QList<int>{24});
    EXPECT_EQ(e.latestAnswer, 2);
    EXPECT_EQ(e.userTurns, QList<int>{0});
    // Entry positions and message indexes differ: the answer is message 2, but the spacer before
    // it pushes its entry to position 3.
    EXPECT_EQ(e.indexOf(QStringLiteral("chat-message-c1-2")), 3);

    ChatListInputs waiting = inputs();
    // Until the history is prepared the list stays empty, even though there is a message to show.
    waiting.historyPrepared = false;
    EXPECT_TRUE(buildChatListEntries({user(u8("q"))}, waiting, cache).entries.isEmpty());
}

TEST(ChatListEntries, FinishedRunIsItsSummaryAndALiveRunItsBlocks) {
    const ExecutionTimeline done = test::timelineOf(test::reads(3), "completed", 4000);
    // The live run mixes the block types whose gaps differ: two running reads, two pieces of prose
    // and a plan. Their order decides the expected gap heights below.
    QList<ExecutionEntry> liveEntries = test::reads(2, "running");
    liveEntries << test::entry(QStringLiteral("c1"), "commentary", u8("先看看"), "completed")
                << test::entry(QStringLiteral("c2"), "commentary", u8("然后"), "completed");
    Json plan = Json::object();
    plan["steps"] = Json::array({Json::object({{"id", "s1"}, {"title", "读"}, {"status", "in_progress"}})});
    ExecutionEntry::Options options;
    options.evidence = plan;
    liveEntries << ExecutionEntry(QStringLiteral("task-plan"), QStringLiteral("task_plan"), u8("计划"),
                                  QStringLiteral("running"), {}, options);
    const ExecutionTimeline live = test::timelineOf(liveEntries, "", 1000);

    DecodedTimelineCache cache;
    ChatListInputs in = inputs();
    in.runActive = true;
    const auto e = buildChatListEntries(
        {user(u8("q")), pipeline(done), answer(u8("a")), user(u8("again")), pipeline(live)}, in, cache);
    const QStringList k = keys(e);
    EXPECT_TRUE(k.contains(QStringLiteral("run-1-completed")));
    // The position matters, not just the key: the finished run's summary and gap take positions 1
    // and 2, so a row of its reads would have to appear before position 3. The same key further
    // down would belong to the live run and is allowed.
    EXPECT_FALSE(k.contains(QStringLiteral("run-1-r0")) && k.indexOf(QStringLiteral("run-1-r0")) < 3);
    EXPECT_TRUE(k.contains(QStringLiteral("pipeline-thinking")));
    EXPECT_TRUE(k.contains(QStringLiteral("inline-task-plan-run-1")));
    ASSERT_TRUE(e.liveRun);
    EXPECT_FALSE(e.liveRun->ended());
    // The answer knows the run of its turn.
    ASSERT_TRUE(e.runOfMessage.contains(2));
    EXPECT_TRUE(e.runOfMessage[2]->ended());
    // Summary closes with 8; the live run: process → prose 10, prose → prose 12,
    // closing 12 after prose; the plan 10.
    EXPECT_EQ(gaps(e), (QList<int>{8, 24, 10, 12, 12, 10}));
}

// A stored timeline that does not decode leaves out its own run; the rest of
// the conversation still shows.
TEST(ChatListEntries, UndecodableTimelineHidesOnlyItsOwnRun) {
    const ExecutionTimeline good = test::timelineOf(test::reads(1), "completed", 1000);
    QString version2 = good.encode();
    version2.replace(QStringLiteral("\"version\":1"), QStringLiteral("\"version\":2"));
    // Proves that the replacement hit something. If the encoding wrote the version differently,
    // the text would stay decodable and the test would check nothing.
    ASSERT_NE(version2, good.encode());
    const QList<ChatMessage> list{user(u8("q1")),
                                  pipeline(good),
                                  message(QStringLiteral("{not json"), ChatMessageKind::pipeline),
                                  message(version2, ChatMessageKind::pipeline),
                                  answer(u8("a1")),
                                  user(u8("q2")),
                                  answer(u8("a2"))};
    DecodedTimelineCache cache;
    const auto e = buildChatListEntries(list, inputs(), cache);
    // Both kinds of failure are reported by message index: text that is not JSON, and well-formed
    // JSON with another version number.
    EXPECT_EQ(e.undecodable, (QList<int>{2, 3}));
    // Message keys keep the index in the full message list, so the first answer is still number 4
    // although two runs before it left no entries. Only the last answer of a turn is followed by a
    // gap here, and the plain user message has none.
    EXPECT_EQ(keys(e), (QStringList{"chat-message-c1-0", "run-1-completed", "run-1-completed-gap", "chat-message-c1-4",
                                    "chat-message-c1-4-gap", "chat-message-c1-5", "chat-message-c1-6",
                                    "chat-message-c1-6-gap"}));
    EXPECT_EQ(e.latestAnswer, 6);
    // Each text is decoded once, the failures included.
    const int decodes = cache.decodesOnTheSpot();
    // Same cache and same texts, so this build must find all three results, including the two
    // failures, without decoding again.
    buildChatListEntries(list, inputs(), cache);
    EXPECT_EQ(cache.decodesOnTheSpot(), decodes);
}

TEST(ChatListEntries, LiveRowsInOrderThenTheReplyArtifacts) {
    ChatListInputs in = inputs();
    in.runActive = true;
    in.reasoningStreamed = true;
    in.traceShown = true;
    in.permissionPending = true;
    in.replyArtifacts = 2;
    DecodedTimelineCache cache;
    const auto e = buildChatListEntries({user(u8("q"))}, in, cache);
    // The reasoning row has no gap of its own, while the trace panel and the permission row each
    // bring one. The artifacts come last, one entry each.
    EXPECT_EQ(keys(e), (QStringList{"chat-message-c1-0", "live-reasoning", "live-trace", "live-trace-gap",
                                    "live-permission", "live-permission-gap", "jorv-artifact-0", "jorv-artifact-1"}));
    // The list of live rows leaves out the artifacts; they appear only among the entries.
    EXPECT_EQ(e.live, (QList<ChatLiveRow>{ChatLiveRow::reasoning, ChatLiveRow::tracePanel, ChatLiveRow::gap,
                                          ChatLiveRow::permission, ChatLiveRow::gap}));
    // Without a run only the pending permission stays.
    in.runActive = false;
    EXPECT_EQ(buildChatListEntries({user(u8("q"))}, in, cache).live,
              (QList<ChatLiveRow>{ChatLiveRow::permission, ChatLiveRow::gap}));
}

TEST(ChatListEntries, ImageGenerationAddsItsResultsRow) {
    Json evidence = Json::object();
    // Indexing with missing names creates the nested objects on the way down to the path.
    evidence["result"]["generated_image"]["path"] = "/tmp/x.png";
    const ExecutionTimeline run = test::timelineOf(
        {test::action(QStringLiteral("img"), "image_generation", "completed", {}, evidence)}, "completed", 1000);
    DecodedTimelineCache cache;
    const auto e = buildChatListEntries({user(u8("draw")), pipeline(run), answer(u8("done"))}, inputs(), cache);
    ASSERT_TRUE(e.indexOf(QStringLiteral("image-result-run-1")));
    ASSERT_EQ(e.images.size(), 1);
    // The images are grouped per run: one group for this run, holding its single image request.
    EXPECT_EQ(e.images[0].entries.size(), 1);
}

TEST(DecodedTimelineCache, MergesBackgroundResultsAndPrunesStaleTexts) {
    const ExecutionTimeline good = test::timelineOf(test::reads(1), "completed", 1000);
    DecodedTimelineCache cache;
    // One good and one bad text, so the merge has to carry failures as well as timelines.
    DecodedTimelines decoded = decodeExecutionTimelines({good.encode(), QStringLiteral("nope")}, 0);
    cache.merge(decoded);
    EXPECT_TRUE(cache.timelineFor(good.encode()));
    EXPECT_FALSE(cache.timelineFor(QStringLiteral("nope")));
    // Both lookups were answered from the merged results. Without the stored failure, the bad text
    // would have been decoded here and counted.
    EXPECT_EQ(cache.decodesOnTheSpot(), 0);
    // None of these texts decodes, yet each takes a place in the cache, which brings it to 22
    // entries.
    for (int i = 0; i < 20; ++i) cache.timelineFor(QStringLiteral("stale %1").arg(i));
    const QList<ChatMessage> now{pipeline(good)};
    cache.prune(now);  // 22 > 1 + 16
    EXPECT_EQ(cache.size(), 1);
    EXPECT_TRUE(cache.contains(good.encode()));
    // The same text listed twice comes back once, and the answer's text is not collected at all.
    EXPECT_EQ(pipelineTexts({pipeline(good), pipeline(good), answer(u8("x"))}), QStringList{good.encode()});
}

}  // namespace
}  // namespace kelto
