#pragma once

// The state of the KeltoShell widget and the centre of the interface: it
// creates, starts and disposes the account's stores, services and
// controllers in their fixed orders, carries the start-up to a ready
// workspace, reacts to the application's lifecycle and runs the quit path.
// The account switch, the preferences and the conversation model are
// classes of their own; one state change is one batch and one `changed()`.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/accounts/app_preferences.h"
#include "app/accounts/app_preferences_store.h"
#include "app/accounts/startup_controller.h"
#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/shell/interfaces/file_space_factory.h"
#include "app/shell/interfaces/jorv_factory.h"
#include "app/shell/interfaces/shell_neighbours.h"
#include "app/shell/interfaces/turn_neighbours.h"
#include "app/shell/shell_account_switch.h"
#include "app/shell/shell_billing_refresh.h"
#include "app/shell/shell_conversation_operations.h"
#include "app/shell/shell_conversations.h"
#include "app/shell/shell_host_commands.h"
#include "app/shell/shell_preferences.h"
#include "app/shell/shell_settings.h"
#include "app/shell/shell_updates.h"
#include "app/shell/shell_voice_input.h"
#include "engine/clock.h"
#include "engine/method_channel.h"

namespace kelto {

class AuthService;
class ConversationQueue;
class RuntimeSessionController;
class ShellAnswerStream;
class ShellChatWiring;
class ShellPrompts;
class ShellRuntimeEvents;
class ShellTimelines;
class ShellTurn;
class ShellTurnContext;
struct DesktopHotUpdateActiveBundle;

struct KeltoShellStateOptions {
    Messenger* messenger = nullptr;
    // The account service; the state does not own it.
    AuthService* auth = nullptr;
    QString signInBaseUrl = QStringLiteral("https://account.zemtrel.com");
    // Neighbours: the factories given here (tests), else those the
    // composition's makers make (owned by the state), else the absent forms.
    JorvFactory* jorv = nullptr;
    FileSpaceFactory* fileSpace = nullptr;
    ShellNeighbours neighbours;
    AppPreferencesStore preferencesStore;
    std::optional<AppPreferences> initialPreferences;
    // Made on first use; null: none (runs are never started).
    std::function<std::unique_ptr<RuntimeSessionController>()> makeRuntime;
    // The browser input gate's hold.
    std::function<void()> holdInput;
    std::function<void()> releaseInput;
    // Tests: session stores of their own.
    std::function<LocalSessionStore(const AccountSession& account, const QString& server)> openStore;
    // A new release and hot-update service per check; none: no checks run.
    std::function<std::shared_ptr<DesktopUpdateService>()> desktopUpdateService;
    // The account service's API base address, handed to runs.
    QString apiBaseUrl;
    // A turn's neighbours (null entries: the absent forms) and the active
    // hot-update bundle runs carry.
    TurnNeighbours turn;
    std::function<std::optional<DesktopHotUpdateActiveBundle>()> hotUpdateBundle;
    // The conversation operations' neighbours (null entries: the absent forms).
    ConversationNeighbours conversation;
};

class KeltoShellState : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kQuitRunGraceMs = 2000;
    static constexpr qint64 kQuitWriteGraceMs = 2000;
    static constexpr qint64 kQuitSnackBarMs = 4000;

    explicit KeltoShellState(KeltoShellStateOptions options, QObject* parent = nullptr);
    ~KeltoShellState() override;

    void initState();
    void dispose();
    bool isMounted() const { return m_mounted; }

    // "resumed", "inactive", "paused", "detached".
    void didChangeAppLifecycleState(const QString& state);
    // True: exit.
    QCoro::Task<bool> didRequestAppExit();

    void handleAccountStateChanged();
    QCoro::Task<void> switchAccountSession(std::optional<AccountSession> account, bool force = false);
    std::optional<QString> mcpOwner() const;

    QCoro::Task<void> loadAppPreferences();
    void applyAppPreferences(const AppPreferences& preferences);
    void persistAppPreferences(const PreferenceChanges& changes);
    // The user folded or unfolded the side panel: kept and remembered; a
    // folded panel no longer opens by itself for the active conversation.
    void setSidePanelCollapsedByUser(bool collapsed);
    bool sidePanelMayAutoOpen(const QString& projectId) const;

