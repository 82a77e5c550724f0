/*
 * Checks how a refresh object turns requests for a workspace id into reloads. A reload starts 250
 * ms after the first request of a burst, a request made during a reload waits until one second
 * after it, and disposal drops what is pending. The callback records its id, then may wait on a
 * gate or throw, so a test decides how a reload ends. Timers follow the manual clock, while
 * resumed coroutines need the Qt event loop.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <optional>
#include <vector>

#include "app/jorv/jorv_completer.h"
#include "app/jorv/studio/studio_workspace_refresh.h"
#include "engine/failure.h"
#include "engine/testing/test_support.h"

using namespace kelto;

namespace {

struct RefreshFixture : ::testing::Test {
    test::ScopedManualClock clock;
    QStringList calls;
    // While set, a callback waits for it.
    std::optional<JorvCompleter<bool>> gate;
    bool fail = false;
    // Declared last, so the clock and the flags the callback reads exist before it and outlive it.
    StudioWorkspaceRefresh refresh{[this](QString id) -> QCoro::Task<void> {
        // Noted before the wait, so the list shows reloads begun, not reloads finished.
        calls << id;
        if (gate) {
            auto waiting = gate->wait();
            co_await waiting;
        }
        if (fail) throw StateError(QStringLiteral("draft unreadable"));
    }};

    void spinEvents() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
};

}  // namespace

TEST_F(RefreshFixture, RequestsSettleAndTheLatestIdWins) {
    refresh.request("a");
    clock->advance(100);
    refresh.request("b");
    clock->advance(100);
    refresh.request("c");
    clock->advance(49);
    EXPECT_TRUE(calls.isEmpty());
    // 100 + 100 + 49 + 1 = 250 ms from the first request: later requests replace the id but do not
    // push the reload back.
    clock->advance(1);
    EXPECT_EQ(calls, QStringList{"c"});
    // The rest after a reload finds nothing to do.
    clock->advance(5'000);
    EXPECT_EQ(calls, QStringList{"c"});
}

TEST_F(RefreshFixture, ARequestDuringAReloadIsServedASecondAfterIt) {
    gate.emplace();
    refresh.request("a");
    clock->advance(250);
    ASSERT_EQ(calls, QStringList{"a"});
    ASSERT_TRUE(refresh.running());
    refresh.request("b");
    clock->advance(2'000);  // nothing runs beside a running reload
    EXPECT_EQ(calls, QStringList{"a"});

    gate->complete(true);
    // Without the gate the reload of "b" runs straight through.
    gate.reset();
    spinEvents();
    EXPECT_FALSE(refresh.running());
    clock->advance(999);
    EXPECT_EQ(calls, QStringList{"a"});
    clock->advance(1);
    EXPECT_EQ(calls, (QStringList{"a", "b"}));
}

TEST_F(RefreshFixture, AFailedReloadIsWrittenOutAndTheNextStillRuns) {
    fail = true;
    test::CapturedStderr err;
    refresh.request("a");
    clock->advance(250);
    spinEvents();
    EXPECT_EQ(err.text(), "Kelto studio refresh failed: Bad state: draft unreadable\n");
    EXPECT_FALSE(refresh.running());
    fail = false;
    refresh.request("b");
    clock->advance(1'000);
    EXPECT_EQ(calls, (QStringList{"a", "b"}));
}

TEST_F(RefreshFixture, DisposeDropsWhatIsPending) {
    refresh.request("a");
    refresh.dispose();
    refresh.request("b");
    clock->advance(5'000);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(clock->pendingTimers(), 0);
}
