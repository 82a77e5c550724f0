#pragma once
// What the start-up controller and the shell need of the account client.
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <optional>

#include "app/accounts/account_session.h"
#include "app/accounts/kelto_billing_snapshot.h"
#include "app/accounts/kelto_notification.h"

namespace kelto {

class AuthService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AuthService() override;

    virtual std::optional<AccountSession> currentAccount() const = 0;
    virtual std::optional<KeltoBillingSnapshot> currentBilling() const = 0;
    virtual QList<KeltoNotification> currentNotifications() const = 0;
    std::optional<QString> accessToken() const;
    std::optional<QString> zemtrelApiKey() const;

    // Completes once the stored session was loaded and checked.
    virtual QCoro::Task<void> init(bool interactive = false) = 0;
    virtual QCoro::Task<AccountSession> signInWithPassword(QString email, QString password) = 0;
    virtual QCoro::Task<std::optional<AccountSession>> refreshSession(qint64 timeoutMs = 15'000) = 0;
    // A valid, unexpired session, refreshed first when it is about to expire.
    virtual QCoro::Task<AccountSession> prepareModelRequest() = 0;
    virtual QCoro::Task<void> signOut() = 0;
    // Signs in through the system browser and a one-shot loopback call-back.
    virtual QCoro::Task<AccountSession> signInWithBrowser() = 0;
    // Abandons a waiting browser sign-in, which then fails with the
    // cancellation message; nothing when none waits.
    virtual QCoro::Task<void> cancelBrowserSignIn() = 0;
    virtual QCoro::Task<QList<KeltoNotification>> refreshNotifications(qint64 timeoutMs = 15'000) = 0;
    virtual QCoro::Task<std::optional<KeltoBillingSnapshot>> refreshBilling(qint64 timeoutMs = 15'000) = 0;

signals:
    void accountChanged();
    void billingChanged();
    void notificationsChanged();
};

}  // namespace kelto
