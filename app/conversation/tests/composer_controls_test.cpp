// The composer's controls on their own: the delayed model and level picks,
// the effort tray and its rail, the faces of the menus, the centred labels,
// the height reporter and the box's height for a draft.

#include <QApplication>
#include <QFontMetricsF>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "app/conversation/composer_rules.h"
#include "app/conversation/effort_rail_rules.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/untold_picks.h"
#include "app/conversation/views/composer_height.h"
#include "app/conversation/views/effort_rail.h"
#include "app/conversation/views/effort_tray.h"
#include "app/conversation/views/composer_run_config_menu.h"
#include "app/conversation/views/height_reporter.h"
#include "app/conversation/views/model_inline_button.h"
#include "app/conversation/views/model_menu.h"
#include "app/conversation/views/reasoning_level_menu.h"
#include "app/conversation/views/sliding_pill_content.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_ink_well.h"
#include "app/ui/views/kelto_menu_button.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using L = AppReasoningLevel;

// The label is the value in capitals (`a` becomes `A`), so a test can tell which of the two a face
// shows.
MenuChoice model(const char* value) {
    MenuChoice choice;
    choice.value = QString::fromUtf8(value);
    choice.label = QString::fromUtf8(value).toUpper();
    return choice;
}

// Palette, language and animations are process-wide, and some tests change them. They are set anew
// before each test so that no test depends on which one ran before it.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        S::setUiLanguage(QStringLiteral("zh"));
    }
    void TearDown() override { desktopsettings::clearOverrides(); }
    // For effects that move frame by frame. Tests of a single deadline advance m_clock directly,
    // to the millisecond.
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    test::ScopedManualClock m_clock;
};

// --- delayed picks ---

TEST_F(ControlsTest, QuickModelPicksTellTheHostOnceWithTheLast) {
    // Each pick restarts a delay of 300 ms. Picks at 0, 100 and 200 ms are therefore told once, at
    // 500 ms and not at 499, and only the last value reaches the host.
    QStringList told;
    auto onPick = [&](const QString& v) { told << v; };
    ModelMenu menu(QStringLiteral("auto"), {model("auto"), model("a"), model("b"), model("c")}, onPick);
    menu.pick(QStringLiteral("a"));
    m_clock->advance(100);
    menu.pick(QStringLiteral("b"));
    m_clock->advance(100);
    menu.pick(QStringLiteral("c"));
    EXPECT_EQ(menu.shown(), QStringLiteral("c"));  // the face shows the pick at once
    m_clock->advance(299);
    EXPECT_TRUE(told.isEmpty());
    m_clock->advance(1);
    EXPECT_EQ(told, QStringList{QStringLiteral("c")});
    // Picking back the value the host has tells it nothing new.
    menu.update(QStringLiteral("c"), {model("auto"), model("c")}, onPick);
    // The host now has `c` itself, so this pick equals its value and the count stays at one even
    // after the delay has passed.
    menu.pick(QStringLiteral("c"));
    m_clock->advance(400);
    EXPECT_EQ(told.size(), 1);
}

// What counts is whether the host's value differs from the one it gave before. The same value
// leaves the pick waiting, while a different one discards it and the face follows the host.
TEST_F(ControlsTest, AHostChangeDropsAPendingPickAndTheSameHostValueKeepsIt) {
    QStringList told;
    auto onPick = [&](const QString& v) { told << v; };
    const QList<MenuChoice> choices{model("auto"), model("a"), model("b")};
    ModelMenu menu(QStringLiteral("auto"), choices, onPick);
    menu.pick(QStringLiteral("a"));
    menu.update(QStringLiteral("auto"), choices, onPick);  // unchanged: still pending
    EXPECT_TRUE(menu.isPending());
    menu.update(QStringLiteral("b"), choices, onPick);  // the host moved on elsewhere
    EXPECT_FALSE(menu.isPending());
    EXPECT_EQ(menu.shown(), QStringLiteral("b"));
    m_clock->advance(400);
    // Both ways out are tried: the delay has run past its end, and the untold picks are flushed by
    // hand. Nothing is told only if the pick was really dropped.
    deliverUntoldPicks();
    EXPECT_TRUE(told.isEmpty());
}

