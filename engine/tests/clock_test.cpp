#include <gtest/gtest.h>

#include <QCoroTask>
#include <QEventLoop>

#include <algorithm>

#include "engine/clock.h"
#include "engine/testing/test_support.h"

using namespace kelto;

TEST(ManualClock, RunsTimersInDueOrderAsTimeAdvances) {
    ManualClock clock;
    std::vector<std::string> log;
    Timer b = clock.singleShot(20, [&] { log.push_back("b"); });
    Timer a = clock.singleShot(10, [&] { log.push_back("a"); });
    Timer a2 = clock.singleShot(10, [&] { log.push_back("a2"); });
    Timer r = clock.repeating(15, [&] { log.push_back("r"); });
    const qint64 start = clock.epochMicros();
    clock.advance(31);
    EXPECT_EQ(log, (std::vector<std::string>{"a", "a2", "r", "b", "r"}));
    EXPECT_EQ(clock.epochMicros() - start, 31'000);
    EXPECT_EQ(clock.monotonicMicros(), 31'000);
    r.cancel();
    clock.advance(100);
    EXPECT_EQ(log.size(), 5u);
}

TEST(ManualClock, DestroyedTimerOrContextNeverFires) {
    ManualClock clock;
    int fired = 0;
    {
        Timer t = clock.singleShot(5, [&] { ++fired; });
    }
    auto* context = new QObject;
    Timer t2 = clock.singleShot(
        5, [&] { ++fired; }, context);
    delete context;
    clock.advance(10);
    EXPECT_EQ(fired, 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
}

TEST(ManualClock, FrameTicksCarryMonotonicTime) {
    ManualClock clock(0, 16'667);
    std::vector<qint64> ticks;
    Timer t = clock.frameTicks([&](qint64 now) { ticks.push_back(now); });
    clock.advance(51);
    EXPECT_EQ(ticks, (std::vector<qint64>{16'667, 33'334, 50'001}));
}

// Callers that start at different times still tick together, on one ticker
// that stops once nobody listens.
TEST(ManualClock, FrameTickersShareOneTicker) {
    ManualClock clock(0, 10'000);
    std::vector<std::pair<char, qint64>> ticks;
    Timer a = clock.frameTicks([&](qint64 now) { ticks.emplace_back('a', now); });
    clock.advance(4);
    Timer b;
    // Joins from inside a tick: first ticks on the next one.
    Timer joiner = clock.frameTicks([&](qint64) {
        if (!b.isActive()) b = clock.frameTicks([&](qint64 now) { ticks.emplace_back('b', now); });
    });
    clock.advance(17);
    EXPECT_EQ(ticks, (std::vector<std::pair<char, qint64>>{{'a', 10'000}, {'a', 20'000}, {'b', 20'000}}));
    EXPECT_EQ(clock.frameListeners(), 3);
    EXPECT_EQ(clock.pendingTimers(), 1);
    a.cancel();
    b.cancel();
    joiner.cancel();
    EXPECT_EQ(clock.frameListeners(), 0);
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_FALSE(clock.advanceToNext());
}

// Every listener of a tick sees the same time, whenever it started.
TEST(SystemClock, FrameTickersShareOneTicker) {
    SystemClock clock;
    std::vector<qint64> a, b;
    Timer ta = clock.frameTicks([&](qint64 now) { a.push_back(now); });
    QEventLoop loop;
    Timer tb;
    Timer start = clock.singleShot(7, [&] { tb = clock.frameTicks([&](qint64 now) { b.push_back(now); }); });
    Timer stop = clock.singleShot(120, [&] { loop.quit(); });
    loop.exec();
    ASSERT_GE(b.size(), 3u);
    ASSERT_GE(a.size(), b.size());
    for (qint64 t : b) EXPECT_NE(std::find(a.begin(), a.end(), t), a.end()) << t;
    EXPECT_EQ(clock.frameListeners(), 2);
    ta.cancel();
    tb.cancel();
    EXPECT_EQ(clock.frameListeners(), 0);
}

namespace {
QCoro::Task<int> sleeper(Clock& clock, std::vector<int>& log) {
    log.push_back(1);
    co_await sleepFor(clock, 100);
    log.push_back(2);
    co_return 7;
}
}  // namespace

TEST(ManualClock, CoroutineSleepResumesOnlyWhenStepped) {
    ManualClock clock;
    std::vector<int> log;
    auto task = sleeper(clock, log);
    EXPECT_EQ(log, std::vector<int>{1});
    clock.advance(99);
    EXPECT_EQ(log, std::vector<int>{1});
    clock.advance(1);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(test::await(std::move(task)), 7);
}
