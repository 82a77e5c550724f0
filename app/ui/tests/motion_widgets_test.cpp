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
#include <QPainter>

#include <gtest/gtest.h>

namespace kelto {
namespace {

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
    void sendMouse(QWidget* w, QEvent::Type type) {
        QMouseEvent e(type, QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Qt starts its animation timers on the next event-loop turn.
    void advance(qint64 ms) {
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
    EXPECT_GT(effect->opacity(), 0.05);
    EXPECT_LT(effect->opacity(), 0.4);
}

TEST_F(MotionTest, PopoverEntranceFollowsTheSpringOnTheClock) {
    auto* content = new QWidget;
    content->resize(80, 40);
    KeltoPopoverEntrance entrance(content, Qt::AlignCenter);
    entrance.show();
    const KeltoMotionEffect* effect = KeltoMotionEffect::on(content);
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
    QApplication::sendEvent(menu, &escape);
    EXPECT_TRUE(route->isLeaving());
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
    EXPECT_TRUE(overlay.top() == nullptr);
    advance(200);
    EXPECT_EQ(overlay.routeCount(), 0);
    auto* third = new QWidget;
    auto* thirdRoute = new KeltoOverlayRoute(third);
    thirdRoute->barrierDismissible = false;
    overlay.push(thirdRoute);
    sendMouse(&overlay, QEvent::MouseButtonPress);
    EXPECT_EQ(overlay.top(), thirdRoute);
    overlay.remove(thirdRoute);
    EXPECT_EQ(overlay.routeCount(), 0);

    gate.release();  // unmatched release is ignored
    EXPECT_EQ(gate.holds(), 0);
}

// One sheet per theme: icons, palette swatches and a popover at three times.
TEST_F(MotionTest, RendersASheetPerTheme) {
    const QString dir = test::artifactDir(QStringLiteral("ui"));
    for (InterfaceTheme theme : kAllInterfaceThemes) {
        const KeltoThemeData data = KeltoTheme::build(theme);
        const KeltoPalette& p = KeltoColors::active();
        QImage image(720, 420, QImage::Format_ARGB32_Premultiplied);
        image.fill(data.scaffoldBackground);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(data.textColor);
        painter.setFont(data.font);
        painter.drawText(QPointF(16, 24), interfaceThemeName(theme) + QStringLiteral(" · 主题 Theme"));
        int x = 16;
        for (KeltoGlyph glyph : kAllKeltoGlyphs) {
            KeltoIcon::paintGlyph(painter, QRectF(x, 40, 32, 32), iconOf(glyph), 20, p.ink);
            x += 38;
        }
        const QColor swatches[] = {p.paper, p.paperSoft, p.paperRaise, p.ink, p.inkMuted, p.inkDim, p.inkFaint,
                                   p.sky, p.skyDeep, p.permissionBg, p.permissionLine, p.chrome(), p.accentSoft(),
                                   p.userBubble(), p.danger(), p.warning(), p.success()};
        x = 16;
        for (const QColor& colour : swatches) {
            painter.setPen(p.hairline());
            painter.setBrush(colour);
            painter.drawRoundedRect(QRectF(x, 90, 36, 36), 6, 6);
            x += 40;
        }
        const double times[] = {0.05, 0.2334, 1.0};
        for (int i = 0; i < 3; ++i) {
            const motion::PopoverLook look = motion::popoverLook(false, times[i]);
            const QRectF box(16 + i * 235, 150, 210, 120);
            painter.save();
            painter.setOpacity(look.opacity);
            painter.translate(box.topLeft());
            painter.scale(look.scale, look.scale);
            painter.setPen(QPen(colormath::withAlpha(p.inkFaint, 0.15), 1));
            painter.setBrush(p.paperSoft);
            painter.drawRoundedRect(QRectF(0, 0, box.width(), box.height()), 10, 10);
            painter.setPen(p.ink);
            KeltoIcon::paintGlyph(painter, QRectF(10, 12, 24, 24), iconOf(KeltoGlyph::edit), 16, p.ink);
            painter.drawText(QPointF(40, 30), QStringLiteral("重命名 Rename"));
            painter.setBrush(p.rowSelected());
            painter.setPen(Qt::NoPen);
            painter.drawRoundedRect(QRectF(6, 44, box.width() - 12, 28), 6, 6);
            KeltoIcon::paintGlyph(painter, QRectF(10, 46, 24, 24), iconOf(KeltoGlyph::trash), 16, p.danger());
            painter.setPen(p.danger());
            painter.drawText(QPointF(40, 64), QStringLiteral("删除 Delete"));
            painter.restore();
            painter.setPen(p.inkDim);
            painter.drawText(QPointF(box.left(), 300), QStringLiteral("t = %1").arg(times[i]));
        }
        painter.end();
        const QString path = dir + QStringLiteral("/theme-sheet-%1.png").arg(interfaceThemeName(theme));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        EXPECT_EQ(image.pixelColor(2, 2).rgb(), data.scaffoldBackground.rgb());
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
