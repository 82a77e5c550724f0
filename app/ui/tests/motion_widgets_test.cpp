/*
 * Runs the motion widgets on a clock moved by hand and checks what they show at chosen moments.
 * The fixture turns animations on and installs the driver, tests let time pass through advance(),
 * and after reduceMotion() the widgets go to their end state or merely fade. Checks read a
 * widget's own value or its KeltoMotionEffect, and use geometry, hit tests and grabbed pixels
 * where the place on screen matters. The expected scales and offsets are those of the motion curve
 * tests.
 */
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/motion_curves.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/views/browser_input_gate_hold.h"
#include "app/ui/views/kelto_animation_driver.h"
#include "app/ui/views/kelto_icon.h"
#include "app/ui/views/kelto_motion.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// m_clock is declared before m_driver, so the manual clock is in place when the driver is built
// and still there when it is destroyed. SetUp's override keeps the tests independent of the
// desktop's own animation setting.
class MotionTest : public ::testing::Test {
protected:
    void SetUp() override {
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                     QStringLiteral("true"));
        m_driver.install();
    }
    void TearDown() override {
        m_driver.uninstall();
        desktopsettings::clearOverrides();
    }
    void reduceMotion() {
        desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                     QStringLiteral("false"));
    }
    // The event goes straight to w, past Qt's hit testing. Its buttons are the state after the
    // event, so a release reports none held while a press or double click reports the left one.
    void sendMouse(QWidget* w, QEvent::Type type) {
        QMouseEvent e(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Qt starts its animation timers on the next event-loop turn.
    void advance(qint64 ms) {
        // An animation begun since the last step gets going here; with the clock moved first it
        // would miss that step.
        QCoreApplication::processEvents();
        m_clock->advance(ms);
    }
    test::ScopedManualClock m_clock;
    KeltoAnimationDriver m_driver;
};

TEST_F(MotionTest, PressScaleShrinksThenSpringsBackAfterTheShrink) {
    auto* child = new QWidget;
    child->resize(28, 28);
    KeltoPressScale press(child);
    press.resize(28, 28);
    sendMouse(child, QEvent::MouseButtonPress);
    advance(40);
    sendMouse(child, QEvent::MouseButtonRelease);  // before the 80 ms shrink is over
    // A release during the shrink waits until the shrink is over, so a quick tap still shows the
    // full dip to 0.94.
    EXPECT_TRUE(press.pressPending());
    advance(45);
    EXPECT_FALSE(press.pressPending());
    EXPECT_LT(press.scale(), 0.95);
    advance(1000);
    EXPECT_EQ(press.scale(), 1.0);  // snapped

    // Two quick presses: only the second release springs back.
    sendMouse(child, QEvent::MouseButtonPress);
    sendMouse(child, QEvent::MouseButtonRelease);
    advance(20);
    // This press has to cancel the waiting release, or the control would spring back at about 80
    // ms while still held.
    sendMouse(child, QEvent::MouseButtonPress);
    advance(200);
    EXPECT_NEAR(press.scale(), 0.94, 1e-9);  // held: the first release was dropped
    sendMouse(child, QEvent::MouseButtonRelease);
    advance(1000);
    EXPECT_EQ(press.scale(), 1.0);
}

TEST_F(MotionTest, ReducedMotionJumpsToTheEnd) {
    reduceMotion();
    auto* child = new QWidget;
    KeltoPressScale press(child);
    press.resize(28, 28);
    sendMouse(child, QEvent::MouseButtonPress);
    advance(100);
    // Reduced motion takes away the dip itself, not just its animation.
    EXPECT_EQ(press.scale(), 1.0);

    auto* content = new QWidget;
    content->resize(80, 40);
    KeltoPopoverEntrance entrance(content, Qt::AlignTop | Qt::AlignLeft);
    entrance.show();
    EXPECT_EQ(entrance.value(), 1.0);
    EXPECT_TRUE(KeltoMotionEffect::on(content)->isIdentity());

    // A popover route only cross-fades.
    QWidget host;
    host.resize(400, 300);
    KeltoRouteOverlay overlay(&host);
    auto* menu = new QWidget;
    menu->resize(100, 60);
    overlay.push(KeltoMotion::popoverRoute(menu, {0, 0}, QStringLiteral("Context menu")));
    advance(50);
    const KeltoMotionEffect* effect = KeltoMotionEffect::on(menu);
    EXPECT_EQ(effect->scale(), 1.0);
    // With a linear fade, 50 of 300 ms is about 0.17; the limits leave room for where the first
    // frame falls.
    EXPECT_GT(effect->opacity(), 0.05);
    EXPECT_LT(effect->opacity(), 0.4);
}

TEST_F(MotionTest, PopoverEntranceFollowsTheSpringOnTheClock) {
    auto* content = new QWidget;
    content->resize(80, 40);
    KeltoPopoverEntrance entrance(content, Qt::AlignCenter);
    entrance.show();
    const KeltoMotionEffect* effect = KeltoMotionEffect::on(content);
    // The starting look is applied by show() already, so the content does not flash at full size
    // before the first frame.
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_NEAR(effect->scale(), 0.92, 1e-9);
    advance(400);
    EXPECT_EQ(entrance.value(), 1.0);
    EXPECT_TRUE(effect->isIdentity());
}

TEST_F(MotionTest, RouteOverlayPushPopBarrierFocusAndGate) {
    QWidget host;
    host.resize(400, 300);
    auto* field = new QLineEdit(&host);
    host.show();
    // focusWidget() needs an active window, which a test run without a window manager may not get
    // by itself.
    QApplication::setActiveWindow(&host);
    field->setFocus();
    BrowserInputGateHold gate;
    KeltoRouteOverlay overlay(&host);
    overlay.setInputGateHold(&gate);

    auto* menu = new QLineEdit;
    menu->setGeometry(10, 10, 120, 30);
    KeltoOverlayRoute* route = KeltoMotion::popoverRoute(menu, {0, 0}, QStringLiteral("Context menu"));
    bool finished = false;
    QObject::connect(route, &KeltoOverlayRoute::finished, [&] { finished = true; });
    overlay.push(route);
    EXPECT_TRUE(gate.isHeld());
    EXPECT_EQ(overlay.geometry(), host.rect());
    EXPECT_EQ(QApplication::focusWidget(), menu);
    advance(350);
    EXPECT_NEAR(route->value(), 1.0, 1e-9);

    // Escape pops with the reverse transition (120 ms), then focus returns.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // The key goes to the focused menu and not to the overlay, which has to notice keys meant for
    // its content.
    QApplication::sendEvent(menu, &escape);
    EXPECT_TRUE(route->isLeaving());
    // Half of the way out: the route is still there, at a scale of about 0.987. The next 100 ms go
    // past the end.
    advance(60);
    EXPECT_FALSE(finished);
    EXPECT_LT(KeltoMotionEffect::on(menu)->scale(), 1.0);
    advance(100);
    EXPECT_TRUE(finished);
    EXPECT_EQ(overlay.routeCount(), 0);
    EXPECT_FALSE(gate.isHeld());
    EXPECT_EQ(QApplication::focusWidget(), field);

    // A press on the barrier pops; remove() ends at once.
    auto* second = new QWidget;
    second->setGeometry(10, 10, 50, 50);
    overlay.push(KeltoMotion::popoverRoute(second, {0, 0}, QString()));
    advance(350);
    sendMouse(&overlay, QEvent::MouseButtonPress);
    // A leaving route no longer counts as the top one, even before its way out is over.
    EXPECT_TRUE(overlay.top() == nullptr);
    advance(200);
    EXPECT_EQ(overlay.routeCount(), 0);
    auto* third = new QWidget;
    auto* thirdRoute = new KeltoOverlayRoute(third);
    thirdRoute->barrierDismissible = false;
    overlay.push(thirdRoute);
    sendMouse(&overlay, QEvent::MouseButtonPress);
    EXPECT_EQ(overlay.top(), thirdRoute);
    // No advance() follows, as remove() skips the way out. It also works on a route the barrier
    // cannot dismiss.
    overlay.remove(thirdRoute);
    EXPECT_EQ(overlay.routeCount(), 0);

    // A count that fell below zero would swallow the next real hold.
    gate.release();  // unmatched release is ignored
    EXPECT_EQ(gate.holds(), 0);
}

// Presses a descendant takes for itself, and the second press of a double
// click, dip the control too; a press Qt hands on to the parents counts once.
TEST_F(MotionTest, PressScaleSeesEveryPressInsideItsChild) {
    auto* child = new QWidget;
    child->resize(100, 40);
    auto* inner = new QWidget(child);
    auto* button = new QPushButton(QStringLiteral("Go"), inner);  // takes its presses
    button->setGeometry(0, 0, 60, 30);
    KeltoPressScale press(child);
    press.resize(100, 40);
    press.show();
    // Added later: watched as well.
    auto* late = new QPushButton(QStringLiteral("Late"), child);
    late->setGeometry(60, 0, 40, 30);
    // One button sits two levels down and the other came after the wrapper, so watching just the
    // direct children present at the start would not do. The depth for 100 × 40 is 0.034.
    for (QWidget* target : {static_cast<QWidget*>(button), static_cast<QWidget*>(late)}) {
        QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        advance(100);
        EXPECT_NEAR(press.scale(), 0.966, 1e-9);
        QTest::mouseRelease(target, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        advance(1000);
        EXPECT_EQ(press.scale(), 1.0);
    }
    // The second press of a double click.
    QTest::mouseDClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    advance(1000);
    // Qt sends this event in place of the second press, so a control that looked for plain presses
    // alone would not dip.
    sendMouse(button, QEvent::MouseButtonDblClick);
    advance(100);
    EXPECT_NEAR(press.scale(), 0.966, 1e-9);
    sendMouse(button, QEvent::MouseButtonRelease);
    advance(1000);
    EXPECT_EQ(press.scale(), 1.0);
}

// A filled widget to find in pictures.
class Swatch : public QWidget {
public:
    explicit Swatch(QColor colour, QSize size) : m_colour(colour), m_size(size) {}
    QSize sizeHint() const override { return m_size; }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_colour); }

private:
    QColor m_colour;
    QSize m_size;
};

