#include <gtest/gtest.h>

#include "app/accounts/live_billing_refresh.h"
#include "engine/clock.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

// A refresh action that counts its starts and takes `durationMs` on the clock.
struct Action {
    int starts = 0;
    int ends = 0;
    qint64 durationMs = 0;
    bool fail = false;

    LiveBillingRefresh::Refresh refresh() {
        return [this]() -> QCoro::Task<void> { return run(this); };
    }
    static QCoro::Task<void> run(Action* self) {
        ++self->starts;
        if (self->durationMs > 0) co_await sleepFor(self->durationMs);
        ++self->ends;
        if (self->fail) throw StateError(QStringLiteral("billing down"));
    }
};

}  // namespace

TEST(LiveBillingRefresh, RequestsWithinTheWindowMergeIntoOneMore) {
    test::ScopedManualClock clock;
    Action action;
    LiveBillingRefresh live(action.refresh());
    live.request();
    clock->advance(400);
    live.request();
    clock->advance(400);
    live.request();
    EXPECT_EQ(action.starts, 1);
    clock->advance(3000 - 801);
    EXPECT_EQ(action.starts, 1);
    clock->advance(1);
    EXPECT_EQ(action.starts, 2);
    clock->advance(10'000);
    EXPECT_EQ(action.starts, 2);
}

TEST(LiveBillingRefresh, ARunningRefreshHoldsTheNextUntilItEnds) {
    test::ScopedManualClock clock;
    Action action;
    action.durationMs = 5000;
    LiveBillingRefresh live(action.refresh());
    live.request();
    live.request();
    clock->advance(4999);
    EXPECT_EQ(action.starts, 1);
    EXPECT_TRUE(live.isInFlight());
    clock->advance(1);
    EXPECT_EQ(action.starts, 2);
    // The second runs to its end too: a refresh left asleep on the clock
    // would outlive the test.
    clock->advance(5000);
    EXPECT_EQ(action.ends, 2);
    EXPECT_FALSE(live.isInFlight());
}

TEST(LiveBillingRefresh, ActiveRefreshesEveryIntervalAndTurningOffRefreshesOnce) {
    test::ScopedManualClock clock;
    Action action;
    LiveBillingRefresh live(action.refresh());
    live.setActive(true);
    EXPECT_EQ(action.starts, 1);
    clock->advance(3000);
    EXPECT_EQ(action.starts, 2);
    clock->advance(3000);
    EXPECT_EQ(action.starts, 3);
    live.setActive(false);
    clock->advance(3000);
    EXPECT_EQ(action.starts, 4);
    clock->advance(30'000);
    EXPECT_EQ(action.starts, 4);
}

TEST(LiveBillingRefresh, NothingStartsAfterDispose) {
    test::ScopedManualClock clock;
    Action action;
    action.durationMs = 5000;
    LiveBillingRefresh live(action.refresh());
    live.setActive(true);
    live.request();
    EXPECT_TRUE(live.isPending());
    live.dispose();
    EXPECT_EQ(clock->pendingTimers(), 1);  // only the running refresh's own
    clock->advance(5000);                  // the running refresh ends late
    EXPECT_EQ(action.ends, 1);
    EXPECT_FALSE(live.isInFlight());
    live.request();
    live.setActive(true);
    clock->advance(30'000);
    EXPECT_EQ(action.starts, 1);
    EXPECT_EQ(clock->pendingTimers(), 0);
}

TEST(LiveBillingRefresh, AFailingRefreshDoesNotStallIt) {
    test::ScopedManualClock clock;
    Action action;
    action.fail = true;
    LiveBillingRefresh live(action.refresh());
    live.request();
    EXPECT_FALSE(live.isInFlight());
    live.request();
    clock->advance(3000);
    EXPECT_EQ(action.starts, 2);

    action.durationMs = 1000;
    clock->advance(3000);
    live.request();
    live.request();
    clock->advance(1000);
    EXPECT_FALSE(live.isInFlight());
    clock->advance(2000);
    EXPECT_EQ(action.starts, 4);
    clock->advance(1000);
    EXPECT_EQ(action.ends, 4);
    EXPECT_FALSE(live.isInFlight());
}

TEST(LiveBillingRefresh, OutlivedByItsRunningRefresh) {
    test::ScopedManualClock clock;
    Action action;
    action.durationMs = 1000;
    {
        LiveBillingRefresh live(action.refresh());
        live.request();
        live.request();
    }
    clock->advance(5000);
    EXPECT_EQ(action.ends, 1);
    EXPECT_EQ(action.starts, 1);
}