TEST_F(ControlsTest, AMenuClosedAfterAPickStillDeliversIt) {
    QStringList told;
    auto* menu =
        new ModelMenu(QStringLiteral("auto"), {model("auto"), model("a")}, [&](const QString& v) { told << v; });
    menu->pick(QStringLiteral("a"));
    m_clock->advance(100);
    // The menu goes 100 ms into the delay, with the pick still untold. It must be told by the
    // event loop afterwards, and exactly once: the later 400 ms would reveal a timer that tells it
    // a second time.
    delete menu;
    EXPECT_TRUE(told.isEmpty());  // queued, not during the teardown
    QCoreApplication::processEvents();
    EXPECT_EQ(told, QStringList{QStringLiteral("a")});
    m_clock->advance(400);
    EXPECT_EQ(told.size(), 1);
}

// --- the tray and its rail ---

class TrayTest : public ControlsTest {
protected:
    // The base set-up runs first, so that palette, language and animations are settled before any
    // widget is built.
    void SetUp() override {
        ControlsTest::SetUp();
        m_window.resize(900, 600);
        m_overlay = new KeltoRouteOverlay(&m_window);
        m_window.show();
        QCoreApplication::processEvents();
    }
    // The width is the rail's plus 28, so the default of 224 leaves 196 for the rail. The window
    // owns the tray; m_tray only points to the latest one, and a test that opens a second must
    // delete the first itself.
    EffortTray* openTray(L level, QList<L> levels, int railWidth = 0) {
        m_tray = new EffortTray(
            level, std::move(levels), [this](L l) { m_selected << l; }, &m_window);
        m_tray->setGeometry(100, 100, railWidth ? railWidth + 28 : 224, m_tray->sizeHint().height());
        m_tray->show();
        QCoreApplication::processEvents();
        return m_tray;
    }
    // Sends the event straight to the widget at half its height, which allows fractional x
    // positions. In Qt the buttons of a release no longer include the one let go, so callers pass
    // Qt::NoButton there.
    static void mouse(QWidget* w, QEvent::Type type, double x, Qt::MouseButtons buttons = Qt::LeftButton) {
        const QPointF p(x, w->height() / 2.0);
        QMouseEvent e(type, p, w->mapToGlobal(p), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    }
    // Members of a derived class are destroyed before those of its base, so the window and the
    // widgets in it are gone before the manual clock is.
    QWidget m_window;
    KeltoRouteOverlay* m_overlay = nullptr;
    EffortTray* m_tray = nullptr;
    QList<L> m_selected;
};

TEST_F(TrayTest, ADragReportsEachStopAndTheHostHearsTheLastAfterTheDelay) {
    QList<L> told;
    ReasoningLevelMenu menu(
        L::low, [&](L l) { told << l; }, {L::low, L::medium, L::high, L::xhigh}, 1, &m_window);
    menu.setGeometry(600, 500, 80, 34);
    menu.show();
    menu.showEffortTray();
    advance(400);
    EffortTray* tray = menu.tray();
    ASSERT_TRUE(tray);
    EffortRail* rail = tray->rail();
    const double start = rail->stopCentreX(0);
    mouse(rail, QEvent::MouseButtonPress, start);
    EXPECT_TRUE(rail->isGrabbed());
    QList<L> shown;
    qint64 sinceLastPick = 0;
    // Three stops are crossed in twelve moves, so each move is a quarter of a stop and none of the
    // levels in between can be skipped.
    for (int i = 1; i <= 12; ++i) {
        m_clock->advance(30);  // slow: no fling
        sinceLastPick += 30;
        mouse(rail, QEvent::MouseMove, start + i * (rail->stopCentreX(3) - start) / 12);
        // The first entry is the level the menu opened with, noted when the drag has barely begun.
        // Each later one is a new pick, which restarts the delay, so the count of elapsed time
        // goes back to zero with it.
        if (shown.isEmpty() || shown.last() != menu.shown()) {
            shown << menu.shown();
            sinceLastPick = 0;
        }
    }
    EXPECT_EQ(shown, (QList<L>{L::low, L::medium, L::high, L::xhigh}));
    mouse(rail, QEvent::MouseButtonRelease, rail->stopCentreX(3), Qt::NoButton);
    EXPECT_EQ(rail->stop(), 3);
    EXPECT_TRUE(told.isEmpty());
    // The delay runs from the last change of level, not from the release. If that change came with
    // move 10, moves 11 and 12 have already used 60 ms and 239 are left before the final
    // millisecond.
    m_clock->advance(299 - sinceLastPick);
    EXPECT_TRUE(told.isEmpty());
    m_clock->advance(1);
    EXPECT_EQ(told, QList<L>{L::xhigh});
}

TEST_F(TrayTest, AFlingFromTheFirstStopGoesLessThanHalfAStop) {
    openTray(L::low, {L::low, L::medium, L::high});
    EffortRail* rail = m_tray->rail();
    const double x = rail->stopCentreX(0);
    mouse(rail, QEvent::MouseButtonPress, x);
    // Out to the left and back past the stop within a millisecond: as fast
    // as a pointer goes, rightwards. The projection is capped at 0.48 stops.
    m_clock->advance(1);
    mouse(rail, QEvent::MouseMove, x - 40);
    m_clock->advance(1);
    mouse(rail, QEvent::MouseMove, x + 0.5);
    EXPECT_GT(rail->handle(), 0);
    // The handle must lie below 0.02 of a stop for this case to hold: even the full projection of
    // 0.48 then ends short of 0.5 and rounds back to the first stop. From 0.03, as in the last
    // check, it reaches 0.51 and rounds to the next.
    EXPECT_LT(rail->handle() + 0.48, 0.5);
    mouse(rail, QEvent::MouseButtonRelease, x + 0.5, Qt::NoButton);
    EXPECT_EQ(rail->stop(), 0);
    EXPECT_TRUE(m_selected.isEmpty());
    // Further on, the same cap rounds up to the next stop.
    EXPECT_EQ(effortrail::flingTarget(0.03, 1e6, rail->gap(), 2), 1);
}

TEST_F(TrayTest, APressOnTheHandleGrabsWithoutAJumpAndElsewhereJumps) {
    openTray(L::low, {L::low, L::medium, L::high});
    EffortRail* rail = m_tray->rail();
    const double handle = rail->handleCentreX();
    // Eight pixels beside the centre still counts as the handle. That distance is kept during the
    // drag, so a pointer at 18 puts the handle at 10, not at 18.
    mouse(rail, QEvent::MouseButtonPress, handle + 8);
    EXPECT_TRUE(rail->isGrabbed());
    EXPECT_EQ(rail->handle(), 0);  // where it was, not under the pointer
    mouse(rail, QEvent::MouseMove, handle + 8 + 10);
    EXPECT_NEAR(rail->handleCentreX(), handle + 10, 0.01);  // the grab offset holds
    mouse(rail, QEvent::MouseButtonRelease, handle + 18, Qt::NoButton);
    // The release settles on the first stop again, which was the level already, so nothing is
    // reported.
    advance(200);
    EXPECT_EQ(rail->stop(), 0);
    EXPECT_TRUE(m_selected.isEmpty());

    // Away from the handle the press itself picks the level, before any release and without a
    // grab. Only the handle's picture lags behind, as it slides to the stop.
    mouse(rail, QEvent::MouseButtonPress, rail->stopCentreX(2));
    EXPECT_FALSE(rail->isGrabbed());
    EXPECT_EQ(m_selected, QList<L>{L::high});
    mouse(rail, QEvent::MouseButtonRelease, rail->stopCentreX(2), Qt::NoButton);
    EXPECT_LT(rail->handle(), 2);  // it slides there
    // One frame of 16 ms beyond the slide's length, so that a frame falls at or after its end and
    // the handle stands exactly on the stop.
    advance(effortrail::kHandleMs + 16);
    EXPECT_EQ(rail->handle(), 2);
}

TEST_F(TrayTest, KeysStepHomeAndEnd) {
    openTray(L::medium, {L::low, L::medium, L::high, L::max});
    EffortRail* rail = m_tray->rail();
    struct Step {
        int key;
        int stop;
    };
    for (const Step s : {Step{Qt::Key_Right, 2}, Step{Qt::Key_Up, 3}, Step{Qt::Key_Right, 3}, Step{Qt::Key_Left, 2},
                         Step{Qt::Key_Down, 1}, Step{Qt::Key_Home, 0}, Step{Qt::Key_Left, 0}, Step{Qt::Key_End, 3}}) {
        QTest::keyClick(rail, Qt::Key(s.key));
        EXPECT_EQ(rail->stop(), s.stop) << s.key;
    }
    // Eight keys give six reports. Right on the last stop and Left on the first leave the stop
    // where it is, and a key that changes nothing must not report the level again.
    EXPECT_EQ(m_selected, (QList<L>{L::high, L::max, L::high, L::medium, L::low, L::max}));
    EXPECT_EQ(m_tray->level(), L::max);
}

TEST_F(TrayTest, UltraKeepsTheClockRunningAndLeavingItStopsItLater) {
    openTray(L::ultra, {L::high, L::ultra});  // synchronised after the first frame
    EXPECT_TRUE(m_tray->isClockRunning());
    advance(3000);
    EXPECT_TRUE(m_tray->isClockRunning());
    // The tray's time is in seconds: 3000 ms have been advanced, with a little allowed for the
    // frame on which it started.
    EXPECT_GT(m_tray->time(), 2.9);
    QTest::keyClick(m_tray->rail(), Qt::Key(Qt::Key_Left));
    EXPECT_EQ(m_tray->level(), L::high);
    // Leaving ultra does not stop the clock at once. It still runs after 500 ms and has stopped by
    // 580, which leaves the fade the frames it needs and then ends the repainting.
    advance(500);
    EXPECT_TRUE(m_tray->isClockRunning());  // the heat fades out
    advance(80);
    EXPECT_FALSE(m_tray->isClockRunning());
    // Without ultra the clock does not run at all.
    delete m_tray;
    openTray(L::high, {L::high, L::ultra});
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_tray->isClockRunning());
}