TEST_F(MotionTest, RollSlotTakesNoWidthWhileLeavingAndDoesNotClipItsChild) {
    QWidget host;
    host.resize(300, 50);
    host.setAutoFillBackground(true);
    QPalette palette = host.palette();
    palette.setColor(QPalette::Window, Qt::white);
    host.setPalette(palette);
    auto* layout = new QHBoxLayout(&host);
    // The left margin gives the child room to hang out of a slot without width. With no spacing,
    // the neighbour's x is 100 plus the slot's width.
    layout->setContentsMargins(100, 10, 0, 10);
    layout->setSpacing(0);
    auto* child = new Swatch(Qt::red, {40, 30});
    auto* slot = new KeltoRollSlot(child, false, -1);
    auto* after = new Swatch(Qt::blue, {30, 10});
    after->setFixedSize(30, 10);
    layout->addWidget(slot);
    layout->addWidget(after);
    layout->addStretch(1);
    host.show();
    layout->activate();
    EXPECT_EQ(slot->sizeHint(), QSize(40, 30));
    EXPECT_EQ(after->x(), 140);

    struct Case {
        double alignment;
        int childX;  // in the host
    };
    // With the slot at 100 and no width, the child starts at 100 - 40 × (alignment + 1) / 2, which
    // gives 100, 60 and 80.
    for (const Case& c : {Case{-1, 100}, Case{1, 60}, Case{0, 80}}) {
        slot->setLeaving(true);
        slot->setAlignmentX(c.alignment);
        layout->activate();
        QCoreApplication::processEvents();
        EXPECT_EQ(slot->sizeHint(), QSize(0, 30));
        EXPECT_EQ(slot->minimumSizeHint().width(), 0);
        EXPECT_EQ(slot->width(), 0);
        EXPECT_EQ(after->x(), 100) << c.alignment;  // the neighbour takes the width
        // geometry() is relative to the parent, so host coordinates here mean that the child sits
        // in the host; inside the slot it would be clipped to nothing.
        EXPECT_EQ(child->geometry(), QRect(c.childX, 10, 40, 30)) << c.alignment;
        EXPECT_TRUE(child->isVisible());
        // Drawn in full, although its slot has no width at all.
        const QImage image = host.grab().toImage();
        // Row 12 lies above the blue neighbour, which is 10 high and centred in the 30 px row, so
        // the neighbour cannot cover the two ends of the child tested here.
        EXPECT_EQ(image.pixelColor(c.childX + 2, 12), QColor(Qt::red)) << c.alignment;
        EXPECT_EQ(image.pixelColor(c.childX + 37, 12), QColor(Qt::red)) << c.alignment;
    }
    slot->setLeaving(false);
    layout->activate();
    EXPECT_EQ(slot->width(), 40);
    EXPECT_EQ(after->x(), 140);
    // The child is a sibling of the slot, so Qt does not hide it along with the slot; the slot has
    // to pass hiding and showing on.
    slot->hide();
    EXPECT_FALSE(child->isVisible());
    slot->show();
    EXPECT_TRUE(child->isVisible());
}

