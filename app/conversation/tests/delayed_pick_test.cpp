/*
 * Drives DelayedPick on a manual clock. A pick is shown at once, waits in the UntoldPicks queue,
 * and reaches the host's callback when the clock has moved 300 past the latest pick, or earlier
 * through deliverUntoldPicks(). Destroying a menu moves its waiting pick to the Qt event loop
 * instead. The queue is shared by all menus, so the size checks rely on each test leaving nothing
 * waiting behind it.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>

#include <memory>

#include "app/conversation/delayed_pick.h"
#include "app/conversation/untold_picks.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using Pick = DelayedPick<QString>;

struct Recorder {
    QStringList told;
    // The callback holds a pointer to this Recorder, so the Recorder must outlive the menu and any
    // telling still posted after the menu is gone. The tests declare it before the menu for that
    // reason.
    Pick::OnPick onPick() {
        return [this](const QString& v) { told << v; };
    }
};

TEST(DelayedPick, ThreeQuickPicksTellTheLastOnce) {
    test::ScopedManualClock clock;
    Recorder host;
    Pick menu(QStringLiteral("auto"), host.onPick());
    EXPECT_TRUE(menu.pick(QStringLiteral("a")));
    clock->advance(100);
    EXPECT_TRUE(menu.pick(QStringLiteral("b")));
    clock->advance(100);
    EXPECT_TRUE(menu.pick(QStringLiteral("c")));
    EXPECT_EQ(menu.shown(), QStringLiteral("c"));
    EXPECT_EQ(UntoldPicks::size(), 1);
    // The picks came at 0, 100 and 200, so this stops at 499, one short of the last pick's wait.
    // The waits of "a" and "b" would have ended at 300 and 400, so silence here proves that each
    // pick restarts the wait.
    clock->advance(299);
    EXPECT_TRUE(host.told.isEmpty());
    clock->advance(1);
    EXPECT_EQ(host.told, QStringList{QStringLiteral("c")});
    EXPECT_EQ(menu.known(), QStringLiteral("c"));
    EXPECT_EQ(UntoldPicks::size(), 0);
    // A timer left over from an earlier pick would tell the host a second time here.
    clock->advance(1000);
    EXPECT_EQ(host.told.size(), 1);
}

TEST(DelayedPick, TheValueShownAlreadyIsNoPick) {
    test::ScopedManualClock clock;
    Recorder host;
    Pick menu(QStringLiteral("auto"), host.onPick());
    // The result says whether the pick changed the shown value; picking that value again starts no
    // wait and queues nothing.
    EXPECT_FALSE(menu.pick(QStringLiteral("auto")));
    EXPECT_FALSE(menu.isPending());
    EXPECT_EQ(UntoldPicks::size(), 0);
    // Back to the known value before the wait ends: nothing to tell.
    menu.pick(QStringLiteral("x"));
    menu.pick(QStringLiteral("auto"));
    clock->advance(300);
    EXPECT_TRUE(host.told.isEmpty());
}

// The shell flushes before sending: the pick arrives first, once.
TEST(DelayedPick, DeliverTellsWaitingPicksInPickOrder) {
    test::ScopedManualClock clock;
    QStringList told;
    Pick model(QStringLiteral("auto"), [&](const QString& v) { told << "model " + v; });
    Pick level(QStringLiteral("low"), [&](const QString& v) { told << "level " + v; });
    model.pick(QStringLiteral("m1"));
    level.pick(QStringLiteral("high"));
    // "m2" replaces "m1" without moving behind "high", so the flush tells the model first and
    // never mentions "m1".
    model.pick(QStringLiteral("m2"));  // keeps its first place
    deliverUntoldPicks();
    EXPECT_EQ(told, (QStringList{QStringLiteral("model m2"), QStringLiteral("level high")}));
    EXPECT_EQ(UntoldPicks::size(), 0);
    // The flush has to end the waits as well as empty the queue, or both picks would be told again
    // at 300.
    clock->advance(300);
    EXPECT_EQ(told.size(), 2);
    deliverUntoldPicks();
    EXPECT_EQ(told.size(), 2);
}

TEST(DelayedPick, ANewHostValueDropsTheWaitingPick) {
    test::ScopedManualClock clock;
    Recorder host;
    Pick menu(QStringLiteral("auto"), host.onPick());
    menu.pick(QStringLiteral("a"));
    // A rebuild with the same host value keeps the pick waiting.
    EXPECT_FALSE(menu.update(QStringLiteral("auto"), host.onPick()));
    EXPECT_TRUE(menu.isPending());
    // "b" differs from the known "auto", so update() returns true, takes "b" as both shown and
    // known, and forgets the waiting "a".
    EXPECT_TRUE(menu.update(QStringLiteral("b"), host.onPick()));
    EXPECT_EQ(menu.shown(), QStringLiteral("b"));
    EXPECT_EQ(menu.known(), QStringLiteral("b"));
    EXPECT_EQ(UntoldPicks::size(), 0);
    // Tries both routes by which a dropped pick could still reach the host: the end of its wait
    // and a flush.
    clock->advance(1000);
    deliverUntoldPicks();
    EXPECT_TRUE(host.told.isEmpty());
    // A changed scope drops the pick even when the value stays.
    menu.pick(QStringLiteral("c"));
    EXPECT_TRUE(menu.update(QStringLiteral("b"), host.onPick(), true));
    clock->advance(1000);
    EXPECT_TRUE(host.told.isEmpty());
}

TEST(DelayedPick, TheLatestHostCallBackHearsThePick) {
    test::ScopedManualClock clock;
    Recorder first, second;
    Pick menu(QStringLiteral("auto"), first.onPick());
    menu.pick(QStringLiteral("a"));
    menu.update(QStringLiteral("auto"), second.onPick());
    clock->advance(300);
    EXPECT_TRUE(first.told.isEmpty());
    EXPECT_EQ(second.told, QStringList{QStringLiteral("a")});
}

TEST(DelayedPick, AMenuClosedWithAPickWaitingStillTellsItLater) {
    test::ScopedManualClock clock;
    Recorder host;
    auto menu = std::make_unique<Pick>(QStringLiteral("auto"), host.onPick());
    menu->pick(QStringLiteral("a"));
    clock->advance(100);
    // Teardown takes the pick out of the queue and leaves the telling to the event loop. The host
    // hears it in processEvents(), without the clock moving on to 300.
    menu.reset();
    EXPECT_EQ(UntoldPicks::size(), 0);
    EXPECT_TRUE(host.told.isEmpty());  // not from inside the teardown
    QCoreApplication::processEvents();
    EXPECT_EQ(host.told, QStringList{QStringLiteral("a")});
    clock->advance(1000);
    EXPECT_EQ(host.told.size(), 1);

    // Nothing waiting: nothing told.
    auto idle = std::make_unique<Pick>(QStringLiteral("auto"), host.onPick());
    idle.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(host.told.size(), 1);
}

// The host may rebuild from a told pick and so drop another menu while the
// flush runs: that menu is skipped, and its own teardown tells its pick.
TEST(DelayedPick, AFlushSurvivesACallBackThatDropsAnotherMenu) {
    test::ScopedManualClock clock;
    QStringList told;
    // Declared before the first menu because that menu's callback captures it by reference and
    // resets it.
    std::unique_ptr<Pick> second;
    Pick first(QStringLiteral("auto"), [&](const QString& v) {
        told << "first " + v;
        second.reset();
    });
    second = std::make_unique<Pick>(QStringLiteral("low"), [&](const QString& v) { told << "second " + v; });
    first.pick(QStringLiteral("a"));
    second->pick(QStringLiteral("b"));
    // Telling "a" destroys the second menu while its pick is still due in this flush. The flush
    // must not touch the dead menu, so "b" arrives only with processEvents().
    deliverUntoldPicks();
    EXPECT_EQ(told, QStringList{QStringLiteral("first a")});
    QCoreApplication::processEvents();
    EXPECT_EQ(told, (QStringList{QStringLiteral("first a"), QStringLiteral("second b")}));
}

}  // namespace
}  // namespace kelto
