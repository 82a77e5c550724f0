/*
 * Converts a queued chat input to and from its stored message form, and derives the input that
 * interrupts with a continuation goal. toLocal() keeps the text as the message text and everything
 * else as string metadata; fromLocal() reads the same keys back, so a key or spelling changed in
 * one must change in the other. asInterruption() works on a copy and leaves both inputs as they
 * were.
 */
#include "app/shell/queued_chat_input.h"

#include <array>

#include "app/ui/composer_skill_json.h"
#include "engine/failure.h"
#include "engine/json.h"

namespace kelto {

namespace {

// enumByName() finds only what is listed here: a level missing from the list would be written by
// toLocal() but read back as the fallback.
constexpr std::array<AppReasoningLevel, 8> kReasoningLevels = {
    AppReasoningLevel::autoLevel, AppReasoningLevel::off,   AppReasoningLevel::low, AppReasoningLevel::medium,
    AppReasoningLevel::high,      AppReasoningLevel::xhigh, AppReasoningLevel::max, AppReasoningLevel::ultra};
constexpr std::array<AgentExecutionMode, 3> kExecutionModes = {AgentExecutionMode::autoMode, AgentExecutionMode::single,
                                                               AgentExecutionMode::cluster};

// Compares against enumName(), which toLocal() also writes with, so the match is exact; an absent
// or unknown name gives the fallback.
template <typename E, std::size_t N>
E enumByName(const std::optional<QString>& name, const std::array<E, N>& all, E fallback) {
    if (!name) return fallback;
    for (E value : all) {
        if (enumName(value) == *name) return value;
    }
    return fallback;
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

QueuedChatInput QueuedChatInput::asInterruption(const QString& goal,
                                                const std::optional<QueuedChatInput>& previous) const {
    QueuedChatInput interruption = *this;
    interruption.continuationGoal = goal;
    if (previous) {
        // Earlier attachments go first: [a, b] followed by [b, c] is joined as [a, b, b, c] before
        // duplicates are removed.
        interruption.attachments = dedupeAttachmentItems(previous->attachments + attachments);
        // Skills are not merged: the previous ones carry over only when this input has none of its
        // own.
        if (skills.isEmpty() && !previous->skills.isEmpty()) interruption.skills = previous->skills;
    } else {
        interruption.attachments = dedupeAttachmentItems(attachments);
    }
    return interruption;
}

LocalChatMessage QueuedChatInput::toLocal() const {
    LocalChatMessage stored;
    stored.author = QStringLiteral("你");
    stored.text = text;
    // Metadata values are strings, so the whole list is packed into one JSON text.
    Json attachmentList = Json::array();
    for (const AttachmentItem& item : attachments) attachmentList.push_back(item.toJson());
    stored.metadata = {
        {QStringLiteral("id"), id},
        {QStringLiteral("workspaceRoot"), workspaceRoot},
        {QStringLiteral("model"), model},
        {QStringLiteral("reasoning"), enumName(reasoning)},
        {QStringLiteral("permission"), enumName(permission)},
        {QStringLiteral("execution"), enumName(execution)},
        {QStringLiteral("terminal"), flag(terminal)},
        {QStringLiteral("pursuitGoal"), flag(pursuitGoal)},
        {QStringLiteral("continuationGoal"), continuationGoal},
        {QStringLiteral("attachments"), dumpJsonString(attachmentList)},
        {QStringLiteral("skills"), encodeComposerSkills(skills)},
    };
    return stored;
}

std::optional<QueuedChatInput> QueuedChatInput::fromLocal(const LocalChatMessage& stored) {
    const std::optional<QString> id = stored.metadataValue(QStringLiteral("id"));
    const std::optional<QString> root = stored.metadataValue(QStringLiteral("workspaceRoot"));
    // These two have no default: an entry lacking either, or holding it empty, is rejected as a
    // whole.
    if (!id || id->isEmpty() || !root || root->isEmpty()) return std::nullopt;
    QueuedChatInput input;
    input.id = *id;
    input.text = stored.text;
    input.workspaceRoot = *root;
    input.model = stored.metadataValue(QStringLiteral("model")).value_or(QStringLiteral("auto"));
    input.continuationGoal = stored.metadataValue(QStringLiteral("continuationGoal")).value_or(QString());
    // An absent or unknown level loads as low, whereas permission and execution fall back to their
    // automatic modes.
    input.reasoning =
        enumByName(stored.metadataValue(QStringLiteral("reasoning")), kReasoningLevels, AppReasoningLevel::low);
    input.permission =
        enumByName(stored.metadataValue(QStringLiteral("permission")), kAllPermissionModes, PermissionMode::autoMode);
    input.execution =
        enumByName(stored.metadataValue(QStringLiteral("execution")), kExecutionModes, AgentExecutionMode::autoMode);
    // Only the exact text "true" switches a flag on; an absent key compares unequal and reads as
    // false.
    input.terminal = stored.metadataValue(QStringLiteral("terminal")) == QStringLiteral("true");
    input.pursuitGoal = stored.metadataValue(QStringLiteral("pursuitGoal")) == QStringLiteral("true");
    // Unreadable lists give none: one bad entry must not stop the whole load.
    try {
        const Json list = parseJson(stored.metadataValue(QStringLiteral("attachments")).value_or(QStringLiteral("[]")));
        if (list.is_array()) {
            for (const Json& entry : list) {
                if (entry.is_object()) input.attachments.append(AttachmentItem::fromJson(entry));
            }
        }
    } catch (const FormatError&) {
        // Entries appended before the failure are dropped too, so a failed list never loads in
        // part.
        input.attachments = {};
    }
    // Has its own try so that unreadable skills do not cost the attachments already read.
    try {
        input.skills = decodeComposerSkills(stored.metadataValue(QStringLiteral("skills")));
    } catch (const FormatError&) {
        input.skills = {};
    }
    return input;
}

}  // namespace kelto
