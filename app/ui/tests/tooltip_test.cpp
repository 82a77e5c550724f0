/*
 * Checks when a tooltip appears, where its bubble lands and what it leaves alone. A hover tooltip
 * waits on the hand-driven clock and then shows as a route in the window's overlay, while a manual
 * one comes only through showNow(). The fixture builds window, overlay and target; a test attaches
 * a tip, sends events, advances time and reads the state. Hiding takes time too, so frames are
 * advanced before the route is expected to be gone.
 */
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_tooltip.h"

#include "engine/testing/test_support.h"

#include "app/ui/tests/widget_test_support.h"

#include <QApplication>

#include <gtest/gtest.h>

namespace kelto {
namespace {

class TooltipTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_window.resize(600, 400);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_target = new QWidget(&m_window);
        m_target->setGeometry(280, 380, 40, 20);  // near the bottom: the tip goes above
        m_window.show();
        // Qt gives keyboard focus only within the active window, and the first test compares the
        // focus widget.
        QApplication::setActiveWindow(&m_window);
    }

    // Declared before the window, so the clock is in place before any widget exists and is
    // destroyed after them. Overlay and target are children of the window, which deletes them.
    test::ScopedManualClock m_clock;
    QWidget m_window;
    KeltoRouteOverlay* m_overlay = nullptr;
    QWidget* m_target = nullptr;
};

TEST_F(TooltipTest, ShowsAfterTheWaitWithoutTakingInputAndHidesOnLeave) {
    KeltoTooltip* tip = KeltoTooltip::attach(m_target, QStringLiteral("更多操作"));
    EXPECT_EQ(KeltoTooltip::attach(m_target, QStringLiteral("更多操作")), tip);  // one per widget
    EXPECT_EQ(KeltoTooltip::messageOf(m_target), QStringLiteral("更多操作"));
    QWidget* focused = new QWidget(&m_window);
    focused->setFocusPolicy(Qt::StrongFocus);
    focused->show();
    focused->setFocus();

    test::hover(m_target);
    // The wait is 450 ms: nothing may show at 449, and one more millisecond brings the tip.
    m_clock->advance(449);
    EXPECT_FALSE(tip->isShowing());
    m_clock->advance(1);
    ASSERT_TRUE(tip->isShowing());
    EXPECT_EQ(m_overlay->routeCount(), 1);
    EXPECT_EQ(m_overlay->top(), nullptr);  // the barrier and Escape pass it by
    EXPECT_TRUE(m_overlay->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(QApplication::focusWidget(), focused);
    // value(0) gives null on an empty list, so a missing page fails the assertion below instead of
    // reading past the end.
    QWidget* page = m_overlay->findChildren<KeltoOverlayPage*>().value(0);
    ASSERT_TRUE(page);
    const QWidget* bubble = page->findChildren<QWidget*>().value(0);
    ASSERT_TRUE(bubble);
    EXPECT_LT(bubble->geometry().bottom(), 380);  // above the target
    EXPECT_GE(bubble->geometry().left(), 10);

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_target, &leave);
    test::advanceFrames(*m_clock, 100);
    EXPECT_FALSE(tip->isShowing());
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

TEST_F(TooltipTest, APressOrAnEmptyMessageShowsNothing) {
    KeltoTooltip* tip = KeltoTooltip::attach(m_target, QString());
    test::hover(m_target);
    m_clock->advance(500);
    EXPECT_FALSE(tip->isShowing());
    tip->setMessage(QStringLiteral("x"));
    test::hover(m_target);
    m_clock->advance(200);
    test::tap(m_target);
    // By now 600 ms have passed since the hover, more than the wait of 450, so the tip would be
    // showing had the press not ended the wait.
    m_clock->advance(400);
    EXPECT_FALSE(tip->isShowing());
    EXPECT_EQ(KeltoTooltip::messageOf(nullptr), QString());
}

TEST_F(TooltipTest, AManualTooltipShowsOnlyWhenAskedInItsOwnBubbleOnItsPreferredSide) {
    m_target->setGeometry(280, 200, 40, 20);
    int askedWidth = 0;
    KeltoTooltip::Manual manual;
    manual.preferBelow = false;
    manual.verticalOffset = 8;
    manual.margin = 12;
    // The callback builds the bubble without a parent and leaves its placing to the tooltip. It
    // writes to a local by reference, so it must not be called after this test returns.
    manual.bubble = [&](const QString& message, int maxWidth) {
        askedWidth = maxWidth;
        auto* bubble = new QWidget;
        bubble->setObjectName(message);
        bubble->resize(100, 30);
        return bubble;
    };
    KeltoTooltip* tip = KeltoTooltip::attachManual(m_target, QStringLiteral("说明"), manual);
    test::hover(m_target);
    m_clock->advance(1000);
    EXPECT_FALSE(tip->isShowing());  // hover never shows it

    tip->showNow();
    ASSERT_TRUE(tip->isShowing());
    ASSERT_TRUE(tip->bubble());
    EXPECT_EQ(tip->bubble()->objectName(), QStringLiteral("说明"));
    // The window's width less the margin of 12 on both sides: 576.
    EXPECT_EQ(askedWidth, 600 - 24);
    // The target's centre is at 200 + 10 = 210. Qt's bottom() is the last row inside the
    // rectangle, so 1 is added to get the edge, which is expected at 202.
    EXPECT_EQ(tip->bubble()->geometry().bottom() + 1, 210 - 8);  // above the centre by the offset
    EXPECT_TRUE(tip->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(m_target, &leave);
    EXPECT_TRUE(tip->isShowing());  // leaving does not hide it either

    // With the centre at 30, a bubble 30 px high and 8 px above it would start at -8, outside the
    // window, so the preferred side gives way and the top is expected at 38.
    m_target->setGeometry(280, 20, 40, 20);  // no room above: below
    tip->showNow();
    EXPECT_EQ(tip->bubble()->geometry().top(), 30 + 8);
    tip->hide();
    test::advanceFrames(*m_clock, 100);
    EXPECT_FALSE(tip->isShowing());
    EXPECT_EQ(m_overlay->routeCount(), 0);
}

}  // namespace
}  // namespace kelto