TEST_F(TrayTest, ReducedMotionJumpsTheHandleAndSwapsTheName) {
    // Overrides what SetUp chose, and has to come before the tray is opened so that its first
    // frame is already a still one.
    test::setAnimations(false);
    openTray(L::low, {L::low, L::medium, L::high, L::ultra});
    QCoreApplication::processEvents();
    EffortRail* rail = m_tray->rail();
    mouse(rail, QEvent::MouseButtonPress, rail->stopCentreX(2));
    EXPECT_EQ(rail->handle(), 2);  // no slide
    EXPECT_FALSE(m_tray->levelName()->isAnimating());
    // A single label means the old name was replaced outright, not kept beside the new one for a
    // transition.
    EXPECT_EQ(m_tray->levelName()->labelCount(), 1);
    mouse(rail, QEvent::MouseButtonRelease, rail->stopCentreX(2), Qt::NoButton);
    QTest::keyClick(rail, Qt::Key(Qt::Key_End));
    EXPECT_EQ(rail->handle(), 3);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_tray->isClockRunning());  // ultra paints still
    // Full strength straight away: with the clock stopped there are no frames in which it could
    // grow.
    EXPECT_EQ(m_tray->amplitude(), 1);
}

TEST_F(TrayTest, ATrayOpenedForAnotherRecordPicksNothing) {
    QList<L> told;
    ReasoningLevelMenu menu(
        L::low, [&](L l) { told << l; }, {L::low, L::medium}, QStringLiteral("conv-1"), &m_window);
    menu.setGeometry(600, 500, 80, 34);
    menu.show();
    menu.showEffortTray();
    advance(400);
    // A QPointer turns null when its object is deleted, which lets the end of the test see that
    // the tray is gone without touching freed memory.
    QPointer<EffortTray> tray = menu.tray();
    ASSERT_TRUE(tray);
    // Level and choices are the same as before and only the record differs. That alone must cut
    // the open tray off, or a key pressed in it would change the level of another conversation.
    menu.update(
        L::low, [&](L l) { told << l; }, {L::low, L::medium}, QStringLiteral("conv-2"));
    QTest::keyClick(tray->rail(), Qt::Key(Qt::Key_Right));  // still on screen for this turn
    EXPECT_EQ(menu.shown(), L::low);
    advance(400);
    EXPECT_TRUE(told.isEmpty());
    EXPECT_FALSE(tray);  // closed
    // A level the menu does not offer is no pick.
    menu.pick(L::ultra);
    EXPECT_FALSE(menu.isPending());
}

