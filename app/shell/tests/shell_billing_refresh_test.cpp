/*
 * Checks the ways a billing refresh can start: the throttled background call, the repeating timer
 * and the live refresh after an answer. The fake auth service counts the requests, the hooks count
 * the side effects, and a manual clock decides when windows and timers run out. The counters are
 * not reset within a test, so each expected number is a total since the fixture was built.
 */
#include <gtest/gtest.h>

#include "app/accounts/live_billing_refresh.h"
#include "app/shell/shell_billing_refresh.h"
#include "app/shell/testing/fake_auth_service.h"
#include "engine/detach.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// An empty token gives an account that has an id but does not count as valid.
AccountSession account(const QString& token = "token") {
    AccountSession session;
    session.accountId = "acct-1";
    session.accessToken = token;
    return session;
}

class BillingRefreshTest : public ::testing::Test {
protected:
    BillingRefreshTest() {
        auth.account = account();
        BillingRefreshHooks hooks;
        hooks.mounted = [this] { return mounted; };
        hooks.stateChange = [this](const std::function<void()>& change) {
            change();
            ++changes;
        };
        hooks.evaluateServiceNotice = [this] { ++notices; };
        hooks.syncActiveRuntimeUsageSummaryFromBilling = [this] { ++usageSyncs; };
        hooks.flushFeedbackOutbox = [this] { ++flushes; };
        billing = std::make_unique<ShellBillingRefresh>(&auth, std::move(hooks));
    }

    void refresh(bool force) { test::await(billing->refreshBillingInBackground(force)); }

    test::ScopedManualClock clock;
    test::FakeAuthService auth;
    std::unique_ptr<ShellBillingRefresh> billing;
    bool mounted = true;
    int changes = 0;
    int notices = 0;
    int usageSyncs = 0;
    int flushes = 0;
};

TEST_F(BillingRefreshTest, BackgroundRefreshesAreThrottledUnlessForcedAndNeverOverlap) {
    refresh(false);
    EXPECT_EQ(auth.billingRefreshes, 1);
    EXPECT_EQ(auth.notificationRefreshes, 1);
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(changes, 1);

    clock->advance(30'000);
    refresh(false);  // 30 s after the last: nothing
    EXPECT_EQ(auth.billingRefreshes, 1);
    // Forcing gets past the throttle at the very moment when the unforced call was turned away.
    refresh(true);
    EXPECT_EQ(auth.billingRefreshes, 2);
    clock->advance(ShellBillingRefresh::kThrottleMs);
    refresh(false);
    EXPECT_EQ(auth.billingRefreshes, 3);

    // One at a time, forced or not.
    auth.holdBilling = true;
    clock->advance(ShellBillingRefresh::kThrottleMs);
    // Detached because the held request cannot finish yet; awaiting it here would block the test.
    detach(billing->refreshBillingInBackground(true), "test refresh");
    EXPECT_TRUE(billing->isInFlight());
    // Dropped and not queued: it returns at once, and the total stays at three earlier refreshes
    // plus the held one.
    refresh(true);
    EXPECT_EQ(auth.billingRefreshes, 4);
    auth.holdBilling = false;
    // Lets the held request notice its release. The refresh then runs to its end, which brings the
    // notification count to 4 as well.
    clock->advance(1);
    EXPECT_FALSE(billing->isInFlight());
    EXPECT_EQ(auth.notificationRefreshes, 4);
}

TEST_F(BillingRefreshTest, WithoutAValidAccountNothingIsAsked) {
    auth.account = account("");
    refresh(true);
    auth.account.reset();
    refresh(true);
    EXPECT_EQ(auth.billingRefreshes, 0);
    EXPECT_EQ(notices, 0);
}

TEST_F(BillingRefreshTest, TheAutoRefreshTicksEvery120SecondsUntilDisposed) {
    billing->startBillingAutoRefresh();
    billing->startBillingAutoRefresh();  // started again: still one timer
    // One millisecond short of the interval: starting the timer does not refresh at once.
    clock->advance(ShellBillingRefresh::kAutoRefreshMs - 1);
    EXPECT_EQ(auth.billingRefreshes, 0);
    clock->advance(1);
    EXPECT_EQ(auth.billingRefreshes, 1);
    EXPECT_EQ(flushes, 1);
    clock->advance(ShellBillingRefresh::kAutoRefreshMs);
    EXPECT_EQ(auth.billingRefreshes, 2);
    billing->dispose();
    clock->advance(ShellBillingRefresh::kAutoRefreshMs * 3);
    EXPECT_EQ(auth.billingRefreshes, 2);
    // One flush for each of the two ticks; the three intervals after dispose() add none.
    EXPECT_EQ(flushes, 2);
}

TEST_F(BillingRefreshTest, TheLiveRefreshAfterAnAnswerSyncsTheUsageUnlessUnmounted) {
    billing->refreshBillingAfterAnswer();
    EXPECT_EQ(auth.billingRefreshes, 1);
    EXPECT_EQ(usageSyncs, 1);
    // The live refresh fetches billing only and leaves the notifications to the background
    // refresh.
    EXPECT_EQ(auth.notificationRefreshes, 0);
    // Within its 3-second window a second request waits for the window.
    billing->refreshBillingAfterAnswer();
    EXPECT_EQ(auth.billingRefreshes, 1);
    // The waiting request is sent when the window ends, without another call.
    clock->advance(LiveBillingRefresh::kIntervalMs);
    EXPECT_EQ(auth.billingRefreshes, 2);
    mounted = false;
    // The window is allowed to run out first, so that only the unmounted state can be what stops
    // the next request.
    clock->advance(LiveBillingRefresh::kIntervalMs);
    billing->refreshBillingAfterAnswer();
    EXPECT_EQ(auth.billingRefreshes, 2);
    EXPECT_EQ(usageSyncs, 2);
    billing->dispose();
    // Mounted again, so the missing request is due to dispose() alone, which is final.
    mounted = true;
    billing->refreshBillingAfterAnswer();
    EXPECT_EQ(auth.billingRefreshes, 2);
}

}  // namespace
}  // namespace kelto
