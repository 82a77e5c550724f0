/*
 * Drives the scroll bookkeeping with a fake position and a manual clock, and the turn anchor
 * registry with plain QObjects. The bookkeeping tests move the fake by hand, call
 * checkScrollPosition and read what reached the Reports collector. They cover holding back reports
 * until the position settles, the near-end limit, the composer lift, the settle timer and
 * disposal. The registry test checks that a binding removes only an entry that is still its own.
 */
#include <gtest/gtest.h>

#include <QObject>

#include <memory>

#include "app/conversation/chat_scroll_bookkeeping.h"
#include "app/conversation/turn_anchor_registry.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// Stores the value it is given without clamping it to the extents, so tests can place the position
// freely.
class FakePosition final : public ChatScrollPosition {
public:
    bool hasContentDimensions() const override { return true; }
    double pixels() const override { return at; }
    double minScrollExtent() const override { return 0; }
    double maxScrollExtent() const override { return max; }
    double setPixels(double p) override {
        at = p;
        return 0;
    }
    double at = 0;
    double max = 1000;
};

// The returned callback captures this, so a Reports object has to outlive the bookkeeping that
// holds it; the tests declare it first for that reason.
struct Reports {
    std::vector<std::pair<QString, double>> seen;
    ChatScrollBookkeeping::SnapshotReport fn() {
        return [this](const QString& id, const ChatScrollSnapshot& s) { seen.emplace_back(id, s.pixels); };
    }
};

// While the history loads nothing is reported, so the remembered position
// is never overwritten with 0.
TEST(ChatScrollBookkeeping, NothingIsReportedBeforeTheFirstPositionSettles) {
    Reports reports;
    FakePosition position;
    // Passing true holds reports back until markSettled; the tests that pass false get them from
    // the first check on.
    ChatScrollBookkeeping book(QStringLiteral("c1"), reports.fn(), true);
    book.reportSnapshot();  // no client yet
    book.attach(&position);
    position.at = 0;
    book.checkScrollPosition();
    book.reportSnapshot();
    EXPECT_TRUE(reports.seen.empty());
    position.at = 640;
    book.markSettled();
    book.checkScrollPosition();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0], std::make_pair(QStringLiteral("c1"), 640.0));
}

TEST(ChatScrollBookkeeping, NearTheEndWithinEightyPixels) {
    Reports reports;
    FakePosition position;
    ChatScrollBookkeeping book(QStringLiteral("c1"), reports.fn(), false);
    EXPECT_EQ(book.currentSnapshot().pixels, 0.0);
    book.attach(&position);
    // With an extent of 1000, 919 leaves 81 px and is not near the end, while 920 leaves exactly
    // 80 and is.
    position.at = 919;
    EXPECT_FALSE(book.checkScrollPosition());
    EXPECT_FALSE(book.isNearEnd());
    position.at = 920;
    EXPECT_TRUE(book.checkScrollPosition());  // changed: one layout
    EXPECT_TRUE(book.isNearEnd());
    position.at = 990;
    // The return value tells whether nearness changed, not whether it holds: 990 is near the end,
    // but so was 920.
    EXPECT_FALSE(book.checkScrollPosition());
    EXPECT_EQ(reports.seen.size(), 3u);  // every move reports
}

TEST(ChatScrollBookkeeping, ComposerLiftAndSettleTimer) {
    test::ScopedManualClock clock;
    Reports reports;
    ChatScrollBookkeeping book(QStringLiteral("c1"), reports.fn(), false);
    // True only when the lift changes: 0 to 0 is no change, 0 to 120 is, 120 again is not.
    EXPECT_FALSE(book.handleComposerRaised(0));
    EXPECT_TRUE(book.handleComposerRaised(120));
    EXPECT_FALSE(book.handleComposerRaised(120));
    EXPECT_EQ(book.composerLift(), 120);
    int settled = 0;
    book.noteScrollActivity([&] { ++settled; });
    clock->advance(100);
    book.noteScrollActivity([&] { ++settled; });  // starts again
    // 200 ms after the first activity but only 100 after the second, so nothing has fired. At 220
    // the second wait is over, and the callback runs once, not twice.
    clock->advance(100);
    EXPECT_EQ(settled, 0);
    clock->advance(20);
    EXPECT_EQ(settled, 1);
}

// Going away: the final position first (while the position is there), then
// the timer; nothing after.
TEST(ChatScrollBookkeeping, DisposeReportsLastThenStops) {
    test::ScopedManualClock clock;
    Reports reports;
    FakePosition position;
    auto book = std::make_unique<ChatScrollBookkeeping>(QStringLiteral("c1"), reports.fn(), false);
    book->attach(&position);
    position.at = 333;
    int settled = 0;
    book->noteScrollActivity([&] { ++settled; });
    book->dispose();
    ASSERT_EQ(reports.seen.size(), 1u);
    EXPECT_EQ(reports.seen[0].second, 333.0);
    EXPECT_FALSE(book->isSettleTimerActive());
    clock->advance(500);
    EXPECT_EQ(settled, 0);
    EXPECT_FALSE(book->handleComposerRaised(50));
    EXPECT_FALSE(book->checkScrollPosition());
    book.reset();  // the destructor does not report again
    EXPECT_EQ(reports.seen.size(), 1u);
}

TEST(TurnAnchorRegistry, ALaterAnchorKeepsItsEntry) {
    TurnAnchorRegistry registry;
    // Declared before the bindings so that both objects outlive them.
    QObject a, b;
    auto first = std::make_unique<TurnAnchorBinding>(&a);
    auto second = std::make_unique<TurnAnchorBinding>(&b);
    first->update(3, &registry);
    second->update(3, &registry);
    // Both bindings claimed turn 3 and the second took it over. Dropping the first must not clear
    // an entry that now points to b.
    first.reset();
    EXPECT_EQ(registry.anchorFor(3), &b);
    second->update(4, &registry);  // moved: the old entry goes
    EXPECT_EQ(registry.anchorFor(3), nullptr);
    EXPECT_EQ(registry.anchorFor(4), &b);
    TurnAnchorRegistry other;
    // Moving to another registry with the same turn also has to clear the old registry, or it
    // would keep a stale pointer.
    second->update(4, &other);
    EXPECT_EQ(registry.size(), 0);
    EXPECT_EQ(other.anchorFor(4), &b);
    second.reset();
    EXPECT_EQ(other.size(), 0);
}

}  // namespace
}  // namespace kelto