TEST_F(TrayTest, AModelWithOneLevelShowsItWithoutATray) {
    ReasoningLevelMenu menu(
        L::high, [](L) {}, {L::high}, QStringLiteral("conv-1"), &m_window);
    menu.setGeometry(600, 500, 80, 34);
    menu.show();
    auto* pill = menu.findChild<KeltoInkWell*>(QStringLiteral("composer-reasoning-pill"));
    ASSERT_TRUE(pill);
    EXPECT_EQ(pill->accessibleName(), QStringLiteral("High"));
    // With a single level there is nothing to choose, so the tooltip explains the level itself and
    // the click below opens no tray.
    EXPECT_EQ(KeltoTooltip::messageOf(pill), reasoninglevels::description(L::high));
    QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, pill->rect().center());
    advance(400);
    EXPECT_FALSE(menu.tray());
    // Two levels: the tray opens and the tooltip names the control.
    menu.update(
        L::high, [](L) {}, {L::medium, L::high}, QStringLiteral("conv-1"));
    EXPECT_EQ(KeltoTooltip::messageOf(pill), QString::fromUtf8("思考等级"));
    QTest::mouseClick(pill, Qt::LeftButton, Qt::NoModifier, pill->rect().center());
    advance(400);
    EXPECT_TRUE(menu.tray());
}

