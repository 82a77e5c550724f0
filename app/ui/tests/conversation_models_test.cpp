/*
 * Checks the plain data types behind the conversation view and the sidebar: attachments read from
 * JSON, chat messages and the context built from them, plan usage and the memory placeholder. The
 * helpers fromText and message build the inputs, and each test compares the results with literal
 * values. The tests share no state and open no window; only the folder icon case touches the disk.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/ui/attachment_item.h"
#include "app/ui/chat_message.h"
#include "app/ui/memory_entry.h"
#include "app/ui/plan_usage.h"
#include "engine/json.h"

namespace kelto {
namespace {

// Parses real JSON text, so a case can hold wrong types or nulls that a typed constructor would
// not accept.
AttachmentItem fromText(const char* json) { return AttachmentItem::fromJson(parseJson(std::string_view(json))); }

// A value of the wrong type never fails the read: the number 42 becomes the text 42, while a null
// mimeType and a desktop_context that is not an object count as absent. Writing puts path first
// whatever the input order was, and leaves absent fields out.
TEST(AttachmentItem, ReadsLenientlyAndWritesInKeyOrder) {
    const auto item = fromText(R"({"editor_context":{"instruction":"x"},"label":42,"path":"/a/b.txt",
                                  "mimeType":null,"desktop_context":"not a map"})");
    EXPECT_EQ(item.path, QStringLiteral("/a/b.txt"));
    EXPECT_EQ(item.label, QStringLiteral("42"));
    EXPECT_FALSE(item.mimeType.has_value());
    EXPECT_FALSE(item.desktopContext.has_value());
    EXPECT_EQ(dumpJson(item.toJson()), R"({"path":"/a/b.txt","label":"42","editor_context":{"instruction":"x"}})");

    // Without a path the item still loads, with an empty path, but dedupe drops it. Even a JSON
    // array in place of an object gives an empty item.
    const auto empty = fromText(R"({"label":"only"})");
    EXPECT_EQ(empty.path, QString());
    EXPECT_TRUE(dedupeAttachmentItems({empty}).isEmpty());
    EXPECT_EQ(AttachmentItem::fromJson(Json::array()).path, QString());
}

// The label is not part of the key: capturedAgain differs from captured only there and is dropped,
// with the first one kept. The same path with and without a desktop context counts as two items,
// and a path of spaces counts as none.
TEST(AttachmentItem, DedupeKeysOnPathAndContexts) {
    const auto plain = fromText(R"({"path":" /x/shot.png "})");
    const auto captured = fromText(R"({"path":"/x/shot.png","desktop_context":{"app":"Finder"}})");
    const auto capturedAgain = fromText(R"({"path":"/x/shot.png","desktop_context":{"app":"Finder"},"label":"y"})");
    const auto blank = fromText(R"({"path":"   "})");
    const auto out = dedupeAttachmentItems({plain, captured, blank, capturedAgain});
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], plain);
    EXPECT_EQ(out[1], captured);
    // This filter keeps the items that have a desktop context and does not dedupe, so both
    // captures stay.
    EXPECT_EQ(retainedDesktopAttachments({plain, captured, capturedAgain}),
              (QList<AttachmentItem>{captured, capturedAgain}));
}

TEST(AttachmentItem, ExtensionImageAndIcon) {
    struct Case {
        const char* json;
        const char* extension;
        bool image;
        char32_t icon;
    };
    // The label's extension wins over the path's and is lower-cased, so Report.PDF over b.bin
    // gives pdf. A label ending in a dot has none, and the path decides. Only the last part of
    // tar.gz counts. A MIME type can make an image of a file without extension, and even an empty
    // editor_context changes the icon.
    const Case cases[] = {
        {R"({"path":"/a/b.bin","label":"Report.PDF"})", "pdf", false, 0xE0CC},
        {R"({"path":"/a/slides.pptx","label":"name."})", "pptx", false, 0xE4AE},
        {R"({"path":"C:\\work\\photo.HEIC"})", "heic", true, 0xE0F6},
        {R"({"path":"/a/noext","mimeType":"image/png"})", "", true, 0xE0F6},
        {R"({"path":"/a/archive.tar.gz"})", "gz", false, 0xE041},
        {R"({"path":"/a/file."})", "", false, 0xE0C0},
        {R"({"path":"/a/x.png","editor_context":{}})", "png", true, 0xE180},
    };
    for (const auto& c : cases) {
        const auto item = fromText(c.json);
        EXPECT_EQ(item.extension(), QString::fromUtf8(c.extension)) << c.json;
        EXPECT_EQ(item.isImage(), c.image) << c.json;
        EXPECT_EQ(item.icon(), IconGlyph::lucide(c.icon)) << c.json;
    }
    // The folder case needs a directory that exists, as nothing but its path is given. It is
    // removed when dir goes out of scope.
    QTemporaryDir dir;
    AttachmentItem folder{dir.path(), {}, {}, {}, {}};
    EXPECT_EQ(folder.icon(), IconGlyph::lucide(0xE0D7));
    EXPECT_EQ(folder.icon().fontFamily, QStringLiteral("Lucide400"));
}

// A trimmed label comes first, then the file name. With an editor_context the text is the prefix
// plus the instruction, or plus the file name when the instruction is blank.
TEST(AttachmentItem, DisplayLabelWithDesignComment) {
    EXPECT_EQ(fromText(R"({"path":"/a/b/c.txt"})").displayLabel(), QStringLiteral("c.txt"));
    EXPECT_EQ(fromText(R"({"path":"plain"})").displayLabel(), QStringLiteral("plain"));
    EXPECT_EQ(fromText(R"({"path":"/a/c.txt","label":"  shown "})").displayLabel(), QStringLiteral("shown"));
    EXPECT_EQ(fromText(R"({"path":"/a/c.txt","editor_context":{"instruction":" \n "}})").displayLabel(),
              QStringLiteral("设计评论 · c.txt"));
    // Runs of white space, the full-width space included, shrink to one plain space.
    EXPECT_EQ(fromText(R"({"path":"/a/c.txt","editor_context":{"instruction":"make\n\t it　red"}})").displayLabel(),
              QStringLiteral("设计评论 · make it red"));
    // Forty characters are over the limit, so the first 34 stay and an ellipsis follows.
    const QString forty = QStringLiteral("0123456789012345678901234567890123456789");
    Json ctx = {{"instruction", qStringToJson(forty)}};
    AttachmentItem item{QStringLiteral("/a/c.txt"), {}, {}, {}, ctx};
    EXPECT_EQ(item.displayLabel(), QStringLiteral("设计评论 · ") + forty.left(34) + QStringLiteral("…"));
    // A cut through an emoji keeps the pair whole and one unit shorter.
    const QString emoji = QString(33, QLatin1Char('a')) + QStringLiteral("😀bcdef");
    AttachmentItem emojiItem{QStringLiteral("/a"), {}, {}, {}, Json{{"instruction", qStringToJson(emoji)}}};
    EXPECT_EQ(emojiItem.displayLabel(),
              QStringLiteral("设计评论 · ") + QString(33, QLatin1Char('a')) + QStringLiteral("…"));
}

ChatMessage message(const char* author, ChatMessageKind kind, const char* text) {
    ChatMessage m;
    m.author = QString::fromUtf8(author);
    m.kind = kind;
    m.text = QString::fromUtf8(text);
    return m;
}

// The match is exact: another case, a trailing space or an empty name is not an assistant.
TEST(AssistantAuthor, ExactNamesOnly) {
    EXPECT_TRUE(isKeltoAssistantAuthor(QStringLiteral("Kelto")));
    EXPECT_TRUE(isKeltoAssistantAuthor(QStringLiteral("Wendrix")));
    EXPECT_TRUE(isKeltoAssistantAuthor(QStringLiteral("Vorn Code")));
    EXPECT_FALSE(isKeltoAssistantAuthor(QStringLiteral("kelto")));
    EXPECT_FALSE(isKeltoAssistantAuthor(QStringLiteral("Kelto ")));
    EXPECT_FALSE(isKeltoAssistantAuthor(QStringLiteral("")));
}

// A known kind in the metadata wins over the author. An unknown or empty one falls back to the
// author's name, which gives user or assistant.
TEST(ChatMessage, KindAndCopyWith) {
    EXPECT_EQ(chatMessageKindFromMetadata(QStringLiteral("pipeline"), QStringLiteral("你")), ChatMessageKind::pipeline);
    EXPECT_EQ(chatMessageKindFromMetadata(QStringLiteral("bogus"), QStringLiteral("你")), ChatMessageKind::user);
    EXPECT_EQ(chatMessageKindFromMetadata(QString(), QStringLiteral("Kelto")), ChatMessageKind::assistant);
    auto m = message("Kelto", ChatMessageKind::assistant, "a");
    m.taskId = QStringLiteral("t1");
    const auto copy = m.copyWith(QStringLiteral("b"), std::nullopt, QStringLiteral("/art"));
    EXPECT_EQ(copy.text, QStringLiteral("b"));
    EXPECT_EQ(copy.taskId, QStringLiteral("t1"));
    EXPECT_EQ(copy.artifactDir, QStringLiteral("/art"));
}

// Thinking and pipeline messages are left out. The role follows the author and not the kind, so
// the third message becomes a user turn. The last message is left out when its trimmed text equals
// the prompt being sent, which would otherwise appear twice; with another prompt it stays, making
// four.
TEST(ChatMessage, ConversationContext) {
    const QList<ChatMessage> messages = {
        message("你", ChatMessageKind::user, "hello"),
        message("Kelto", ChatMessageKind::thinking, "hmm"),
        message("你", ChatMessageKind::assistant, "as user"),
        message("Kelto", ChatMessageKind::pipeline, "{}"),
        message("Kelto", ChatMessageKind::assistant, "answer"),
        message("你", ChatMessageKind::user, "  next question \n"),
    };
    EXPECT_EQ(dumpJson(runtimeConversationContext(messages, QStringLiteral("next question"))),
              R"([{"role":"user","content":"hello"},{"role":"user","content":"as user"},)"
              R"({"role":"assistant","content":"answer"}])");
    EXPECT_EQ(runtimeConversationContext(messages, QStringLiteral("other")).size(), 4u);
}

TEST(SidebarModels, PlanUsageAndMemoryPlaceholder) {
    EXPECT_FALSE(PlanUsage::create(QStringLiteral("Pro"), {}).has_value());
    PlanUsageWindow w{QStringLiteral("day"), 3, 8, QString()};
    // 3 of 8 is 0.375, and 37.5 percent rounds up to 38. A limit of zero gives 0 and not a
    // division by zero, and 20 of 10 is capped at 100 percent.
    EXPECT_DOUBLE_EQ(w.progress(), 0.375);
    EXPECT_EQ(w.percent(), 38);
    EXPECT_EQ((PlanUsageWindow{QString(), 9, 0, QString()}).progress(), 0.0);
    EXPECT_EQ((PlanUsageWindow{QString(), 20, 10, QString()}).percent(), 100);
    // An empty list is replaced by one entry with a fixed id, so the sidebar has a row to show.
    const auto placeholder = MemoryEntry::orPlaceholder({});
    ASSERT_EQ(placeholder.size(), 1);
    EXPECT_EQ(placeholder[0].id, QStringLiteral("empty-memory"));
    EXPECT_EQ(placeholder[0].title, QStringLiteral("暂无当前会话记忆"));
}

}  // namespace
}  // namespace kelto
