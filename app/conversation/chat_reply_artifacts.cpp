/*
 * Picks the files to offer under the newest reply by searching its text for each artifact of the
 * finished run. The run, the reply and their folders must first agree; then each artifact is
 * looked up by path, file URI or, under stricter terms, bare name. Matches are resolved again
 * through artifactForChatLink before they are listed. No result, rather than an empty list, means
 * there is nothing to offer.
 */
#include "app/conversation/chat_reply_artifacts.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include "app/ui/runtime_artifacts.h"
#include "engine/text.h"

namespace kelto {

namespace {

// Characters that may border a token. Letters, digits, slashes, hyphens and full stops are not
// among them, so "a.txt" is not found in "data.txt" or "dir/a.txt".
#define BOUNDARY "[" KELTO_ECMA_SPACE "`\"'“”‘’「」『』【】()\\[\\]{}<>：:，,。；;!?！？]"

bool isUserMessage(const ChatMessage& m) {
    return m.kind == ChatMessageKind::user || m.author == QString::fromUtf8("你");
}

}  // namespace

bool mentionsAsToken(const QString& text, const QString& value) {
    if (value.isEmpty()) return false;
    // Escaping keeps the dots of a file name literal. The last alternative accepts "see a.txt."
    // but not "a.txt.bak", since the full stop must itself be followed by the end or a boundary.
    const QRegularExpression pattern(QString::fromUtf8("(?:^|" BOUNDARY ")") + QRegularExpression::escape(value) +
                                     QString::fromUtf8("(?:\\z|" BOUNDARY "|\\.(?:\\z|" BOUNDARY "))"));
    return pattern.match(text).hasMatch();
}

std::optional<QList<RuntimeArtifactItem>> chatArtifactsForCompletedReply(const QList<ChatMessage>& messages, bool busy,
                                                                         const RuntimeUiState& state) {
    if (busy || state.status != QLatin1String("completed") || state.artifacts.isEmpty()) return std::nullopt;
    qsizetype lastUser = -1;
    qsizetype lastAssistant = -1;
    for (qsizetype i = 0; i < messages.size(); ++i) {
        if (isUserMessage(messages[i])) lastUser = i;
        if (messages[i].kind == ChatMessageKind::assistant) lastAssistant = i;
    }
    // An answer older than the last user message belongs to an earlier turn.
    if (lastUser < 0 || lastAssistant <= lastUser) return std::nullopt;
    const ChatMessage& reply = messages[lastAssistant];
    if (!isKeltoAssistantAuthor(reply.author)) return std::nullopt;
    if (reply.runtimeState && *reply.runtimeState != QLatin1String("completed")) return std::nullopt;
    const QString replyDir = text::trimmed(reply.artifactDir.value_or(QString()));
    const QString stateDir = text::trimmed(state.artifactDir);
    if (!replyDir.isEmpty() && !stateDir.isEmpty() && replyDir != stateDir) return std::nullopt;
    // Past the check above, known folders are also equal, so a bare file name can only mean this
    // run's folder.
    const bool foldersKnown = !replyDir.isEmpty() && !stateDir.isEmpty();

    QHash<QString, int> nameCounts;
    // A name shared by two artifacts is ambiguous; such files then need their full path or URI in
    // the reply.
    for (const auto& a : state.artifacts) ++nameCounts[a.fileName];

    QList<RuntimeArtifactItem> items;
    QSet<QString> added;
    for (const auto& artifact : state.artifacts) {
        const QString fileUri = QUrl::fromLocalFile(artifact.absolutePath).toString();
        const bool mentioned =
            mentionsAsToken(reply.text, artifact.absolutePath) || mentionsAsToken(reply.text, fileUri) ||
            (foldersKnown && !artifact.fileName.isEmpty() && nameCounts.value(artifact.fileName) == 1 &&
             mentionsAsToken(reply.text, artifact.fileName));
        if (!mentioned) continue;
        auto item = artifactForChatLink(fileUri, state.workspaceRoot);
        // Duplicates are judged by the resolved path, so two entries leading to one file give one
        // card.
        if (!item || added.contains(item->absolutePath)) continue;
        added.insert(item->absolutePath);
        items << *item;
        if (items.size() == kMaxReplyArtifacts) return items;
    }
    if (items.isEmpty()) return std::nullopt;
    return items;
}

#undef BOUNDARY

}  // namespace kelto
