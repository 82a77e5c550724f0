/*
 * Maps message kinds to and from their names, copies messages with changes, and reduces a
 * transcript to role and content pairs. The author name is the second source for the role where
 * the kind does not settle it, so kUserAuthor has to match the author that user messages carry.
 */
#include "app/ui/chat_message.h"

#include "engine/text.h"

namespace kelto {

namespace {
const QString kUserAuthor = QStringLiteral("你");
}

bool isKeltoAssistantAuthor(const QString& author) {
    return author == QLatin1String("Kelto") || author == QLatin1String("Wendrix") ||
           author == QLatin1String("Vorn Code");
}

QString chatMessageKindName(ChatMessageKind kind) {
    switch (kind) {
        case ChatMessageKind::user: return QStringLiteral("user");
        case ChatMessageKind::assistant: return QStringLiteral("assistant");
        case ChatMessageKind::thinking: return QStringLiteral("thinking");
        case ChatMessageKind::pipeline: return QStringLiteral("pipeline");
    }
    return QStringLiteral("user");
}

ChatMessageKind chatMessageKindFromMetadata(const QString& kindText, const QString& author) {
    // Comparing through chatMessageKindName() keeps both directions in step. A kind missing from
    // this list would fall back to the author test.
    for (auto kind :
         {ChatMessageKind::user, ChatMessageKind::assistant, ChatMessageKind::thinking, ChatMessageKind::pipeline}) {
        if (chatMessageKindName(kind) == kindText) return kind;
    }
    return author == kUserAuthor ? ChatMessageKind::user : ChatMessageKind::assistant;
}

ChatMessage ChatMessage::copyWith(const QString& newText, const std::optional<QString>& newTaskId,
                                  const std::optional<QString>& newArtifactDir,
                                  const std::optional<QString>& newRuntimeState) const {
    ChatMessage copy = *this;
    copy.text = newText;
    if (newTaskId) copy.taskId = newTaskId;
    if (newArtifactDir) copy.artifactDir = newArtifactDir;
    if (newRuntimeState) copy.runtimeState = newRuntimeState;
    return copy;
}

Json runtimeConversationContext(const QList<ChatMessage>& messages, const QString& prompt) {
    Json out = Json::array();
    bool lastIsUser = false;
    for (const auto& message : messages) {
        // Skipped entries leave lastIsUser alone, so a user message followed only by thinking or
        // pipeline entries still counts as the final one.
        if (message.kind != ChatMessageKind::user && message.kind != ChatMessageKind::assistant) continue;
        const bool user = message.kind == ChatMessageKind::user || message.author == kUserAuthor;
        Json entry = Json::object();
        entry["role"] = user ? "user" : "assistant";
        entry["content"] = qStringToJson(message.text);
        out.push_back(std::move(entry));
        lastIsUser = user;
    }
    if (lastIsUser && !out.empty()) {
        // Only the last entry is compared, with outer whitespace ignored. For "a", an answer, "a "
        // and the prompt "a", the first two entries remain.
        const QString content = jsonToQString(out.back()["content"].get<std::string>());
        if (text::trimmed(content) == text::trimmed(prompt)) out.erase(out.size() - 1);
    }
    return out;
}

}  // namespace kelto
