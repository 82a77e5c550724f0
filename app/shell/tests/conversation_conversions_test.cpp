/*
 * Pins down how chat messages, queued inputs and composer skills turn into their stored form and
 * back, and how a stored transcript is tidied when it is read. A message's extras travel as an
 * ordered list of string pairs, and unreadable pairs fall back to no value instead of failing the
 * whole message. Normalizing builds on the thinking helpers: one decides whether a row may stay,
 * the other pulls out the prompt that is compared with the user rows. The tests share two small
 * builders and a fixed clock value, so results do not depend on the real time.
 */
#include <gtest/gtest.h>

#include "app/runtime/execution_timeline.h"
#include "app/shell/conversation_conversions.h"
#include "app/shell/queued_chat_input.h"
#include "app/shell/thinking_messages.h"
#include "app/ui/composer_skill_json.h"

namespace kelto {
namespace {

// Microseconds, as DateTime::fromEpochMicros takes them; the timeline wants milliseconds, hence
// kNow / 1000 further down.
constexpr qint64 kNow = 1'750'000'000'000'000;

// The metadata is a list of pairs, not a map, so the order given here is the order stored. No
// creation time is set.
LocalChatMessage storedMessage(const QString& author, const QString& text,
                               QList<std::pair<QString, QString>> metadata) {
    LocalChatMessage stored;
    stored.author = author;
    stored.text = text;
    stored.metadata = std::move(metadata);
    return stored;
}

// User rows must pass their author explicitly, because the default is the assistant's.
ChatMessage message(ChatMessageKind kind, const QString& text, const QString& author = QStringLiteral("Kelto")) {
    ChatMessage m;
    m.author = author;
    m.text = text;
    m.kind = kind;
    return m;
}

TEST(LocalMessage, WritesOnlyKindForAPlainMessageAndEveryKeyInOrderOtherwise) {
    const LocalChatMessage plain = localMessage(message(ChatMessageKind::assistant, "好的"));
    // Fields left unset write no key at all, not a key with an empty value.
    EXPECT_EQ(plain.metadata, (QList<std::pair<QString, QString>>{{"kind", "assistant"}}));

    ChatMessage full = message(ChatMessageKind::user, "看看这个", "你");
    full.selectedSkills = {{"Review", "", "/skills/review", "review", {}}};
    full.attachments = {AttachmentItem{"/tmp/a.png", QString("a.png"), QString("image/png"), {}, {}}};
    full.thinkingSeconds = 12;
    full.taskId = "task-1";
    full.artifactDir = "/tmp/art";
    full.runtimeState = "completed";
    // The time is missing from the key list below, yet the round trip at the end needs it: it
    // travels outside the metadata.
    full.time = DateTime::fromEpochMicros(kNow);
    const LocalChatMessage stored = localMessage(full);
    QStringList keys;
    for (const auto& [key, value] : stored.metadata) keys.append(key);
    // Comparing lists pins the order as well as the set of keys, so a reordered write fails here
    // too.
    EXPECT_EQ(keys, (QStringList{"kind", "selectedSkills", "attachments", "thinkingSeconds", "taskId", "artifactDir",
                                 "runtimeState"}));
    // Numbers are stored as decimal text, so 12 becomes the string "12".
    EXPECT_EQ(stored.metadataValue("thinkingSeconds"), "12");

    // And back again, field for field.
    EXPECT_EQ(chatMessageFromLocal(stored), full);
}

TEST(ChatMessageFromLocal, UnreadableMetadataGivesNoValueAndUnknownKindsFollowTheAuthor) {
    struct Case {
        const char* attachments;
        qsizetype count;
    };
    // Text that is not a JSON array counts as no attachments. In the last case three elements
    // shrink to one: the blank path and the bare number 3 are skipped, and "/a.txt" stays, so one
    // bad element does not cost its neighbours.
    for (const Case& c : {Case{"[]", 0}, Case{"{}", 0}, Case{"not json", 0}, Case{"", 0}, Case{"   ", 0},
                          Case{R"([{"path": "  "}, 3, {"path": "/a.txt"}])", 1}}) {
        const ChatMessage m = chatMessageFromLocal(storedMessage("Kelto", "x", {{"attachments", c.attachments}}));
        EXPECT_EQ(m.attachments.size(), c.count) << c.attachments;
    }
    // nullopt is the case of a message without the key, as opposed to one whose value is empty.
    EXPECT_TRUE(attachmentsFromMetadata(std::nullopt).isEmpty());

    // Two bad values sit in one message, and neither may stop the rest from being read.
    // decodeComposerSkills itself throws on unparsable text, as the last test shows, but here the
    // result is just an empty list.
    const ChatMessage badNumbers =
        chatMessageFromLocal(storedMessage("Kelto", "x", {{"thinkingSeconds", "x"}, {"selectedSkills", "{oops"}}));
    EXPECT_EQ(badNumbers.thinkingSeconds, std::nullopt);
    EXPECT_TRUE(badNumbers.selectedSkills.isEmpty());

    // An unknown kind is settled by the author: "你" makes it a user row, "Kelto" an assistant row.
    // The third check shows that a known kind wins over the author.
    EXPECT_EQ(chatMessageFromLocal(storedMessage("你", "x", {{"kind", "robot"}})).kind, ChatMessageKind::user);
    EXPECT_EQ(chatMessageFromLocal(storedMessage("Kelto", "x", {{"kind", "robot"}})).kind, ChatMessageKind::assistant);
    EXPECT_EQ(chatMessageFromLocal(storedMessage("你", "x", {{"kind", "thinking"}})).kind, ChatMessageKind::thinking);
}

TEST(ThinkingMessages, SafeRowsAndTheirPrompts) {
    // A row is judged by its opening words after leading blanks are skipped. Text that opens as
    // still in progress is refused even though its second line matches the accepted row's.
    EXPECT_TRUE(isSafeThinkingMessage("已思考 3 秒\n先读目录"));
    EXPECT_TRUE(isSafeThinkingMessage("  已处理"));
    EXPECT_FALSE(isSafeThinkingMessage(""));
    EXPECT_FALSE(isSafeThinkingMessage("思考中\n先读目录"));

    // The prompt is what follows the label, less the closing status and its duration. Blanks
    // inside it must survive, so the double space stays and "整理  桌面" comes back unchanged.
    EXPECT_EQ(promptTextFromThinkingMessage("已思考\n用户任务：整理  桌面 完成 · 3 秒"), "整理  桌面");
    EXPECT_EQ(promptTextFromThinkingMessage("用户任务：写周报\n"), "写周报");
    // The full-width space U+3000 also counts as a blank before the status word, and the status
    // needs no duration after it.
    EXPECT_EQ(promptTextFromThinkingMessage("用户任务：写周报\u3000失败·"), "写周报");
    // A label with nothing but blanks behind it gives nullopt, not an empty prompt, just like a
    // row with no label.
    EXPECT_EQ(promptTextFromThinkingMessage("用户任务：   "), std::nullopt);
    EXPECT_EQ(promptTextFromThinkingMessage("已思考 2 秒"), std::nullopt);
}

TEST(NormalizeTranscript, AddsAMissingPromptOnceAndDropsUnsafeThinking) {
    // The first thinking row names a prompt that the user row already holds once trimmed, so
    // nothing is added. The second names one that no row holds, so a user row goes in just before
    // it. The third opens with unsafe words and is dropped without adding its prompt again. Five
    // rows, plus one, less one, leave five.
    const QList<ChatMessage> stored = {
        message(ChatMessageKind::user, "  整理桌面 ", "你"),
        message(ChatMessageKind::thinking, "已思考\n用户任务：整理桌面 完成 · 1 秒"),
        message(ChatMessageKind::thinking, "已思考\n用户任务：写周报 完成 · 1 秒"),
        message(ChatMessageKind::thinking, "内部\n用户任务：写周报 完成 · 1 秒"),
        message(ChatMessageKind::assistant, "好了"),
    };
    const QList<ChatMessage> normal = normalizeTranscriptMessages(stored, kNow);
    ASSERT_EQ(normal.size(), 5);
    EXPECT_EQ(normal[1].text, stored[1].text);
    EXPECT_EQ(normal[2].kind, ChatMessageKind::user);
    EXPECT_EQ(normal[2].text, "写周报");
    // The stored rows have no time here, and the added row takes the one passed in.
    EXPECT_EQ(normal[2].time, DateTime::fromEpochMicros(kNow));
    EXPECT_EQ(normal[3].text, stored[2].text);
    EXPECT_EQ(normal[4].text, "好了");
}

TEST(NormalizeTranscript, PipelineRowsAreEncodedAgainAndUnreadableOnesKept) {
    // Nothing ends this run before it is encoded, which gives the recovery below something to
    // change.
    ExecutionTimeline timeline("run-1", 1000);
    const QString encoded = timeline.encode();
    const QList<ChatMessage> normal = normalizeTranscriptMessages(
        {message(ChatMessageKind::pipeline, encoded), message(ChatMessageKind::pipeline, "not a timeline")}, kNow);
    ASSERT_EQ(normal.size(), 2);
    // The expected text comes from the same recovering decode, with the clock in milliseconds:
    // kNow / 1000.
    EXPECT_EQ(normal[0].text, ExecutionTimeline::decode(encoded, true, kNow / 1000)->encode());
    EXPECT_NE(normal[0].text, encoded);  // recovered: the unfinished run is ended
    EXPECT_EQ(normal[1].text, "not a timeline");
}

TEST(BootstrapOnly, OnlyASingleAssistantGreeting) {
    // The greeting matches although it starts with a blank. The refusals below cover a user row
    // with the same text, an empty conversation and the greeting given twice.
    EXPECT_TRUE(isBootstrapOnlyConversation({message(ChatMessageKind::assistant, " 新对话已创建。")}));
    EXPECT_TRUE(isBootstrapOnlyConversation({message(ChatMessageKind::assistant, "工作区已就绪。")}));
    EXPECT_FALSE(isBootstrapOnlyConversation({message(ChatMessageKind::user, "新对话已创建。", "你")}));
    EXPECT_FALSE(isBootstrapOnlyConversation({}));
    EXPECT_FALSE(isBootstrapOnlyConversation({message(ChatMessageKind::assistant, "新对话已创建。"),
                                              message(ChatMessageKind::assistant, "新对话已创建。")}));
}

TEST(QueuedChatInput, StoredFormRoundTripsAndSkipsEntriesWithoutIdOrFolder) {
    // The levels, modes and flags are set away from the fallbacks checked at the end of this test
    // (low, auto, autoMode, false). A key lost on the way would otherwise read back as its default
    // and go unnoticed.
    QueuedChatInput input;
    input.id = "queued-1";
    input.text = "继续";
    input.workspaceRoot = "/work/p";
    input.model = "deepseek-v4";
    input.continuationGoal = "整理桌面";
    input.reasoning = AppReasoningLevel::high;
    input.permission = PermissionMode::direct;
    input.execution = AgentExecutionMode::cluster;
    input.terminal = true;
    input.pursuitGoal = true;
    input.attachments = {AttachmentItem{"/tmp/a.txt", {}, {}, {}, {}}};
    input.skills = {{"Review", "s", "/skills/review", "review", {"t"}}};
    const LocalChatMessage stored = input.toLocal();
    EXPECT_EQ(stored.author, "你");
    EXPECT_EQ(QueuedChatInput::fromLocal(stored), input);

    // The first entry has a folder but no id, the second an id but an empty folder; either one
    // voids the whole entry.
    EXPECT_EQ(QueuedChatInput::fromLocal(storedMessage("你", "x", {{"workspaceRoot", "/p"}})), std::nullopt);
    EXPECT_EQ(QueuedChatInput::fromLocal(storedMessage("你", "x", {{"id", "q"}, {"workspaceRoot", ""}})), std::nullopt);
    // Once id and folder are there, the other values are forgiving: an unknown level or unreadable
    // attachments do not void the entry, and absent keys take their defaults.
    const auto lenient = QueuedChatInput::fromLocal(storedMessage(
        "你", "x", {{"id", "q"}, {"workspaceRoot", "/p"}, {"reasoning", "extreme"}, {"attachments", "?"}}));
    ASSERT_TRUE(lenient);
    EXPECT_EQ(lenient->reasoning, AppReasoningLevel::low);
    EXPECT_EQ(lenient->model, "auto");
    EXPECT_EQ(lenient->permission, PermissionMode::autoMode);
    EXPECT_FALSE(lenient->terminal);
}

TEST(ComposerSkillJson, DecodesAtMostEightWellFormedSkills) {
    QString ten = "[";
    // The second arg call replaces both %2 marks, so i = 3 gives name "s3" and path "/p3". The
    // comma is left out for the first element to keep the array valid.
    for (int i = 0; i < 10; ++i) ten += QString(R"(%1{"name": "s%2", "path": "/p%2"})").arg(i ? "," : "").arg(i);
    ten += "]";
    EXPECT_EQ(decodeComposerSkills(ten).size(), 8);
    EXPECT_TRUE(decodeComposerSkills(QString("{}")).isEmpty());
    EXPECT_TRUE(decodeComposerSkills(std::nullopt).isEmpty());
    // The entry with an empty path is dropped. The other has no command of its own and still gets
    // one, "b".
    const auto skills = decodeComposerSkills(QString(R"([{"name": "a", "path": ""}, {"name": "b", "path": "/b"}])"));
    ASSERT_EQ(skills.size(), 1);
    EXPECT_EQ(skills[0].command, "b");
    // Valid JSON of the wrong shape gives an empty list, but text that does not parse throws, so
    // callers reading stored data must be ready to catch it.
    EXPECT_THROW(decodeComposerSkills(QString("not json")), FormatError);
}

}  // namespace
}  // namespace kelto
