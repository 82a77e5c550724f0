#pragma once

// One entry of a conversation's transcript.

#include <QList>
#include <QString>

#include <optional>

#include "app/ui/attachment_item.h"
#include "app/ui/composer_skill.h"
#include "engine/date_time.h"
#include "engine/json.h"

namespace kelto {

enum class ChatMessageKind { user, assistant, thinking, pipeline };

QString chatMessageKindName(ChatMessageKind kind);
// True for the exact author names the assistant's stored messages carry.
bool isKeltoAssistantAuthor(const QString& author);
// The kind named by `kindText`; else user when the author is "你", else assistant.
ChatMessageKind chatMessageKindFromMetadata(const QString& kindText, const QString& author);

struct ChatMessage {
    QString author;  // "Kelto" for answers, "你" for the user
    QString text;
    ChatMessageKind kind = ChatMessageKind::user;
    QList<AttachmentItem> attachments;
    QList<ComposerSkill> selectedSkills;
    std::optional<qint64> thinkingSeconds;
    std::optional<DateTime> time;
    std::optional<QString> taskId;
    std::optional<QString> artifactDir;
    std::optional<QString> runtimeState;

    // Absent arguments keep the old value, so the three cannot be cleared here.
    ChatMessage copyWith(const QString& newText, const std::optional<QString>& newTaskId = std::nullopt,
                         const std::optional<QString>& newArtifactDir = std::nullopt,
                         const std::optional<QString>& newRuntimeState = std::nullopt) const;

    friend bool operator==(const ChatMessage&, const ChatMessage&) = default;
};

// [{"role", "content"}] of the user and assistant messages; a final user entry
// repeating the prompt is dropped since the prompt travels on its own.
Json runtimeConversationContext(const QList<ChatMessage>& messages, const QString& prompt);

}  // namespace kelto