TEST_F(MotionTest, PaintOffsetDrawsAndHitsItsChildWhereItIsMovedWithoutClipping) {
    QWidget host;
    host.resize(200, 100);
    auto* child = new QPushButton(QStringLiteral("Hit"));
    auto* holder = new KeltoPaintOffset(child, &host);
    holder->setGeometry(50, 20, 60, 30);
    host.show();
    EXPECT_EQ(child->geometry(), QRect(50, 20, 60, 30));
    int clicks = 0;
    QObject::connect(child, &QPushButton::clicked, [&] { ++clicks; });
    holder->setOffset({12.25, 0});
    // Whole pixels by place, the quarter pixel by its effect.
    EXPECT_EQ(child->geometry(), QRect(62, 20, 60, 30));
    EXPECT_NEAR(KeltoMotionEffect::on(child)->offset().x(), 0.25, 1e-9);
    EXPECT_EQ(holder->geometry(), QRect(50, 20, 60, 30));  // the layout slot stays
    // Hit where drawn: past the slot's right edge, not in its vacated left.
    EXPECT_EQ(host.childAt(115, 30), child);
    EXPECT_NE(host.childAt(55, 30), child);
    // Clicking through the window lets Qt pick the receiver; a click sent to the child itself
    // would arrive wherever the child was.
    QTest::mouseClick(host.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(115, 30));
    EXPECT_EQ(clicks, 1);
    holder->setOffset({-10, 0});
    EXPECT_EQ(child->geometry(), QRect(40, 20, 60, 30));
    EXPECT_TRUE(KeltoMotionEffect::on(child)->isIdentity());
}

