/*
 * Answers account calls from the one account field, ignoring credentials and timeouts. Sign-in and
 * model requests return it, or throw StateError when it is unset. setAccount replaces it and emits
 * accountChanged, whereas a direct write to the field tells no listener until init runs.
 */
#include "app/shell/testing/fake_auth_service.h"

#include <QPointer>

#include "engine/clock.h"
#include "engine/failure.h"

namespace kelto::test {

QCoro::Task<void> FakeAuthService::init(bool) {
    ++inits;
    // Like the real service, a restored account reaches the listeners.
    if (account) emit accountChanged();
    co_return;
}

QCoro::Task<AccountSession> FakeAuthService::signInWithPassword(QString, QString) {
    if (!account) throw StateError("no account");
    co_return *account;
}

// A missing account is an empty result here, not an error as it is for sign-in.
QCoro::Task<std::optional<AccountSession>> FakeAuthService::refreshSession(qint64) { co_return account; }

QCoro::Task<AccountSession> FakeAuthService::prepareModelRequest() {
    if (!account) throw StateError("no account");
    co_return *account;
}

QCoro::Task<void> FakeAuthService::signOut() {
    setAccount(std::nullopt);
    co_return;
}

QCoro::Task<AccountSession> FakeAuthService::signInWithBrowser() {
    if (!account) throw StateError("no account");
    co_return *account;
}

QCoro::Task<void> FakeAuthService::cancelBrowserSignIn() { co_return; }

QCoro::Task<QList<KeltoNotification>> FakeAuthService::refreshNotifications(qint64) {
    ++notificationRefreshes;
    co_return {};
}

QCoro::Task<std::optional<KeltoBillingSnapshot>> FakeAuthService::refreshBilling(qint64) {
    ++billingRefreshes;
    // The fake may be destroyed during a sleep, so the guard is tested before holdBilling is read
    // on each round.
    QPointer<FakeAuthService> self(this);
    while (self && self->holdBilling) co_await sleepFor(Clock::current(), 1);
    co_return std::nullopt;
}

void FakeAuthService::setAccount(std::optional<AccountSession> next) {
    account = std::move(next);
    emit accountChanged();
}

}  // namespace kelto::test