TEST_F(TrayTest, ALevelNotOfferedIsShownButNeverPicked) {
    QList<L> reported;
    // The current level is not among those offered. The face must still name it truthfully, while
    // picks are limited to the two in the list.
    ReasoningLevelMenu menu(
        L::xhigh, [&](L l) { reported << l; }, {L::low, L::high}, QStringLiteral("conv-1"), &m_window);
    menu.setGeometry(600, 500, 80, 34);
    menu.show();
    EXPECT_EQ(menu.face()->accessibleName(), reasoninglevels::name(L::xhigh));
    menu.showEffortTray();
    advance(400);
    ASSERT_TRUE(menu.tray());
    menu.pick(L::max);  // not offered
    // Far longer than the delay of a pick, so one that had been accepted would have been reported
    // by now.
    advance(1000);
    EXPECT_TRUE(reported.isEmpty());
    menu.pick(L::low);
    advance(1000);
    EXPECT_EQ(reported, QList<L>{L::low});
}

// --- faces ---

TEST_F(ControlsTest, FacesNameTheirValue) {
    // Direct mode: red, bold and named in the tooltip, on both palettes.
    for (const InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        ComposerRunConfigMenu menu(PermissionMode::ask, [](PermissionMode) {});
        EXPECT_EQ(menu.tooltip(), QString::fromUtf8("权限"));
        EXPECT_EQ(menu.label()->label().style.weight, 400);
        menu.update(PermissionMode::direct, [](PermissionMode) {});
        EXPECT_EQ(menu.tooltip(), S::modeDirect());
        EXPECT_EQ(menu.label()->label().text, S::modeDirect());
        EXPECT_EQ(menu.label()->label().style.weight, 500);
        // The colour is a callable that is asked anew each time. The fatal check comes first
        // because the next line calls it.
        ASSERT_TRUE(menu.label()->label().color);
        EXPECT_EQ(menu.label()->label().color().rgba(), theme == InterfaceTheme::dark ? 0xFFFF9080u : 0xFFC0402Cu);
    }
    KeltoColors::use(InterfaceTheme::light);
    struct Case {
        const char* value;
        const char* label;
        const char* shown;
    };
    // `auto` gets a translated name whatever its label says. Other labels lose the spaces around
    // them, and an empty or blank one gives way to the value, so `gone-model` shows as itself.
    const Case cases[] = {
        {"auto", "Auto", "自动模型"},
        {"kelto-pro", "  Kelto Pro ", "Kelto Pro"},
        {"gone-model", "", "gone-model"},
        {"gone-model", "   ", "gone-model"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelInlineButton::displayLabel(QString::fromUtf8(c.value), QString::fromUtf8(c.label)),
                  QString::fromUtf8(c.shown))
            << c.value;
    }
    // A value no choice offers: the face shows it raw.
    ModelMenu menu(QStringLiteral("gone-model"), {model("auto"), model("a")}, [](const QString&) {});
    EXPECT_EQ(menu.findChild<ModelInlineButton*>()->content()->label().text, QStringLiteral("gone-model"));
}

// --- labels ---

