#pragma once

// Moves everything the shell keeps for one account (session store, default
// workspace, file space and office workbench, Jorv session, runtime
// information) to the account the account service now reports. Switches
// run one after another on one chain; each raises the account session
// generation, so a result that arrives after a newer switch began is
// dropped.

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "app/accounts/account_session.h"
#include "app/accounts/account_storage_identity.h"
#include "app/runtime/runtime_info.h"
#include "app/runtime/runtime_session_controller.h"
#include "app/shell/interfaces/file_space_factory.h"
#include "app/shell/interfaces/jorv_service_port.h"
#include "app/shell/interfaces/jorv_shared_channel_port.h"
#include "app/shell/session_write_chain.h"
#include "app/shell/shell_conversations.h"
#include "app/shell/shell_settings.h"
#include "app/ui/menu_choice.h"

namespace kelto {

// What the switch reaches of the shell around it.
struct AccountSwitchHooks {
    std::function<bool()> mounted;
    // Runs `change` and notifies once (one state change).
    std::function<void(const std::function<void()>& change)> stateChange;
    // The Jorv neighbours, made on first use.
    std::function<JorvServicePort&()> jorvService;
    std::function<JorvSharedChannelPort&()> jorvSharedChannel;
    // Stops Copilot runs, every agent run and the MCP probe.
    std::function<void()> stopRuns;
    std::function<void()> cancelVoiceInput;
    std::function<void()> saveActiveComposerState;
    // After a session load (the memory surface of the active conversation).
    std::function<QCoro::Task<void>()> refreshMemorySurface;
    std::function<void(const std::optional<QString>& text)> setStartupError;
    std::function<QCoro::Task<std::optional<RuntimeInfo>>(RuntimeAccountAccess access, std::optional<QString> owner)>
        loadRuntimeInfo;
    // The account's API access and MCP owner for the runtime information.
    std::function<RuntimeAccountAccess()> runtimeAccess;
    std::function<std::optional<QString>()> mcpOwner;
    // `persistAppPreferences(selectedModel:)`.
    std::function<void(const QString& model)> persistSelectedModelPreference;
    std::function<void()> holdInput;
    std::function<void()> releaseInput;
    // The account service's sign-in base address (accounts without their own).
    std::function<QString()> signInBaseUrl;
    // Store factory; tests hand in stores of their own.
    std::function<LocalSessionStore(const AccountSession& account, const QString& server)> openStore;
};

class ShellAccountSwitch : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kOfficeDraftsFailed =
        "无法保存上一个账号的办公草稿，编辑器仍保留在内存中。请检查磁盘后重试。";
    static constexpr const char* kSessionOpenFailed = "无法打开当前账号的本地会话。原有数据未删除，请重试登录。";

    ShellAccountSwitch(ShellConversations& conversations, ShellSettings& settings, FileSpaceFactory& fileSpace,
                       AccountSwitchHooks hooks, QObject* parent = nullptr);
    ~ShellAccountSwitch() override;

    // The new tail of the switch chain; never fails.
    QCoro::Task<void> switchAccountSession(std::optional<AccountSession> account, bool force = false);
    QCoro::Task<void> loadLocalSessionState();
    QCoro::Task<void> loadRuntimeInfo();
    // Drafts of every retired file space and office workbench written; the
    // first failure ends it and leaves that entry and the later ones.
    QCoro::Task<void> checkpointRetiredOfficeWorkbenches();
    // The quit path's and dispose's hand-over of everything still open.
    void disposeFileSpaces();

    std::optional<AccountStorageIdentity> identityForAccount(const std::optional<AccountSession>& account) const;

    qint64 generation() const { return m_generation; }
    bool isSwitching() const { return m_switching; }
    bool switchFailed() const { return m_switchFailed; }
    const std::optional<QString>& currentAccountId() const { return m_currentAccountId; }
    const std::optional<QString>& currentStorageKey() const { return m_currentStorageKey; }
    const std::optional<RuntimeInfo>& runtimeInformation() const { return m_runtimeInformation; }
    const QList<MenuChoice>& modelMenu() const { return m_modelMenu; }
    // True while the generation, the account and mounting hold.
    bool isCurrent(qint64 generation) const;

    std::shared_ptr<SpaceStorePort> spaceStore() const { return m_spaceStore; }
    std::shared_ptr<SpaceSyncPort> spaceSync() const { return m_spaceSync; }
    std::shared_ptr<OfficeWorkbenchPort> officeWorkbench() const { return m_officeWorkbench; }
    std::shared_ptr<SpaceDeskPort> spaceDesk() const { return m_spaceDesk; }
    qsizetype retiredFileSpaces() const { return m_retiredSpaces.size(); }
    qsizetype retiredOfficeWorkbenches() const { return m_retiredOffices.size(); }

private:
    struct RetiredSpace {
        std::shared_ptr<SpaceDeskPort> desk;
        std::shared_ptr<SpaceStorePort> store;
    };
    struct RetiredOffice {
        std::shared_ptr<OfficeWorkbenchPort> workbench;
        std::shared_ptr<SpaceStorePort> store;
    };

    void retireFileSpace();
    QCoro::Task<void> runBody(std::optional<AccountSession> account, qint64 generation);
    QCoro::Task<void> body(std::optional<AccountSession> account, qint64 generation);

    ShellConversations& m_conversations;
    ShellSettings& m_settings;
    FileSpaceFactory& m_fileSpace;
    AccountSwitchHooks m_hooks;
    SessionWriteChain m_chain{QStringLiteral("account switch")};

    qint64 m_generation = 0;
    bool m_switching = false;
    bool m_switchFailed = false;
    std::optional<QString> m_currentAccountId;
    std::optional<QString> m_currentStorageKey;
    std::optional<RuntimeInfo> m_runtimeInformation;
    qint64 m_runtimeInformationGeneration = 0;
    QList<MenuChoice> m_modelMenu;
    // Raised whenever a new session store is installed.
    quint64 m_storeGeneration = 0;

    std::shared_ptr<SpaceStorePort> m_spaceStore;
    std::shared_ptr<SpaceSyncPort> m_spaceSync;
    std::shared_ptr<OfficeWorkbenchPort> m_officeWorkbench;
    std::shared_ptr<SpaceDeskPort> m_spaceDesk;
    QList<RetiredSpace> m_retiredSpaces;
    QList<RetiredOffice> m_retiredOffices;
};

}  // namespace kelto