TEST_F(MotionTest, SidebarSwitcherSlidesTheNewChildInAndTheOldOneOut) {
    KeltoSidebarSwitcher switcher;
    switcher.resize(200, 300);
    auto* first = new QWidget;
    switcher.setChild(QStringLiteral("chats"), first);
    switcher.show();
    EXPECT_EQ(switcher.offsetOf(first), 0);  // the first child shows at once
    auto* second = new QWidget;
    switcher.setChild(QStringLiteral("skills"), second);
    EXPECT_EQ(switcher.childCount(), 2);
    EXPECT_NEAR(switcher.offsetOf(second), -10, 1e-9);
    EXPECT_NEAR(switcher.offsetOf(first), 0, 1e-9);
    advance(160);  // half way: t = 0.5 both ways
    const double p = motion::enterProgress(0.5);
    // p is 0.87509, so the new child is at about -1.25 and the old one at about -8.75. Both move
    // fast at first; the way in played backwards would leave the old one at -1.25.
    EXPECT_NEAR(switcher.offsetOf(second), -10 * (1 - p), 0.5);
    EXPECT_NEAR(switcher.offsetOf(first), -10 * p, 0.5);
    // Each child is clipped to the switcher.
    EXPECT_EQ(second->parentWidget()->parentWidget(), &switcher);
    advance(200);
    EXPECT_EQ(switcher.childCount(), 1);
    EXPECT_EQ(switcher.currentChild(), second);
    EXPECT_EQ(switcher.offsetOf(second), 0);

    // The same key replaces the child in place; reduced motion swaps at once.
    auto* again = new QWidget;
    switcher.setChild(QStringLiteral("skills"), again);
    // A key that is already shown starts no slide, so there is no second child even for a moment.
    EXPECT_EQ(switcher.childCount(), 1);
    reduceMotion();
    auto* third = new QWidget;
    switcher.setChild(QStringLiteral("settings"), third);
    EXPECT_EQ(switcher.childCount(), 1);
    EXPECT_EQ(switcher.currentChild(), third);
    EXPECT_EQ(switcher.offsetOf(third), 0);
}

}  // namespace
}  // namespace kelto
