/*
 * Pins down the pure calculations behind the launch page: which phase is shown, how the stage and
 * column are laid out, the labels, and the timing of the intro and leave animations. The functions
 * take plain values and return plain values, so no window is needed. Many expected numbers are
 * written as the sum they come from, which shows the rule as well as the result.
 */
#include "app/accounts/launch_page_rules.h"
#include "app/ui/mist_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kelto::launchpage {
namespace {

TEST(LaunchPageRules, PhaseFirstMatchWins) {
    struct Case {
        PhaseInputs in;
        Phase phase;
    };
    // The rows fill PhaseInputs by position, so reordering its fields would silently change their
    // meaning. Several rows set more than one flag that could decide, which tests the order of the
    // rules: in the first row the leading false gives checking although all the others are true.
    const Case cases[] = {
        {{false, true, true, true, true, true}, Phase::checking},
        {{true, true, true, false, false, true}, Phase::waiting},
        {{true, false, true, true, true, false}, Phase::signIn},  // a password attempt keeps the form
        {{true, false, false, true, true, true}, Phase::opening},
        {{true, false, false, true, false, true}, Phase::signIn},  // opening needs busy
        {{true, false, false, false, true, true}, Phase::busy},
        {{true, false, false, false, false, true}, Phase::signIn},
        {{true, false, false, false, false, false}, Phase::busy},
    };
    for (const Case& c : cases) EXPECT_EQ(phaseOf(c.in), c.phase) << int(c.phase);
    EXPECT_FALSE(pulseWanted(Phase::signIn, false, false));
    // In the sign-in phase the second argument turns the pulse on; in the waiting phase it runs
    // without it, and the third argument stops it.
    EXPECT_TRUE(pulseWanted(Phase::signIn, true, false));
    EXPECT_TRUE(pulseWanted(Phase::waiting, false, false));
    EXPECT_FALSE(pulseWanted(Phase::waiting, false, true));
}

TEST(LaunchPageRules, WidthsAndTheStage) {
    EXPECT_TRUE(isNarrow(879));
    EXPECT_FALSE(isNarrow(880));
    // The stage takes 56 % of the width, rounded to whole pixels: 0.56 * 1440 is 806.4, which
    // gives 806.
    EXPECT_EQ(stageWidth(880), 493);  // 492.8
    EXPECT_EQ(stageWidth(1440), 806);

    const StageLayout wide = stageLayout(QSizeF(1000, 800));
    EXPECT_DOUBLE_EQ(wide.sloganSize, 72);  // 82, clamped
    // 164.16 + 91.6 is 255.76, so the top in the next line is 800 - 64 - 255.76 - 28 = 452.24.
    EXPECT_DOUBLE_EQ(wide.sloganHeight, 2 * 1.14 * 72 + 91.6);
    EXPECT_DOUBLE_EQ(wide.sloganTop, 800 - 64 - wide.sloganHeight - 28);
    EXPECT_DOUBLE_EQ(wide.markSize, 152);
    EXPECT_DOUBLE_EQ(wide.markCentre.x(), 600);
    EXPECT_NEAR(wide.markCentre.y(), 238.64, 1e-9);  // T − 16 − 1.3 M, below 0.37 H
    // The rectangle is built from two corner points, so 988 and 752 are its right and bottom edges
    // and not its size.
    EXPECT_EQ(wide.quietRect, QRectF(QPointF(64, wide.sloganTop), QPointF(988, 752)));
    const StageLayout small = stageLayout(QSizeF(400, 1200));
    EXPECT_DOUBLE_EQ(small.sloganSize, 40);
    // On a tall stage the 0.37 H limit decides (444). On the wide one it would be 296, and the
    // smaller 238.64 is used.
    EXPECT_DOUBLE_EQ(small.markCentre.y(), 0.37 * 1200);

    EXPECT_DOUBLE_EQ(columnLayout(600).contentWidth, 320);
    // What the content leaves free is split evenly: (600 - 320) / 2 is 140.
    EXPECT_DOUBLE_EQ(columnLayout(600).sideMargin, 140);
    EXPECT_DOUBLE_EQ(columnLayout(300).contentWidth, 236);
}

TEST(LaunchPageRules, VersionAndSteps) {
    EXPECT_EQ(versionLabel(QStringLiteral("local")), QStringLiteral("v1.0.0_preview"));
    EXPECT_EQ(versionLabel(QStringLiteral("  ")), QStringLiteral("v1.0.0_preview"));
    // The build text is trimmed before use, and text that is blank after trimming counts as no
    // build number, just like "local".
    EXPECT_EQ(versionLabel(QStringLiteral(" 4711 ")), QStringLiteral("v1.0.0_preview · BUILD 4711"));
    const auto waiting = steps(false);
    EXPECT_EQ(waiting[1].label, QStringLiteral("在授权页点击「授权访问」"));
    EXPECT_EQ(waiting[1].state, StepState::current);
    EXPECT_EQ(waiting[2].state, StepState::pending);
    const auto opening = steps(true);
    EXPECT_EQ(opening[1].state, StepState::done);
    EXPECT_EQ(opening[2].label, QStringLiteral("正在打开你的工作区…"));
}

TEST(LaunchPageRules, IntroAndLeaveLooks) {
    // The column's part of the intro runs from 0.38 to 0.88, so 0.63 is its midpoint, where easing
    // out has already passed one half.
    EXPECT_EQ(introValue(kIntroColumn, 0.38), 0.0);
    EXPECT_EQ(introValue(kIntroColumn, 0.88), 1.0);
    EXPECT_GT(introValue(kIntroColumn, 0.63), 0.5);  // eased out
    // A quarter of the way in, three quarters of the 8 pixel offset are left.
    EXPECT_DOUBLE_EQ(arrive(0.25, 8).dy, 6);
    EXPECT_DOUBLE_EQ(leaveLook(0, 0, 0.35, 10).opacity, 1);
    const Look half = leaveLook(0.175, 0, 0.35, 10);
    // The expected look is built from the eased progress itself, so the test fixes how opacity and
    // offset follow it without fixing the curve.
    const double q = launchLeaveProgress(0.175, 0, 0.35);
    EXPECT_DOUBLE_EQ(half.opacity, 1 - q);
    EXPECT_DOUBLE_EQ(half.dy, -10 * q);
}

TEST(LaunchPageRules, TheMarkLandsOnTheAnchorAt85Percent) {
    const QRectF box(88, 43, 18, 18);
    const QRectF anchor(20, 60, 28, 28);
    // There is no glide if either rectangle is missing or the last argument is true.
    EXPECT_FALSE(measureGlide(std::nullopt, box, false));
    EXPECT_FALSE(measureGlide(anchor, std::nullopt, false));
    EXPECT_FALSE(measureGlide(anchor, box, true));
    const auto glide = measureGlide(anchor, box, false);
    ASSERT_TRUE(glide);
    // The box is 0.52 of the full mark size, so s is about 34.6 and the scale to a 28 pixel anchor
    // is about 0.809.
    const double s = 18 / 0.52;
    EXPECT_DOUBLE_EQ(glide->scale, 28 / s);
    const QPointF c = markVisualCentre(box);
    EXPECT_NEAR(c.y(), 52 + 0.016 * s, 1e-9);
    // Where the visual centre is drawn: scaled about itself, then moved.
    auto centreAt = [&](double leave) {
        const MarkLook look = markLook(leave, glide);
        return c + look.offset;
    };
    EXPECT_EQ(centreAt(0.05), c);
    EXPECT_NEAR(centreAt(0.85).x(), anchor.center().x(), 1e-9);
    EXPECT_NEAR(centreAt(0.85).y(), anchor.center().y(), 1e-9);
    EXPECT_NEAR(markLook(0.85, glide).scale, glide->scale, 1e-9);
    // The mark stays opaque until it has landed and fades only after that, so the anchor takes
    // over without a gap.
    EXPECT_EQ(markLook(0.87, glide).opacity, 1.0);
    EXPECT_LT(markLook(0.95, glide).opacity, 1.0);
    EXPECT_EQ(markLook(1.0, glide).opacity, 0.0);
    // Without a glide it only fades, over the first 30 %.
    EXPECT_EQ(markLook(0.3, std::nullopt).opacity, 0.0);
    EXPECT_EQ(markLook(0.3, std::nullopt).offset, QPointF());
}

TEST(LaunchPageRules, OverlayExitTiming) {
    // With the start at 1.0 no span is left to progress through, and the result is 0 even at the
    // very end.
    EXPECT_EQ(leaveProgressValue(0.7, 1.0), 0.0);
    EXPECT_EQ(leaveProgressValue(1.0, 1.0), 0.0);
    EXPECT_DOUBLE_EQ(leaveProgressValue(0.5, 0.0), 0.5);
    EXPECT_EQ(leaveProgressValue(0.03, 16.0 / 256), 0.0);  // the lead frame
    EXPECT_DOUBLE_EQ(leaveProgressValue(1.0, 16.0 / 256), 1.0);

    const LeavePlan first = leavePlan(0, false);
    EXPECT_EQ(first.durationMs, 256);
    // The first 16 of the 256 ms are the lead frame, in which progress stays at 0; the other 240
    // carry the movement.
    EXPECT_DOUBLE_EQ(first.from, 16.0 / 256);
    EXPECT_EQ(leavePlan(0, true).durationMs, 116);
    const LeavePlan resumed = leavePlan(0.4, false);
    // A resumed leave has no lead frame and takes the full 240 ms even though it starts at 0.4.
    EXPECT_EQ(resumed.durationMs, 240);
    EXPECT_EQ(resumed.from, 0.0);
    EXPECT_EQ(resumed.startAt, 0.4);

    // The time to rewind grows with the progress made: half of 520 ms is 260.
    EXPECT_EQ(rewindMs(0.5, false), 260);
    EXPECT_EQ(rewindMs(1.0, false), 520);
    EXPECT_EQ(rewindMs(1.0, true), 0);
}

}  // namespace
}  // namespace kelto::launchpage
