/*
 * Drives a chat scroll controller against a fake list position and a hand-moved clock. The
 * controller reads the extents from FakePosition and calls setPixels on it, and the tests read
 * back the recorded moves. A chase advances when a test advances the clock, so its steps are
 * repeatable. Once following has ended, the tests expect no frame listener to remain on the clock.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/ui/chat_scroll_controller.h"

namespace kelto {
namespace {

class FakePosition : public ChatScrollPosition {
public:
    bool laidOut = true;
    double at = 0.0;
    double min = 0.0;
    double max = 1000.0;
    double refusal = 0.0;  // overscroll reported on every move
    std::vector<double> moves;

    bool hasContentDimensions() const override { return laidOut; }
    double pixels() const override { return at; }
    double minScrollExtent() const override { return min; }
    double maxScrollExtent() const override { return max; }
    // Records the requested offset before clamping, then returns the part that did not fit. With
    // max 1000, a request for 1010 is logged as 1010, leaves the list at 1000 and returns 10.
    double setPixels(double pixels) override {
        moves.push_back(pixels);
        const double taken = std::max(min, std::min(pixels, max));
        at = taken;
        return pixels - taken + refusal;
    }
};

class ChatScroll : public ::testing::Test {
protected:
    // Declared before the controller that is built from it. Reverse destruction also ends the
    // controller before the position it may still point to.
    ManualClock clock;
    FakePosition position;
    ChatScrollController controller{clock};
};

TEST_F(ChatScroll, NothingWithoutAListOrLayoutOrDistance) {
    controller.followTail(false);
    controller.followTail(true);
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    controller.attach(&position);
    position.laidOut = false;
    controller.followTail(false);
    controller.followTail(true);
    EXPECT_TRUE(position.moves.empty());
    position.laidOut = true;
    // A gap of 0.4 px counts as already at the tail, for the smooth and the immediate call alike.
    position.at = 999.6;
    controller.followTail(false);
    controller.followTail(true);
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    EXPECT_TRUE(position.moves.empty());
    EXPECT_EQ(clock.frameListeners(), 0);
}

TEST_F(ChatScroll, ImmediateJumps) {
    controller.attach(&position);
    controller.followTail(false);
    controller.followTail(true);
    // One move, not two: the smooth call waits for a frame, and the immediate one ends that chase
    // before the clock has moved.
    EXPECT_EQ(position.moves, std::vector<double>{1000.0});
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    EXPECT_EQ(clock.frameListeners(), 0);
}

TEST_F(ChatScroll, ChasesGrowingContentUntilSettled) {
    controller.attach(&position);
    controller.followTail(false);
    ASSERT_EQ(controller.activity(), ScrollActivityKind::tail);
    clock.advance(100);
    const double velocity = controller.velocity();
    EXPECT_GT(velocity, 0.0);
    controller.followTail(false);  // keeps the running chase
    EXPECT_EQ(controller.velocity(), velocity);
    int frames = 0;
    double lastAt = position.at;
    while (controller.activity() == ScrollActivityKind::tail && frames < 600) {
        // Sixty steps of 12 px take the tail from 1000 to 1720, so the chase must aim at the
        // current extent, not the one it began with.
        if (frames < 60) position.max += 12.0;  // the answer keeps growing for a second
        clock.advanceMicros(16'667);
        EXPECT_GE(position.at, lastAt);
        lastAt = position.at;
        ++frames;
    }
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    EXPECT_GT(frames, 60);
    EXPECT_EQ(position.at, position.max);
    EXPECT_EQ(clock.frameListeners(), 0);
    // The last step before settling was within the thresholds.
    ASSERT_GE(position.moves.size(), 2u);
    EXPECT_LT(position.max - position.moves[position.moves.size() - 2], ChatScrollController::kSettleGap);
}

TEST(ChatScrollPause, FirstFrameAfterAPauseStepsAtMostAThirtieth) {
    // A clock whose first frame comes a whole second after the chase began.
    ManualClock stalled(1'700'000'000'000'000, 1'000'000);
    FakePosition position;
    ChatScrollController controller{stalled};
    controller.attach(&position);
    controller.followTail(false);
    stalled.advanceMicros(1'000'000);
    ASSERT_EQ(position.moves.size(), 1u);
    // A critically damped spring starting at rest 1000 px short. With dt capped at 1/30 s, (−1000
    // − 933.3) × e^−0.933 is about −760.3, so the first step lands near 239.7; an uncapped second
    // would land almost on the tail.
    const double x = -1000.0;
    const double c = 28.0 * x;
    const double dt = 1.0 / 30.0;
    EXPECT_NEAR(position.moves.front(), 1000.0 + (x + c * dt) * std::exp(-28.0 * dt), 1e-6);
}

TEST_F(ChatScroll, OtherActivitiesEndFollowing) {
    controller.attach(&position);
    controller.followTail(false);
    clock.advance(50);
    controller.beginActivity(ScrollActivityKind::user);
    EXPECT_EQ(controller.activity(), ScrollActivityKind::user);
    EXPECT_EQ(clock.frameListeners(), 0);
    const auto moves = position.moves.size();
    clock.advance(200);
    EXPECT_EQ(position.moves.size(), moves);
    controller.stopFollowing();  // a drag is left alone
    EXPECT_EQ(controller.activity(), ScrollActivityKind::user);
    controller.followTail(false);
    EXPECT_EQ(controller.activity(), ScrollActivityKind::tail);
    controller.stopFollowing();
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    EXPECT_EQ(clock.frameListeners(), 0);
}

TEST_F(ChatScroll, OverscrollEndsFollowing) {
    controller.attach(&position);
    controller.followTail(false);
    clock.advance(20);
    ASSERT_EQ(controller.activity(), ScrollActivityKind::tail);
    // From here even a move within the extents returns 3, which the controller must take as the
    // list refusing to go on.
    position.refusal = 3.0;
    clock.advance(20);
    EXPECT_EQ(controller.activity(), ScrollActivityKind::idle);
    EXPECT_EQ(clock.frameListeners(), 0);
}

}  // namespace
}  // namespace kelto
