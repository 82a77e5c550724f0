#pragma once

// One captured composer input, waiting for a busy conversation or running
// now, and its stored form among a conversation's queued messages.

#include <QList>
#include <QString>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/accounts/local_session_state.h"
#include "app/ui/attachment_item.h"
#include "app/ui/composer_skill.h"
#include "app/ui/run_modes.h"

namespace kelto {

struct QueuedChatInput {
    QString id;  // "queued-" + microseconds at capture
    QString text;
    QString workspaceRoot;
    QString model = QStringLiteral("auto");
    QString continuationGoal;
    AppReasoningLevel reasoning = AppReasoningLevel::low;
    PermissionMode permission = PermissionMode::autoMode;
    AgentExecutionMode execution = AgentExecutionMode::autoMode;
    bool terminal = false;
    bool pursuitGoal = false;
    QList<AttachmentItem> attachments;
    QList<ComposerSkill> skills;

    // The same entry sent into a running turn: `goal` as its continuation
    // goal, the interrupted input's attachments before its own (duplicates
    // dropped), its own skills or else the interrupted input's.
    [[nodiscard]] QueuedChatInput asInterruption(const QString& goal,
                                                 const std::optional<QueuedChatInput>& previous) const;

    LocalChatMessage toLocal() const;
    // None without an id or a workspace root; other values by their rules.
    static std::optional<QueuedChatInput> fromLocal(const LocalChatMessage& stored);

    friend bool operator==(const QueuedChatInput&, const QueuedChatInput&) = default;
};

}  // namespace kelto
