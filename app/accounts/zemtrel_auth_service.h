#pragma once
// The client of the maker's account service: password and browser sign-in,
// token refresh (one request at a time), the session check before every model
// request, sign-out with revocation, and the account's notices and billing
// figures. The session lives in memory and, through AuthStore, in the
// keychain.
#include <QByteArray>
#include <QList>
#include <QPointer>
#include <functional>

#include "app/accounts/account_service_settings.h"
#include "app/accounts/auth_service.h"
#include "app/accounts/auth_store.h"
#include "app/accounts/shared_result.h"
#include "engine/json.h"

class QNetworkAccessManager;

namespace kelto {

class BrowserCallbackServer;

class ZemtrelAuthService : public AuthService {
    Q_OBJECT
public:
    static constexpr const char* kRequestedScopes = "profile:read vorn:run api:invoke usage:read";
    // A longer "expires_in" counts as this (100 years).
    static constexpr qint64 kMaxTokenLifetimeSeconds = 36'525LL * 24 * 3600;

    // Browser sign-in waits this long for the call-back.
    static constexpr qint64 kBrowserCallbackTimeoutMs = 300'000;
    // Notices and billing refresh a session that expires sooner than this.
    static constexpr qint64 kRefreshMarginMs = qint64{5} * 60'000;

    // Opens the start page in the user's browser; returns once the opener has
    // started (a call-back that arrives meanwhile is kept).
    using UrlOpener = std::function<QCoro::Task<void>(QString url)>;

    ZemtrelAuthService(AuthStore store, AccountServiceSettings settings, QObject* parent = nullptr);
    ~ZemtrelAuthService() override;

    // Default: xdg-open with the URL as its only argument, started detached
    // through ProcessLauncher (it can block until the browser exits).
    void setUrlOpener(UrlOpener opener);
    // Raises and activates the application's window after a successful
    // call-back; nothing by default.
    void setActivateApplication(std::function<void()> activate);
    // The port of the call-back server a browser sign-in waits on, 0 when none.
    quint16 browserCallbackPort() const;

    const QString& authBaseUrl() const { return m_authBase; }
    const QString& apiBaseUrl() const { return m_apiBase; }
    QString baseUrlForPath(const QString& path) const;

    std::optional<AccountSession> currentAccount() const override { return m_account; }
    std::optional<KeltoBillingSnapshot> currentBilling() const override { return m_billing; }
    QList<KeltoNotification> currentNotifications() const override { return m_notifications; }

    QCoro::Task<void> init(bool interactive = false) override;
    QCoro::Task<AccountSession> signInWithPassword(QString email, QString password) override;
    QCoro::Task<std::optional<AccountSession>> refreshSession(qint64 timeoutMs = 15'000) override;
    QCoro::Task<AccountSession> prepareModelRequest() override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<AccountSession> signInWithBrowser() override;
    QCoro::Task<void> cancelBrowserSignIn() override;
    QCoro::Task<QList<KeltoNotification>> refreshNotifications(qint64 timeoutMs = 15'000) override;
    QCoro::Task<std::optional<KeltoBillingSnapshot>> refreshBilling(qint64 timeoutMs = 15'000) override;

    struct JsonResponse {
        Json body;
        QList<QByteArray> setCookies;
    };
    // One request to the base that serves `path`; a status outside 200–299
    // fails with AuthException carrying the service's message, code and status.
    QCoro::Task<JsonResponse> requestJson(QByteArray method, QString path, QString bearerToken = {},
                                          std::optional<Json> body = std::nullopt, qint64 timeoutMs = 15'000);

    // The one-line page the browser shows after the call-back.
    static QByteArray callbackPage(bool success);
    // The start page's address for these values, query in the service's order.
    QString browserStartUrl(const QString& redirect, const QString& state, const QString& challenge) const;
    static QString s256Challenge(const QString& verifier);

private:
    struct BrowserAuthorization {
        QString code;
        QString redirect;
    };
    QCoro::Task<BrowserAuthorization> waitForLoopbackAuthorization(QPointer<BrowserCallbackServer> server,
                                                                   QString state, QString redirect);
    AccountSession sessionFromToken(const Json& token, const Json& user, const std::optional<QString>& existingApiKey,
                                    bool apiKeyRequired) const;
    static Json userFromTokenResponse(const Json& token);
    QCoro::Task<void> persistSession(std::optional<AccountSession> session, int generation);
    // Stores a new sign-in's session, makes it the account and asks for its
    // billing figures, then its notices; either may fail without harm.
    QCoro::Task<void> adoptSignedInSession(AccountSession session, int generation);
    QCoro::Task<void> clearLocalSession();
    QCoro::Task<std::optional<AccountSession>> doRefreshSession(qint64 timeoutMs);
    QCoro::Task<void> revoke(QString token);

    void setAccount(const std::optional<AccountSession>& account);
    void setBilling(const std::optional<KeltoBillingSnapshot>& billing);
    void setNotifications(const QList<KeltoNotification>& notifications);

    AuthStore m_store;
    AccountServiceSettings m_settings;
    QString m_authBase;
    QString m_apiBase;
    QNetworkAccessManager* m_network;
    std::optional<AccountSession> m_account;
    std::optional<KeltoBillingSnapshot> m_billing;
    QList<KeltoNotification> m_notifications;
    SharedResult<std::optional<AccountSession>> m_refreshInFlight;
    SharedResult<bool> m_persistChain;
    int m_generation = 0;
    QPointer<BrowserCallbackServer> m_callbackServer;
    UrlOpener m_urlOpener;
    std::function<void()> m_activateApplication;
};

}  // namespace kelto
