#pragma once
// Carries the application from launch to a ready account workspace and every
// later sign-in and sign-out: loads the stored account, asks the shell to
// switch its per-account state, and keeps the few flags the launch page and
// the shell show. Every operation raises or remembers the generation; one
// that is no longer current finishes without touching the flags or the
// account.
#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

#include "app/accounts/account_session.h"

namespace kelto {

class AuthService;

class StartupController : public QObject {
    Q_OBJECT
public:
    using Action = std::function<QCoro::Task<void>()>;
    using SwitchAccount = std::function<QCoro::Task<void>(std::optional<AccountSession> account, bool force)>;

    // The call-backs in this order: load the account, load it interactively,
    // cancel the browser sign-in, switch the account session, account
    // workspace ready, signed in, before sign-out.
    StartupController(AuthService* service, Action loadAccount, Action loadAccountInteractively,
                      Action cancelBrowserSignIn, SwitchAccount switchAccountSession, Action accountWorkspaceReady,
                      Action signedIn, Action beforeSignOut, QObject* parent = nullptr);
    ~StartupController() override;

    bool isDisposed() const { return m_disposed; }
    bool isInitializing() const { return m_initializing; }
    bool isInitialized() const { return m_initialized; }
    bool isBusy() const { return m_busy; }
    bool isWaitingForBrowser() const { return m_waitingForBrowser; }
    bool isKeychainUnavailable() const { return m_keychainUnavailable; }
    const std::optional<QString>& errorMessage() const { return m_error; }
    int generation() const { return m_generation; }

    QCoro::Task<void> initialize();
    QCoro::Task<void> restoreSavedLogin();
    QCoro::Task<void> signIn();
    QCoro::Task<void> signInWithPassword(QString email, QString password);
    QCoro::Task<void> cancelSignIn();
    QCoro::Task<void> reopenSignIn();
    QCoro::Task<void> signOut();
    void setError(const std::optional<QString>& message);
    void dispose();

signals:
    void changed();

private:
    bool isCurrent(int generation) const { return !m_disposed && m_generation == generation; }
    void notify();
    QCoro::Task<void> runInitialize(Action load);

    QPointer<AuthService> m_service;
    Action m_loadAccount;
    Action m_loadAccountInteractively;
    Action m_cancelBrowserSignIn;
    SwitchAccount m_switchAccountSession;
    Action m_accountWorkspaceReady;
    Action m_signedIn;
    Action m_beforeSignOut;

    bool m_disposed = false;
    bool m_initializing = false;
    bool m_initialized = false;
    int m_generation = 0;
    bool m_busy = false;
    bool m_waitingForBrowser = false;
    bool m_keychainUnavailable = false;
    std::optional<QString> m_error;
};

}  // namespace kelto
