#pragma once

// Conversions between the interface's conversation records and the stored
// records of "session_state.json", and the clean-up of stored transcripts.
// Pure functions: the load runs them on a worker.

#include <QList>
#include <QString>

#include <optional>

#include "app/accounts/local_session_state.h"
#include "app/ui/attachment_item.h"
#include "app/ui/chat_message.h"
#include "app/ui/project_item.h"
#include "engine/date_time.h"

namespace kelto {

// Metadata "kind" always, the others only when the message has them.
LocalChatMessage localMessage(const ChatMessage& message);
// Never fails on content: unreadable metadata gives no value.
ChatMessage chatMessageFromLocal(const LocalChatMessage& stored);
QList<ChatMessage> chatMessagesFromLocal(const QList<LocalChatMessage>& stored);
// The map elements of a JSON list with a non-blank path; none otherwise.
QList<AttachmentItem> attachmentsFromMetadata(const std::optional<QString>& text);

LocalAttachment localAttachment(const AttachmentItem& item, const DateTime& addedAt);
AttachmentItem attachmentItemFromLocal(const LocalAttachment& stored);

QList<LocalProjectGroup> localProjectGroups(const QList<ProjectGroup>& groups);

// Pipeline rows re-encoded (recovered where possible), thinking rows kept
// only when safe, each named prompt present as a user message first.
// `nowMicros` stamps a prompt message added here.
QList<ChatMessage> normalizeTranscriptMessages(const QList<ChatMessage>& messages, qint64 nowMicros);
// Appends a user message with `prompt` unless the nearest user message
// (skipping thinking, answer and pipeline rows) already says it.
void ensurePromptMessage(QList<ChatMessage>& messages, const QString& prompt, qint64 nowMicros);
// One assistant message "新对话已创建。" or ending "已就绪。".
bool isBootstrapOnlyConversation(const QList<ChatMessage>& messages);

}  // namespace kelto