// The ink's vertical centre in `image`, to a fraction of a pixel: the
// first and last inked rows, each counted by its coverage.
double inkCentre(const QImage& image, const QColor& background) {
    int first = -1, last = -1;
    std::vector<double> cover(image.height(), 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The difference is summed over three channels, so black on white gives 3. Dividing by
            // 1.5 lets half of that count as full coverage, and each row keeps its strongest
            // pixel.
            const double d = std::abs(c.redF() - background.redF()) + std::abs(c.greenF() - background.greenF()) +
                             std::abs(c.blueF() - background.blueF());
            cover[y] = std::max(cover[y], std::min(1.0, d / 1.5));
        }
        // Rows with only a trace of antialiasing are passed over, as they would push the edges
        // outwards.
        if (cover[y] > 0.08) {
            if (first < 0) first = y;
            last = y;
        }
    }
    if (first < 0) return -1;
    // An edge row counts only as far as it is covered. A first row 10 at 0.25 puts the top at
    // 10.75 and a last row 20 at 0.5 the bottom at 20.5, so the centre is 15.625. An image without
    // ink has returned -1 before this.
    const double top = first + (1 - cover[first]);
    const double bottom = last + cover[last];
    return (top + bottom) / 2;
}

TEST_F(ControlsTest, PillLabelsCentreTheirInkOnTheRow) {
    ASSERT_TRUE(KeltoFonts::ensureLucide());
    struct Case {
        const char* text;
        KeltoTextStyle style;
        int row;
    };
    const Case cases[] = {
        {"Auto", {12, 500, 1.0}, 30},     {"Medium", {12, 500, 1.0}, 30},   {"HAL", {13, 600, 1.0}, 34},
        {"自动", {12, 500, 1.0}, 30},     {"中等", {12, 500, 1.0}, 30},     {"询问", {12, 500, 1.0}, 30},
        {"完全权限", {12, 500, 1.0}, 30}, {"下轮生效", {12, 500, 1.1}, 20}, {"Kelto Pro", {13, 400, 1.3}, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        SlidingPillContent label(QStringLiteral("k"),
                                 PillLabel{QString::fromUtf8(c.text), c.style, [] { return QColor(Qt::black); }},
                                 Qt::AlignLeft);
        label.resize(120, c.row);
        QImage image(label.size(), QImage::Format_ARGB32);
        // A new QImage has undefined pixels; without the fill inkCentre would measure leftovers as
        // ink.
        image.fill(Qt::white);
        label.render(&image);
        EXPECT_NEAR(inkCentre(image, Qt::white), c.row / 2.0, 0.5);
    }
}

// The ink's box is remembered per font and script: a Latin and a CJK label
// in one style, or one label in two styles, each get their own.
TEST_F(ControlsTest, RememberedPillBaselinesFollowScriptAndFont) {
    const KeltoTextStyle styles[] = {{12, 500, 1.0}, {13, 600, 1.0}, {15, 400, 1.3}};
    // The first round fills what is remembered and the second reads it back. Styles and scripts
    // alternate, so a memory that left out either of them would hand one label the box of another.
    for (int round = 0; round < 2; ++round) {
        for (const KeltoTextStyle& style : styles) {
            for (const char* text : {"Auto", "自动", "Kelto Pro 中"}) {
                const QString label = QString::fromUtf8(text);
                // One Chinese character is enough: the mixed `Kelto Pro 中` is measured by the CJK
                // sample, not by `H`.
                const bool cjk = label.contains(QStringLiteral("自")) || label.contains(QStringLiteral("中"));
                const QRectF ink = QFontMetricsF(KeltoFonts::text(style.pixelSize, style.weight))
                                       .tightBoundingRect(cjk ? QStringLiteral("中") : QStringLiteral("H"));
                // The ink's box is relative to the baseline, with y growing downwards. Ink from -9
                // to 0 in a row of 30 gives 15 + 4.5 = 19.5, which places it from 10.5 to 19.5,
                // centred on 15.
                EXPECT_EQ(SlidingPillContent::baselineFor(label, style, 30), 15 - (ink.top() + ink.bottom()) / 2)
                    << text << " " << style.pixelSize;
            }
        }
    }
}

// --- the height reporter ---

TEST_F(ControlsTest, TheHeightReporterTellsAChangeOnceAfterTheTurn) {
    QWidget host;
    QList<double> heard;
    auto* child = new QWidget;
    auto* reporter = new HeightReporter(
        child, [&](double h) { heard << h; }, &host);
    host.show();
    reporter->setGeometry(0, 0, 100, 40);
    EXPECT_TRUE(heard.isEmpty());  // not during the layout
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, QList<double>{40});
    reporter->setGeometry(0, 0, 200, 40);  // the same height
    reporter->setGeometry(0, 0, 100, 50);
    reporter->setGeometry(0, 0, 100, 60);  // twice in one turn: the latest, once
    QCoreApplication::processEvents();
    EXPECT_EQ(heard, (QList<double>{40, 60}));
    QList<double> later;
    // A new listener takes over from the next report on. It is not told the current height, so its
    // list begins with 70.
    reporter->setOnHeight([&](double h) { later << h; });
    reporter->setGeometry(0, 0, 100, 70);
    QCoreApplication::processEvents();
    EXPECT_EQ(later, QList<double>{70});
    reporter->setGeometry(0, 0, 100, 80);
    // The height of 80 is already waiting to be told here. The report must go with the reporter,
    // since calling back for a deleted object would be use after free.
    delete reporter;  // gone before the turn: nothing
    QCoreApplication::processEvents();
    EXPECT_EQ(later, QList<double>{70});
}

