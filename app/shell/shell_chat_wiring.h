#pragma once

// What the conversation workspace reaches of the shell beyond the turn's
// own classes: the setting handlers of the view and the settings pages, the
// reasoning-level pick, the skill picker's notice, the permission answers,
// the links clicked in a conversation, the scroll positions kept per
// conversation, the native tools' availability and the legacy recovery
// import. One per shell state.

#include <QHash>
#include <QSet>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/accounts/app_preferences.h"
#include "app/accounts/legacy_session_recovery.h"
#include "app/conversation/chat_scroll_bookkeeping.h"
#include "app/runtime/runtime_info.h"
#include "app/shell/shell_chat_link_targets.h"
#include "app/shell/shell_settings.h"
#include "app/ui/composer_skill.h"
#include "app/ui/interface_theme.h"
#include "app/ui/run_modes.h"

namespace kelto {

class KeltoShellState;

// The window's width and the screen's height, as a link is opened.
struct ChatLinkWindow {
    double width = 1440;
    double screenHeight = 900;
};

class ShellChatWiring {
public:
    static constexpr const char* kChangesLink = "kelto-workspace://changes";
    static constexpr const char* kMissingArtifactNotice = "文件不存在，或不在当前工作区内。";
    static constexpr const char* kOpenedReason = "打开过";
    static constexpr double kInspectorPreviewWidth = 1040;
    static constexpr double kPreviewDialogMaxWidth = 680;
    static constexpr const char* kAuthoringSkillsNotice = "创作工作区使用专用技能，请在普通对话中选择";
    static constexpr const char* kClusterSkillsNotice = "请切换到自动或单 Agent 模式后选择技能";
    static constexpr const char* kTerminalNoticeMessage = "终端在普通对话中可用。";
    static constexpr const char* kTerminalNoticeTitle = "插件创作使用受限执行";
    static constexpr const char* kLegacyRecheck = "账号已变化，请重新确认。";
    static constexpr const char* kLegacyNotImported = "账号已变化，未导入。";

    explicit ShellChatWiring(KeltoShellState& state);
    ShellChatWiring(const ShellChatWiring&) = delete;
    ShellChatWiring& operator=(const ShellChatWiring&) = delete;

    // Where links land; by default the desktop's own programs.
    void setLinkTargets(std::shared_ptr<ChatLinkTargets> targets);
    void setWindow(std::function<ChatLinkWindow()> window) { m_window = std::move(window); }
    // A composer notice; by default the turn's banner.
    void setNotice(std::function<void(const QString& message, const QString& title)> notice) {
        m_notice = std::move(notice);
    }

    // Settings: each a state change that persists exactly its keys.
    void setInterfaceTheme(InterfaceTheme theme);
    void setLightContrast(qint64 value);
    void setDarkContrast(qint64 value);
    void setTranslucentSidebar(bool value);
    void setDefaultOpenTarget(const QString& value);
    void setAppLanguage(const QString& value);
    void setPermissionMode(PermissionMode mode);
    void setAgentExecutionMode(AgentExecutionMode mode);
    void setSelectedModel(const QString& model);
    void setContextMemoryEnhancementEnabled(bool value);
    void setTopicMemoryPromptEnabled(bool value);
    void setTopicMemoryEpisodePromptEnabled(bool value);
    void setTopicMemoryRawTurnPromptEnabled(bool value);
    void setNotificationsEnabled(bool value);
    void setSendWhileRunningInterrupts(bool value);
    void setUseWorkbenchUi(bool value);
    void setTerminalEnabled(bool value);

    // The reasoning pick of a view built now: it does nothing once the
    // conversation or the model changed, or for a level the model lacks.
    std::function<void(AppReasoningLevel)> reasoningPick();
    void pickReasoningLevel(const QString& builtFor, const QString& builtModel, AppReasoningLevel level);
    // The active conversation's level as the composer shows it.
    AppReasoningLevel effectiveReasoningLevel() const;
    QList<AppReasoningLevel> offeredReasoningLevels() const;

    // Why the skill picker is closed to the active conversation; none: open.
    std::optional<QString> skillPickerNotice() const;
    // The local skills as the composer offers them.
    QList<ComposerSkill> offeredSkills() const;
    // Kept as the active conversation's choice (no state change).
    QList<ComposerSkill> chooseSkills(const QList<ComposerSkill>& skills);

    // "approve", "deny", "provide_context" (the composer's text or the
    // built-in one, then the composer is cleared).
    void answerPermission(const QString& decision);

    void openChatLink(const QString& link);
    static QSizeF previewDialogSize(const ChatLinkWindow& window);

    // Memory only; a new session store (an account switch) empties them.
    std::optional<ChatScrollSnapshot> scrollSnapshot(const QString& conversationId);
    void storeScrollSnapshot(const QString& conversationId, const ChatScrollSnapshot& snapshot);

    const RuntimeNativeAvailability& nativeAvailability() const { return m_native; }
    bool nativeAvailabilityLoading() const { return m_nativeLoading; }
    QCoro::Task<void> loadNativeAvailability();

    // The legacy recovery entry's still-current test, made now.
    std::function<bool()> legacyStillCurrent() const;
    // The import on the session write chain: the number of conversations
    // added; fails with one of the two account texts once no longer current.
    QCoro::Task<int> importLegacy(LegacySessionRecovery recovery, LegacySessionSnapshot snapshot,
                                  QSet<QString> selectedIds, std::function<bool()> stillCurrent);

private:
    void persist(const std::function<void(PreferenceChanges&)>& keys);
    void markConfigurationChanged();
    void showNotice(const QString& message, const QString& title);
    void dropSnapshotsOfOldStore();

    KeltoShellState& m_state;
    std::shared_ptr<ChatLinkTargets> m_targets;
    std::function<ChatLinkWindow()> m_window;
    std::function<void(const QString&, const QString&)> m_notice;
    QHash<QString, ChatScrollSnapshot> m_snapshots;
    quint64 m_snapshotStore = 0;
    RuntimeNativeAvailability m_native;
    bool m_nativeLoading = false;
};

}  // namespace kelto
