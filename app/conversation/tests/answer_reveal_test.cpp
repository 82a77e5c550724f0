/*
 * Drives the answer reveal and the running-time label from a manual clock, so pacing is checked
 * without real waiting. The fixture switches animations on before each test and clears the
 * override afterwards; a test that needs reduced motion overrides the setting again itself. Time
 * moves only when a test advances the clock.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/conversation/motion_duration.h"
#include "app/conversation/views/answer_reveal.h"
#include "app/conversation/views/markdown_text.h"
#include "app/conversation/views/running_elapsed_label.h"
#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

void setAnimations(bool on) {
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
}

class RevealTest : public ::testing::Test {
protected:
    void SetUp() override { setAnimations(true); }
    void TearDown() override { desktopsettings::clearOverrides(); }
    void tick(int n = 1) {
        // Each step is one 26 ms advance; posted events are processed once, after the last step.
        for (int i = 0; i < n; ++i) m_clock->advance(26);
        QCoreApplication::processEvents();
    }
    test::ScopedManualClock m_clock;
};

TEST_F(RevealTest, RevealsAtTheChunkPaceAndLatches) {
    AnswerReveal reveal(QString(), false);
    EXPECT_FALSE(reveal.isLive());
    reveal.setLive(true);
    // The emoji takes two UTF-16 units but is one code point, so text that mixes in such
    // characters exercises counting by runes.
    reveal.setText(QStringLiteral("Hello **world**, this answer grows 😀 smoothly."));
    EXPECT_EQ(reveal.revealedRunes(), 0);
    tick();
    EXPECT_GT(reveal.revealedRunes(), 0);
    EXPECT_LT(reveal.revealedRunes(), 20);
    const qsizetype before = reveal.revealedRunes();
    // Appending keeps the position.
    reveal.setText(reveal.text() + QStringLiteral(" More."));
    EXPECT_EQ(reveal.revealedRunes(), before);
    tick(200);
    EXPECT_FALSE(reveal.isRevealing());
    EXPECT_EQ(reveal.markdown()->text(), reveal.text());
    // The stream ended: still live, and a rewrite restarts from nothing.
    reveal.setLive(false);
    EXPECT_TRUE(reveal.isLive());
    reveal.setText(QStringLiteral("Rewritten"));
    EXPECT_EQ(reveal.revealedRunes(), 0);
}

TEST_F(RevealTest, NotLiveOrReducedMotionShowsAll) {
    AnswerReveal still(QStringLiteral("done answer"), false);
    EXPECT_EQ(still.markdown()->text(), QStringLiteral("done answer"));
    EXPECT_FALSE(still.isRevealing());
    EXPECT_EQ(motionDurationFor(140), 140);
    // The setting must change before the next reveal is built: that one is live, yet has to show
    // its whole text without a tick.
    setAnimations(false);
    EXPECT_EQ(motionDurationFor(140), 0);
    AnswerReveal live(QStringLiteral("streamed"), true);
    EXPECT_EQ(live.markdown()->text(), QStringLiteral("streamed"));
}

TEST_F(RevealTest, ElapsedLabelTicksEverySecond) {
    // Starts 58 s in the past. Crossing the first full second adds one rebuild to the initial one,
    // and the next second reaches 60 s, where the text changes from seconds to minutes.
    const qint64 start = m_clock->epochMicros() - 58'000'000;
    RunningElapsedLabel label(start, KeltoTextStyle{12, 400, 1.3}, Qt::black);
    EXPECT_EQ(label.text(), QStringLiteral("58 秒"));
    m_clock->advance(999);
    EXPECT_EQ(label.rebuilds(), 1);
    m_clock->advance(1);
    EXPECT_EQ(label.rebuilds(), 2);
    m_clock->advance(1000);
    EXPECT_EQ(label.text(), QStringLiteral("1 分钟"));
}

}  // namespace
}  // namespace kelto
