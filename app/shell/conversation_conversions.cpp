/*
 * Turns chat messages into stored records and back by packing the fields a stored record has no
 * place of its own for into string metadata pairs. The writer and the reader share the metadata
 * keys as literals, so a key changed on one side must change on the other as well. Reading is
 * lenient: a bad value costs that value, not the message. Transcript normalizing works on the
 * messages after they are unpacked and builds a new list, while the prompt helper it calls changes
 * the list it is given.
 */
#include "app/shell/conversation_conversions.h"

#include "app/runtime/execution_timeline.h"
#include "app/shell/thinking_messages.h"
#include "app/ui/composer_skill_json.h"
#include "engine/failure.h"
#include "engine/json.h"
#include "engine/text.h"

namespace kelto {

namespace {

// An absent value and an empty one both leave no entry, so the difference between them is lost
// once a message is stored.
void putIfNonEmpty(LocalChatMessage& stored, const char* key, const std::optional<QString>& value) {
    if (value && !value->isEmpty()) stored.metadata.append({QLatin1String(key), *value});
}

// The whole text must be a number that fits in 64 bits: "12" gives 12, while "12s", an empty text
// or an overflowing one gives no value instead of 0.
std::optional<qint64> parseInteger(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    bool ok = false;
    const qint64 value = text->toLongLong(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

LocalChatMessage localMessage(const ChatMessage& message) {
    LocalChatMessage stored;
    stored.author = message.author;
    stored.text = message.text;
    stored.createdAt = message.time;
    // The kind is written without a condition because the reader picks the message kind from it,
    // with the author as the second input.
    stored.metadata.append({QStringLiteral("kind"), chatMessageKindName(message.kind)});
    if (!message.selectedSkills.isEmpty()) {
        stored.metadata.append({QStringLiteral("selectedSkills"), encodeComposerSkills(message.selectedSkills)});
    }
    if (!message.attachments.isEmpty()) {
        // The list becomes one JSON string, since a metadata value is text;
        // attachmentsFromMetadata parses it again.
        Json list = Json::array();
        for (const AttachmentItem& item : message.attachments) list.push_back(item.toJson());
        stored.metadata.append({QStringLiteral("attachments"), dumpJsonString(list)});
    }
    if (message.thinkingSeconds) {
        stored.metadata.append({QStringLiteral("thinkingSeconds"), QString::number(*message.thinkingSeconds)});
    }
    putIfNonEmpty(stored, "taskId", message.taskId);
    putIfNonEmpty(stored, "artifactDir", message.artifactDir);
    putIfNonEmpty(stored, "runtimeState", message.runtimeState);
    return stored;
}

// Filters entry by entry, so one bad element does not cost the others: an array holding an object
// with path /a, the number 3 and an object with a blank path gives one item.
QList<AttachmentItem> attachmentsFromMetadata(const std::optional<QString>& text) {
    // The parameter does not hide the namespace of the same name here, because a name before :: is
    // looked up among namespaces and types alone.
    if (!text || text::isBlank(*text)) return {};
    Json decoded;
    try {
        decoded = parseJson(*text);
    } catch (const FormatError&) {
        return {};
    }
    if (!decoded.is_array()) return {};
    QList<AttachmentItem> items;
    for (const Json& entry : decoded) {
        if (!entry.is_object()) continue;
        AttachmentItem item = AttachmentItem::fromJson(entry);
        if (text::isBlank(item.path)) continue;
        items.append(std::move(item));
    }
    return items;
}

ChatMessage chatMessageFromLocal(const LocalChatMessage& stored) {
    ChatMessage message;
    message.author = stored.author;
    message.text = stored.text;
    message.time = stored.createdAt;
    // A record without a kind passes an empty name, and the author is handed over for that case
    // too.
    message.kind =
        chatMessageKindFromMetadata(stored.metadataValue(QStringLiteral("kind")).value_or(QString()), stored.author);
    message.attachments = attachmentsFromMetadata(stored.metadataValue(QStringLiteral("attachments")));
    // One unreadable skill list must not make the whole session unopenable.
    try {
        message.selectedSkills = decodeComposerSkills(stored.metadataValue(QStringLiteral("selectedSkills")));
    } catch (const FormatError&) {
        message.selectedSkills = {};
    }
    // A count that does not parse leaves the field unset, just as if the message had never had
    // one.
    message.thinkingSeconds = parseInteger(stored.metadataValue(QStringLiteral("thinkingSeconds")));
    message.taskId = stored.metadataValue(QStringLiteral("taskId"));
    message.artifactDir = stored.metadataValue(QStringLiteral("artifactDir"));
    message.runtimeState = stored.metadataValue(QStringLiteral("runtimeState"));
    return message;
}

QList<ChatMessage> chatMessagesFromLocal(const QList<LocalChatMessage>& stored) {
    QList<ChatMessage> messages;
    messages.reserve(stored.size());
    for (const LocalChatMessage& entry : stored) messages.append(chatMessageFromLocal(entry));
    return messages;
}

// The time comes from the caller; attachmentItemFromLocal does not carry it back, so a round trip
// through both loses it.
LocalAttachment localAttachment(const AttachmentItem& item, const DateTime& addedAt) {
    LocalAttachment stored;
    stored.path = item.path;
    stored.label = item.label;
    stored.mimeType = item.mimeType;
    stored.desktopContext = item.desktopContext;
    stored.editorContext = item.editorContext;
    stored.addedAt = addedAt;
    return stored;
}

AttachmentItem attachmentItemFromLocal(const LocalAttachment& stored) {
    AttachmentItem item;
    item.path = stored.path;
    item.label = stored.label;
    item.mimeType = stored.mimeType;
    item.desktopContext = stored.desktopContext;
    item.editorContext = stored.editorContext;
    return item;
}

QList<LocalProjectGroup> localProjectGroups(const QList<ProjectGroup>& groups) {
    QList<LocalProjectGroup> stored;
    stored.reserve(groups.size());
    for (const ProjectGroup& group : groups) {
        // The braces fill the record by position, so this order must follow LocalProjectGroup; two
        // neighbours of the same type would swap without an error.
        stored.append({group.id, group.title, group.locked, group.collapsed, group.workspaceRoot});
    }
    return stored;
}

// Walks back from the end and lets the first user message it meets decide. After user rows "a" and
// "b", the prompt "b" adds nothing, but "a" is appended again although an older row has it.
void ensurePromptMessage(QList<ChatMessage>& messages, const QString& prompt, qint64 nowMicros) {
    for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
        if (it->kind != ChatMessageKind::user) continue;
        // Both sides are trimmed for the comparison only; an added message keeps the prompt's own
        // whitespace.
        if (text::trimmed(it->text) == text::trimmed(prompt)) return;
        break;
    }
    ChatMessage added;
    added.author = QStringLiteral("你");
    added.text = prompt;
    added.kind = ChatMessageKind::user;
    added.time = DateTime::fromEpochMicros(nowMicros);
    messages.append(std::move(added));
}

QList<ChatMessage> normalizeTranscriptMessages(const QList<ChatMessage>& messages, qint64 nowMicros) {
    QList<ChatMessage> result;
    result.reserve(messages.size());
    for (const ChatMessage& message : messages) {
        switch (message.kind) {
            case ChatMessageKind::pipeline: {
                // The time arrives in microseconds and is passed on in milliseconds: 5000000
                // becomes 5000.
                const std::optional<ExecutionTimeline> timeline =
                    ExecutionTimeline::decode(message.text, true, nowMicros / 1000);
                // A row that cannot be decoded stays as it was, so its text is not lost.
                if (!timeline) {
                    result.append(message);
                    break;
                }
                ChatMessage copy = message;
                copy.text = timeline->encode();
                result.append(std::move(copy));
                break;
            }
            case ChatMessageKind::thinking:
                // The check runs against the result built so far, which puts a missing prompt
                // ahead of its thinking row and lets later rows see it. It comes before the safety
                // test, so a dropped row still leaves its prompt behind.
                if (const std::optional<QString> prompt = promptTextFromThinkingMessage(message.text)) {
                    ensurePromptMessage(result, *prompt, nowMicros);
                }
                if (isSafeThinkingMessage(message.text)) result.append(message);
                break;
            default: result.append(message);
        }
    }
    return result;
}

// An empty list is not a bootstrap conversation, and neither is a second message or a user's own
// message with the same wording.
bool isBootstrapOnlyConversation(const QList<ChatMessage>& messages) {
    if (messages.size() != 1) return false;
    const ChatMessage& only = messages.first();
    if (!isKeltoAssistantAuthor(only.author)) return false;
    const QString text = text::trimmed(only.text);
    return text == QStringLiteral("新对话已创建。") || text.endsWith(QStringLiteral("已就绪。"));
}

}  // namespace kelto