// --- the box's height ---

TEST_F(ControlsTest, TheBoxHeightForADraft) {
    const QString hint = S::inputHint();
    // Long enough to reach the greatest height of the text, so the cases built on it measure the
    // limit and not the wrapping.
    const QString longDraft = QString(4000, QLatin1Char('w'));
    struct Case {
        const char* name;
        QString text;
        bool attachments;
        bool skills;
        double expect;
    };
    // Skills add 32 to a full box and to a one-line box alike (209 to 241, 89 to 121). Attachments
    // add 71 to the full box but 77 to the one-line box, so their share is not a constant; with
    // both, 209 + 71 + 32 gives 312.
    const Case cases[] = {
        {"empty one-line hint", QString(), false, false, 89},
        {"long", longDraft, false, false, 209},
        {"long with skills", longDraft, false, true, 241},
        {"long with attachments", longDraft, true, false, 280},
        {"long with both", longDraft, true, true, 312},
        {"empty with attachments", QString(), true, false, 166},
        {"one line with skills", QStringLiteral("x"), false, true, 121},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(composerHeightForText(c.text, c.attachments, c.skills, hint, 1.0, 800, 40), c.expect);
    }
    // Spaces are measured as themselves, not as the hint.
    const QString longHint = QString(200, QLatin1Char('h'));
    // An empty draft takes its height from the hint, and this hint wraps at 300. Two spaces are a
    // draft of their own and need one line, hence the 89 of a single-line box.
    EXPECT_DOUBLE_EQ(composerHeightForText(QStringLiteral("  "), false, false, longHint, 1, 300, 40), 89);
    EXPECT_GT(composerHeightForText(QString(), false, false, longHint, 1, 300, 40), 89);
    // A narrow box still measures 160 wide; the running pair's room can add lines.
    const QString words = QString(60, QLatin1Char('m'));
    // Of the width, 40 goes to the button's room and 28 more is not available to text, so 228
    // leaves exactly 160. At 10 nothing would be left, and the same 160 is used instead.
    EXPECT_DOUBLE_EQ(composerHeightForText(words, false, false, hint, 1, 10, 40),
                     composerHeightForText(words, false, false, hint, 1, 228, 40));
    // About 570 px of text: one line beside send (632 free), two beside the pair (520).
    const double n = QFontMetricsF(KeltoTextBlock::fontOf(kComposerTextStyle)).horizontalAdvance(QLatin1Char('n'));
    // The length comes from the measured width of `n`, so the draft lies between 520 and 632
    // pixels with whatever font is in use. It wraps only when 152 is kept free instead of 40.
    const QString draft = QString(int(570 / n), QLatin1Char('n'));
    EXPECT_GT(composerHeightForText(draft, false, false, hint, 1, 700, 152),
              composerHeightForText(draft, false, false, hint, 1, 700, 40));
    // A larger text scale: taller lines.
    EXPECT_GT(composerHeightForText(QStringLiteral("a\nb"), false, false, hint, 1.5, 800, 40),
              composerHeightForText(QStringLiteral("a\nb"), false, false, hint, 1.0, 800, 40));
}

}  // namespace
}  // namespace kelto
