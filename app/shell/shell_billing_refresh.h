#pragma once

// When the shell refreshes the account's billing figures and server
// notices: in the background at start-up, on resume and every 120 seconds
// (one at a time, at most every 45 seconds unless forced), and live while
// runs go on (the live refresh, made on first use).

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

#include <QCoroTask>

#include "engine/clock.h"

namespace kelto {

class AuthService;
class LiveBillingRefresh;

struct BillingRefreshHooks {
    std::function<bool()> mounted;
    // Runs `change` and notifies once (one state change).
    std::function<void(const std::function<void()>& change)> stateChange;
    // The service notice and the plan usage of the runtime views, from the
    // account service's current figures.
    std::function<void()> evaluateServiceNotice;
    std::function<void()> syncActiveRuntimeUsageSummaryFromBilling;
    // The 120-second timer also flushes the feedback outbox.
    std::function<void()> flushFeedbackOutbox;
};

class ShellBillingRefresh {
public:
    static constexpr qint64 kAutoRefreshMs = 120'000;
    static constexpr qint64 kThrottleMs = 45'000;
    static constexpr qint64 kRequestTimeoutMs = 8'000;

    // `auth` may be null (no account service: nothing is refreshed).
    ShellBillingRefresh(AuthService* auth, BillingRefreshHooks hooks);
    ~ShellBillingRefresh();
    ShellBillingRefresh(const ShellBillingRefresh&) = delete;
    ShellBillingRefresh& operator=(const ShellBillingRefresh&) = delete;

    QCoro::Task<void> refreshBillingInBackground(bool force = false);
    // The periodic 120-second refresh (started once, in `initState`).
    void startBillingAutoRefresh();
    // A run answered or reported account status.
    void refreshBillingAfterAnswer();
    // Made on first use.
    LiveBillingRefresh& liveBilling();
    void dispose();

    bool isInFlight() const { return m_inFlight; }

private:
    bool accountIsValid() const;

    AuthService* m_auth;
    BillingRefreshHooks m_hooks;
    bool m_inFlight = false;
    std::optional<qint64> m_lastStartMicros;
    Timer m_autoRefresh;
    std::unique_ptr<LiveBillingRefresh> m_live;
    bool m_disposed = false;
    // Lets a refresh that outlives this object end quietly.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace kelto