    ShellConversations& conversations() { return m_conversations; }
    const ShellSettings& settings() const { return m_settings; }
    ShellSettings& settings() { return m_settings; }
    ShellAccountSwitch& accountSwitch() { return *m_switch; }
    ShellPreferences& preferences() { return m_preferences; }
    ShellBillingRefresh& billing() { return m_billing; }
    ShellUpdates& updates() { return m_updates; }
    ShellVoiceInput& voice() { return m_voice; }
    const std::shared_ptr<ShellHostCommands>& hostCommands() const { return m_hostCommands; }
    StartupController* startup() const { return m_startup; }
    // The account service the state listens to, and its sign-in address.
    AuthService* auth() const { return m_options.auth; }
    const QString& signInBaseUrl() const { return m_options.signInBaseUrl; }
    JorvServicePort& jorvService();
    RuntimeSessionController* runtime();
    // How often every run was stopped (switches, owner changes, sign-out).
    int runStops() const { return m_runStops; }
    // The conversation turn and what it is made of.
    ShellTurn& turn() { return *m_turn; }
    ConversationQueue& queue() { return *m_queue; }
    ShellTimelines& timelines() { return *m_timelines; }
    ShellAnswerStream& answers() { return *m_answers; }
    ShellRuntimeEvents& runtimeEvents() { return *m_events; }
    // The prompts a run raises, their answers and the pursuit goal.
    ShellPrompts& prompts() { return *m_prompts; }
    // Creating, selecting, renaming and grouping conversations, and their composer state.
    ShellConversationOperations& operations() { return *m_operations; }
    // The conversation workspace's settings, links, recovery and native availability.
    ShellChatWiring& chat() { return *m_chat; }
    ShellTurnContext& turnContext() { return *m_turnContext; }
    // Null once the window let it go.
    Messenger* messenger() const { return m_messenger; }
    // The billing refresh's live refresh; null once disposed.
    LiveBillingRefresh* liveBilling();

    // One state change: `change`, then one `changed()` when mounted.
    void setState(const std::function<void()>& change);

    QCoro::Task<void> refreshBillingInBackground(bool force = false);
    // A run answered or reported account status (the live refresh).
    void refreshBillingAfterAnswer();
    void refreshHotUpdateInBackground(bool force = false);
    QCoro::Task<void> refreshColdUpdateInBackground(bool force = false);
    void cancelVoiceInput();

    // Called where the shell's lifecycle calls them; each lands with the
    // work it belongs to (the feedback outbox, MCP capabilities, the service
    // notice and plan usage, the memory surface, skills, plug-ins, Project
    // Copilot, the native tools' availability) and does nothing until then.
    void flushFeedbackOutbox() {}
    void refreshMcpCapabilitiesInBackground() {}
    void evaluateServiceNotice() {}
    void syncActiveRuntimeUsageSummaryFromBilling() {}
    void loadProjectCopilot() {}
    void loadCopilotProviders() {}
    void loadLocalSkills();
    void loadPluginRecords() {}
    void loadNativeAvailability();
    void stopCopilotRuns() {}

signals:
    void changed();
    // A snack bar on the overlay: text, for `durationMs`.
    void snackBarRequested(const QString& text, qint64 durationMs);

private:
    void stopRuns();
    void runAfterFrame(std::function<void()> fn);
    void installHostCallbacks(RuntimeSessionController& controller);
    bool mayPromptNow() const;
    bool accountIsValid() const;

    KeltoShellStateOptions m_options;
    // The window owns the messenger and may let it go before the interface.
    QPointer<Messenger> m_messenger;
    bool m_mounted = true;
    bool m_disposed = false;
    ShellSettings m_settings;
    ShellConversations m_conversations;
    ShellPreferences m_preferences;
    std::unique_ptr<JorvFactory> m_ownJorv;
    std::unique_ptr<FileSpaceFactory> m_ownFileSpace;
    std::unique_ptr<ShellAccountSwitch> m_switch;
    std::unique_ptr<JorvServicePort> m_jorvService;
    std::unique_ptr<JorvWindowCenterPort> m_jorvWindows;
    std::unique_ptr<JorvSharedChannelPort> m_jorvChannel;
    std::unique_ptr<RuntimeSessionController> m_runtime;
    ShellBillingRefresh m_billing;
    ShellUpdates m_updates;
    ShellVoiceInput m_voice;
    std::shared_ptr<ShellHostCommands> m_hostCommands = std::make_shared<ShellHostCommands>();
    std::unique_ptr<ShellTurnContext> m_turnContext;
    std::unique_ptr<ShellTimelines> m_timelines;
    std::unique_ptr<ShellAnswerStream> m_answers;
    std::unique_ptr<ShellRuntimeEvents> m_events;
    std::unique_ptr<ConversationQueue> m_queue;
    std::unique_ptr<ShellTurn> m_turn;
    // Shared with the turn context, whose pursuit-goal port it is.
    std::shared_ptr<ShellPrompts> m_prompts;
    std::unique_ptr<ShellConversationOperations> m_operations;
    std::unique_ptr<ShellChatWiring> m_chat;
    QPointer<StartupController> m_startup;
    std::optional<QString> m_lastMcpOwner;
    bool m_quitting = false;
    int m_runStops = 0;
    std::map<quint64, Timer> m_frameCallbacks;
    quint64 m_frameCallbackIds = 0;
};

}  // namespace kelto
