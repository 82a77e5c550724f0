#include <gtest/gtest.h>

#include <QTemporaryFile>
#include <QThreadPool>

#include <mutex>
#include <thread>
#include <numeric>

#include <unistd.h>

#include "engine/clock.h"
#include "engine/detach.h"
#include "engine/failure.h"
#include "engine/serial_queue.h"
#include "engine/startup_trace.h"
#include "engine/within.h"
#include "engine/worker.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

QCoro::Task<int> afterSleep(bool fail, bool* done) {
    co_await sleepFor(100);
    *done = true;
    if (fail) throw StateError(QStringLiteral("went wrong"));
    co_return 1;
}

TEST(Detach, RunsTheTaskToItsEndAndWritesOnlyAFailure) {
    test::ScopedManualClock clock;
    test::CapturedStderr err;
    bool okDone = false;
    bool failedDone = false;
    detach(afterSleep(false, &okDone), QStringLiteral("Quiet work"));
    detach(afterSleep(true, &failedDone), QStringLiteral("Billing refresh"));
    EXPECT_FALSE(okDone || failedDone);
    clock->advance(100);
    EXPECT_TRUE(okDone && failedDone);
    EXPECT_EQ(err.text(), "Kelto Billing refresh failed: Bad state: went wrong\n");
}

QCoro::Task<int> afterMs(int ms, bool fail, bool* done) {
    co_await sleepFor(ms);
    *done = true;
    if (fail) throw StateError(QStringLiteral("went wrong"));
    co_return 1;
}

QCoro::Task<int> throwsBeforeItStarts() { throw StateError(QStringLiteral("no start")); }

TEST(Within, GivesTheOutcomeOrNoneAndDropsALateOne) {
    test::ScopedManualClock clock;
    struct Case {
        int sleepMs;
        bool fail;
        bool timedOut;
    };
    for (const Case& c : {Case{100, false, false}, Case{100, true, false}, Case{300, false, true}}) {
        bool done = false;
        auto racing = within([&] { return afterMs(c.sleepMs, c.fail, &done); }, 200);
        std::optional<std::optional<Outcome<int>>> got;
        auto waiter = [](QCoro::Task<std::optional<Outcome<int>>> t,
                         std::optional<std::optional<Outcome<int>>>* into) -> QCoro::Task<> {
            *into = co_await t;
        }(std::move(racing), &got);
        clock->advance(c.sleepMs < 200 ? c.sleepMs : 200);
        ASSERT_TRUE(got.has_value()) << c.sleepMs;
        ASSERT_EQ(!got->has_value(), c.timedOut) << c.sleepMs;
        if (c.timedOut) {
            EXPECT_FALSE(done);
            clock->advance(100);
            EXPECT_TRUE(done);  // ran on to its end, its result dropped
            continue;
        }
        Outcome<int>& outcome = **got;
        EXPECT_EQ(outcome.failed(), c.fail);
        if (c.fail) {
            EXPECT_THROW(outcome.take(), StateError);
        } else {
            EXPECT_EQ(outcome.take(), 1);
        }
    }
    // A start that throws counts as the task's end.
    auto starting = within(&throwsBeforeItStarts, 200);
    const std::optional<Outcome<int>> outcome = test::await(std::move(starting));
    ASSERT_TRUE(outcome && outcome->failed());
}

TEST(Worker, RethrowsTheVeryExceptionAndKeepsASerialPoolsOrder) {
    EXPECT_EQ(test::await(runOnWorker([] { return 7; })), 7);
    EXPECT_THROW(test::await(runOnWorker([]() -> int { throw StateError(QStringLiteral("worker")); })), StateError);
    EXPECT_THROW(test::await(runOnWorker([] { throw FormatError(QStringLiteral("void")); })), FormatError);
    QThreadPool serial;
    serial.setMaxThreadCount(1);
    std::vector<int> order;
    std::mutex lock;
    std::vector<QCoro::Task<void>> tasks;
    tasks.reserve(20);
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(runOnWorker(
            [&, i] {
                const std::lock_guard guard(lock);
                order.push_back(i);
            },
            &serial));
    }
    for (auto& task : tasks) test::await(std::move(task));
    std::vector<int> expected(20);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(order, expected);
}

TEST(Worker, ASerialQueuesBlockingRunComesAfterWhatWasQueuedBefore) {
    SerialQueue queue(QStringLiteral("test.serial"));
    std::vector<int> order;
    QSemaphore release;
    // The first task holds the queue until the blocking run has been queued.
    auto first = queue.run([&] {
        release.acquire();
        order.push_back(1);
        return 0;
    });
    std::thread opener([&] {
        while (queue.pending() < 2) std::this_thread::yield();
        release.release();
    });
    queue.runAndWait([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(test::await(std::move(first)), 0);
    opener.join();
}

TEST(StartupTrace, WritesOneLineInTheGivenFormOnTheClocksTime) {
    test::ScopedManualClock clock(1'700'000'000'123'456);
    test::CapturedStderr err;
    startuptrace::write(QStringLiteral("interface.entry"), 12.5);
    startuptrace::write(QStringLiteral("host.window"));
    EXPECT_EQ(err.text(),
              "{\"event\":\"kelto_startup\",\"stage\":\"interface.entry\",\"elapsedMs\":12.5,"
              "\"epochMs\":1700000000123.456}\n"
              "{\"event\":\"kelto_startup\",\"stage\":\"host.window\",\"epochMs\":1700000000123.456}\n");

    test::ScopedEnv env;
    env.set("KELTO_STARTUP_PROFILE", "1");
    EXPECT_TRUE(startuptrace::enabledNow());
    env.set("KELTO_STARTUP_PROFILE", "yes");
    EXPECT_FALSE(startuptrace::enabledNow());
}

}  // namespace
}  // namespace kelto
