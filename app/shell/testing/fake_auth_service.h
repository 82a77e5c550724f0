#pragma once

// An account service for the shell's tests: the account is whatever the test
// sets, every network operation answers at once.

#include <optional>

#include "app/accounts/auth_service.h"

namespace kelto::test {

class FakeAuthService final : public AuthService {
public:
    using AuthService::AuthService;

    std::optional<AccountSession> currentAccount() const override { return account; }
    std::optional<KeltoBillingSnapshot> currentBilling() const override { return std::nullopt; }
    QList<KeltoNotification> currentNotifications() const override { return {}; }
    QCoro::Task<void> init(bool interactive = false) override;
    QCoro::Task<AccountSession> signInWithPassword(QString email, QString password) override;
    QCoro::Task<std::optional<AccountSession>> refreshSession(qint64 timeoutMs = 15'000) override;
    QCoro::Task<AccountSession> prepareModelRequest() override;
    QCoro::Task<void> signOut() override;
    QCoro::Task<AccountSession> signInWithBrowser() override;
    QCoro::Task<void> cancelBrowserSignIn() override;
    QCoro::Task<QList<KeltoNotification>> refreshNotifications(qint64 timeoutMs = 15'000) override;
    QCoro::Task<std::optional<KeltoBillingSnapshot>> refreshBilling(qint64 timeoutMs = 15'000) override;

    // Sets the account and tells the listeners.
    void setAccount(std::optional<AccountSession> next);

    std::optional<AccountSession> account;
    int inits = 0;
    int billingRefreshes = 0;
    int notificationRefreshes = 0;
    // While set, a billing refresh waits (polling the clock every
    // millisecond, so a manual clock's test steps it on).
    bool holdBilling = false;
};

}  // namespace kelto::test
