#pragma once

// What the composer's host hands it: the inputs, one value set again on
// every update, and the call-backs. The composer owns no conversation data;
// the draft itself is the host's ComposerTextController.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/ui/attachment_item.h"
#include "app/ui/composer_skill.h"
#include "app/ui/menu_choice.h"
#include "app/ui/run_modes.h"

namespace kelto {

// What an office work scope gives the composer. In Qt the composer's field
// is the one focus target either way; the scope reaches it through
// Composer::field().
struct OfficeChatView {
    bool locked = false;  // no input now: sending is held back, the field is read-only
    std::optional<QString> hint;
    friend bool operator==(const OfficeChatView&, const OfficeChatView&) = default;
};

// The busy conversation's queue: what the composer sees of it (the count,
// the interrupting send) and what the shell's queue panel shows and calls.
// The one value the shell builds for the active conversation.
struct ComposerQueueControls {
    int itemCount = 0;
    // The queued inputs in the shell's own form (QList<QueuedChatInput>).
    QVariant items;
    bool paused = false;
    // The composer's interrupting send.
    std::function<void()> interrupt;
    std::function<void()> resume;
    std::function<void(const QString& id)> sendNow;
    std::function<void(const QString& id)> edit;
    std::function<void(const QString& id)> remove;
};

struct ComposerInputs {
    std::optional<OfficeChatView> officeView;
    QList<ComposerSkill> availableSkills;
    QList<ComposerSkill> selectedSkills;
    std::optional<QString> skillRestriction;
    QList<MenuChoice> models;
    QString selectedModel = QStringLiteral("auto");
    // The conversation's working folder (its session's workspace root).
    QString workspaceRoot;
    QList<AttachmentItem> attachments;
    PermissionMode permissionMode = PermissionMode::ask;
    // The permission notice: shown while visible and pending.
    bool permissionVisible = false;
    bool permissionPending = false;
    QString permissionTitle;
    QString permissionBody;
    bool clarificationPending = false;
    QString clarificationTitle;
    QString clarificationBody;
    // The service notice the panels hold, in their own form; none: no banner.
    std::optional<QVariant> serviceNotice;
    bool busy = false;
    bool voiceListening = false;
    std::optional<ComposerQueueControls> queueControls;
    bool preparingImages = false;
    bool goalActive = false;
    AppReasoningLevel reasoningLevel = AppReasoningLevel::low;
    QList<AppReasoningLevel> reasoningLevels;
    // What the levels apply to, compared by value: a tray opened for one
    // record picks nothing once another one is given.
    QVariant reasoningRecord;
    bool emptyConversation = false;
    bool enterInterrupts = false;
    bool configPendingNextTurn = false;
};

struct ComposerCallbacks {
    std::function<void(const QList<ComposerSkill>&)> onSelectedSkillsChanged;
    std::function<QCoro::Task<void>()> onRefreshSkills;
    std::function<void(const QString&)> onModelPick;
    std::function<void(AppReasoningLevel)> onReasoningPick;
    std::function<void(PermissionMode)> onPermissionModeChanged;
    std::function<void()> onApprove;
    std::function<void()> onDeny;
    std::function<void()> onProvideContext;
    // Sends the draft; while busy the shell queues it.
    std::function<void()> onSubmit;
    std::function<void()> onCancelRun;
    std::function<void()> onToggleVoice;
    std::function<void()> onAddAttachment;
    std::function<void()> onCaptureApplication;
    std::function<void()> onChooseWorkspace;
    // Dropped local files, in order.
    std::function<void(const QStringList&)> onAddAttachmentPaths;
    // True when the pasteboard gave attachments.
    std::function<QCoro::Task<std::optional<bool>>()> onPasteAttachments;
    std::function<void(const AttachmentItem&)> onRemoveAttachment;
    std::function<void(bool)> onSetGoal;
    std::function<void()> onEndGoal;
    // How far the notices and the queue panel rise above the box.
    std::function<void(double)> onRaised;
    // Adds the notice's dismissal key and clears the holder.
    std::function<void()> onDismissServiceNotice;
};

}  // namespace kelto
