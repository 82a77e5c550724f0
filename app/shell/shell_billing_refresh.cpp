/*
 * Refreshes billing figures and notifications through the account service on two paths: a
 * throttled background refresh, also driven by a repeating timer, and a live refresh requested
 * after answers. Both are coroutines that may resume after this object is gone, so they hold a
 * copy of m_alive and test it before touching members. The mounted and stateChange hooks are
 * called unchecked and must be set; the others may be empty.
 */
#include "app/shell/shell_billing_refresh.h"

#include <exception>

#include "app/accounts/auth_service.h"
#include "app/accounts/live_billing_refresh.h"
#include "engine/detach.h"

namespace kelto {

ShellBillingRefresh::ShellBillingRefresh(AuthService* auth, BillingRefreshHooks hooks)
    : m_auth(auth), m_hooks(std::move(hooks)) {}

ShellBillingRefresh::~ShellBillingRefresh() {
    dispose();
    *m_alive = false;
}

bool ShellBillingRefresh::accountIsValid() const {
    if (!m_auth) return false;
    const std::optional<AccountSession> account = m_auth->currentAccount();
    return account && account->isValid();
}

QCoro::Task<void> ShellBillingRefresh::refreshBillingInBackground(bool force) {
    // Forcing skips only the throttle below; a running refresh, a disposed object or an invalid
    // account still ends the call.
    if (m_disposed || !accountIsValid() || m_inFlight) co_return;
    const qint64 now = Clock::current().monotonicMicros();
    // The interval counts from the last start, even if that refresh failed: 30 seconds later is
    // dropped, 45 passes.
    if (!force && m_lastStartMicros && now - *m_lastStartMicros < kThrottleMs * 1000) co_return;
    m_lastStartMicros = now;
    m_inFlight = true;
    const std::shared_ptr<bool> alive = m_alive;
    AuthService* auth = m_auth;
    // Background refreshes never report: the notice stays as the figures give it.
    try {
        QCoro::Task<std::optional<KeltoBillingSnapshot>> billing = auth->refreshBilling(kRequestTimeoutMs);
        co_await billing;
    } catch (const std::exception&) {
    }
    // A failed billing request does not stop the notification request.
    if (*alive) {
        try {
            QCoro::Task<QList<KeltoNotification>> notices = auth->refreshNotifications(kRequestTimeoutMs);
            co_await notices;
        } catch (const std::exception&) {
        }
    }
    if (!*alive) co_return;
    m_inFlight = false;
    if (m_hooks.evaluateServiceNotice) m_hooks.evaluateServiceNotice();
    // The empty change only notifies, since the new figures live in the account service.
    if (m_hooks.mounted()) m_hooks.stateChange([] {});
}

void ShellBillingRefresh::startBillingAutoRefresh() {
    m_autoRefresh.cancel();
    if (m_disposed) return;
    const std::shared_ptr<bool> alive = m_alive;
    m_autoRefresh = Clock::current().repeating(kAutoRefreshMs, [this, alive] {
        if (!*alive) return;
        detach(refreshBillingInBackground(), QStringLiteral("billing refresh"));
        if (m_hooks.flushFeedbackOutbox) m_hooks.flushFeedbackOutbox();
    });
}

LiveBillingRefresh& ShellBillingRefresh::liveBilling() {
    if (!m_live) {
        const std::shared_ptr<bool> alive = m_alive;
        m_live = std::make_unique<LiveBillingRefresh>([this, alive]() -> QCoro::Task<void> {
            if (!*alive || !m_hooks.mounted() || !accountIsValid()) co_return;
            QCoro::Task<std::optional<KeltoBillingSnapshot>> billing = m_auth->refreshBilling(kRequestTimeoutMs);
            co_await billing;
            if (!*alive || !m_hooks.mounted()) co_return;
            m_hooks.stateChange([this] {
                if (m_hooks.syncActiveRuntimeUsageSummaryFromBilling)
                    m_hooks.syncActiveRuntimeUsageSummaryFromBilling();
            });
        });
        // A late caller still gets a valid reference, but to an object already disposed.
        if (m_disposed) m_live->dispose();
    }
    return *m_live;
}

void ShellBillingRefresh::refreshBillingAfterAnswer() { liveBilling().request(); }

void ShellBillingRefresh::dispose() {
    m_disposed = true;
    m_autoRefresh.cancel();
    if (m_live) m_live->dispose();
}

}  // namespace kelto
