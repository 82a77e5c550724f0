/*
 * Checks the shell's page transitions and inspector reveal at two levels: first the pure functions
 * that turn an animation value into a look, then the widgets that play those looks. The widget
 * tests share a fixture that installs a hand-driven clock and turns animations on, so a state is
 * reached by changing a page, width or open flag and then stepping an exact number of
 * milliseconds. An exit runs the controller from 1 to 0, swaps the pages when it reaches 0, and
 * the enter runs from 0 to 1. Expected figures from the curve tables come back in the widget
 * tests, which ties what is drawn to the functions.
 */
#include "app/ui/page_look.h"
#include "app/ui/shell_enums.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_appearance_scope.h"
#include "app/ui/views/kelto_inspector_reveal.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_page_entrance.h"
#include "app/ui/views/kelto_theme.h"

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QPixmap>
#include <QPointer>

#include <gtest/gtest.h>

namespace kelto {
namespace {

// The expected figures are rounded to five decimals, so exact equality would fail on rounding
// alone. A thousandth is still far smaller than the steps between neighbouring table rows that are
// meant to differ.
constexpr double kTolerance = 1e-3;

// The desktop's animation setting; off is reduced motion.
void setAnimations(bool on) {
    // The value goes over as text, not as a bool. The override stays in place until the next call
    // or until TearDown() clears it, so a test can switch the setting in the middle of a run.
    desktopsettings::setOverride(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                                 on ? QStringLiteral("true") : QStringLiteral("false"));
}

// Compares field by field instead of with ==, so that each number gets the tolerance and a failure
// names the field that is off. The brace lists in the tables below follow this same field order:
// content opacity, content offset, page opacity, page offset, page scale.
void expectLook(const PageLook& got, const PageLook& want, const std::string& what) {
    EXPECT_NEAR(got.contentOpacity, want.contentOpacity, kTolerance) << what << ": content opacity";
    EXPECT_NEAR(got.contentOffset, want.contentOffset, kTolerance) << what << ": content offset";
    EXPECT_NEAR(got.pageOpacity, want.pageOpacity, kTolerance) << what << ": page opacity";
    EXPECT_NEAR(got.pageOffset, want.pageOffset, kTolerance) << what << ": page offset";
    EXPECT_NEAR(got.pageScale, want.pageScale, kTolerance) << what << ": page scale";
}

// --- enumerations ---

TEST(ShellEnums, ValuesKeepTheirOrderAndNames) {
    const QStringList sections = {"chat", "skills", "automation", "copilot", "settings", "apps"};
    // Has to be an ASSERT: the loop indexes the word list with the array's index, and a longer
    // array would read past the end of the list.
    ASSERT_EQ(kAllAppSections.size(), std::size_t(sections.size()));
    for (std::size_t i = 0; i < kAllAppSections.size(); ++i) {
        // Ties three things together: the enumerator's number, its place in the array and its
        // word. Inserting or reordering an enumerator breaks this even when every name is still
        // right.
        EXPECT_EQ(int(kAllAppSections[i]), int(i));
        EXPECT_EQ(enumName(kAllAppSections[i]), sections[int(i)]);
    }
    const QStringList modes = {"auto", "ask", "direct"};
    for (std::size_t i = 0; i < kAllPermissionModes.size(); ++i) {
        EXPECT_EQ(int(kAllPermissionModes[i]), int(i));
        EXPECT_EQ(enumName(kAllPermissionModes[i]), modes[int(i)]);
    }
    // The enumerator cannot be called auto, which is a C++ keyword, so its name in code and its
    // word differ. This line pins the word.
    EXPECT_EQ(enumName(PermissionMode::autoMode), QStringLiteral("auto"));
    const QStringList states = {"pending", "allowed", "denied"};
    for (std::size_t i = 0; i < kAllPermissionStates.size(); ++i) {
        EXPECT_EQ(int(kAllPermissionStates[i]), int(i));
        EXPECT_EQ(enumName(kAllPermissionStates[i]), states[int(i)]);
    }
    const QStringList motions = {"section", "sibling", "conversation"};
    for (std::size_t i = 0; i < kAllPageMotions.size(); ++i) {
        EXPECT_EQ(int(kAllPageMotions[i]), int(i));
        EXPECT_EQ(enumName(kAllPageMotions[i]), motions[int(i)]);
    }
}

TEST(ShellEnums, InspectorTabsAndTheirSurfaceWords) {
    const QStringList words = {"home", "design", "artifacts", "files", "runs", "context", "browser", "changes"};
    ASSERT_EQ(kAllInspectorTabs.size(), std::size_t(words.size()));
    for (std::size_t i = 0; i < kAllInspectorTabs.size(); ++i) {
        EXPECT_EQ(int(kAllInspectorTabs[i]), int(i));
        EXPECT_EQ(enumName(kAllInspectorTabs[i]), words[int(i)]);
        // The way back from word to tab, so enumName() and inspectorTabFromSurface() have to stay
        // inverses for each tab.
        EXPECT_EQ(inspectorTabFromSurface(words[int(i)]), kAllInspectorTabs[i]) << words[int(i)].toStdString();
    }
    // Matching is exact: a capital, a space on either side, a shortened or singular word and a
    // word with a suffix all give nullopt rather than the nearest tab.
    for (const char* other : {"", "Home", " home", "home ", "change", "artifact", "tabs", "browser-1"}) {
        EXPECT_EQ(inspectorTabFromSurface(QString::fromUtf8(other)), std::nullopt) << "'" << other << "'";
    }
}

// --- looks ---

TEST(PageLook, MotionBetweenKeysGoesByTheirHeads) {
    // The head is the part of a key before its first dash, or the whole key if it has none.
    // Different heads give section; equal heads give conversation when the head is chat and
    // sibling otherwise. So "chat-a-b" and "chat" share the head chat, "" and "-a" have an empty
    // head, and "chatter" or "Chat-1" do not count as chat.
    struct Case {
        const char* from;
        const char* to;
        PageMotion want;
    };
    const Case cases[] = {
        {"chat-1", "chat-2", PageMotion::conversation},
        {"chat", "chat-7", PageMotion::conversation},
        {"chat-a-b", "chat", PageMotion::conversation},
        {"skills-a", "skills-b", PageMotion::sibling},
        {"settings", "settings-general", PageMotion::sibling},
        {"", "", PageMotion::sibling},
        {"-a", "-b", PageMotion::sibling},
        {"skills-a", "settings-b", PageMotion::section},
        {"chat-1", "skills", PageMotion::section},
        {"chat-1", "chatter", PageMotion::section},
        {"Chat-1", "chat-2", PageMotion::section},
        {"apps", "automation", PageMotion::section},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pageMotionBetween(QString::fromUtf8(c.from), QString::fromUtf8(c.to)), c.want)
            << c.from << " → " << c.to;
    }
}

TEST(PageLook, EnterLooksAtValues) {
    struct Case {
        PageMotion motion;
        double v;
        PageLook want;
    };
    // Offset and scale share one easing, while opacity runs ahead of it. At v = 0.25 the travel
    // still to go is 0.39278: a section has 4 × 0.39278 = 1.57112 px and a scale of 1 - 0.012 ×
    // 0.39278 = 0.99529, and a sibling 3 × 0.39278 = 1.17834 px. Conversation puts the same 3 px
    // on the content fields and leaves the page fields at identity.
    const Case cases[] = {
        {PageMotion::section, 0.0, {1, 0, 0, 4, 0.988}},
        {PageMotion::section, 0.25, {1, 0, 0.84266, 1.57112, 0.99529}},
        {PageMotion::section, 0.5, {1, 0, 0.99723, 0.48867, 0.99853}},
        {PageMotion::section, 0.75, {1, 0, 1, 0.09808, 0.99971}},
        {PageMotion::sibling, 0.0, {1, 0, 0, 3, 1}},
        {PageMotion::sibling, 0.25, {1, 0, 0.84266, 1.17834, 1}},
        {PageMotion::sibling, 0.5, {1, 0, 0.99723, 0.36650, 1}},
        {PageMotion::conversation, 0.0, {0, 3, 1, 0, 1}},
        {PageMotion::conversation, 0.25, {0.78003, 1.17834, 1, 0, 1}},
        {PageMotion::conversation, 0.5, {0.97993, 0.36650, 1, 0, 1}},
        {PageMotion::conversation, 0.75, {1, 0.07356, 1, 0, 1}},
    };
    for (const Case& c : cases) {
        expectLook(enterLook(c.motion, c.v), c.want, enumName(c.motion).toStdString() + " at " + std::to_string(c.v));
    }
    for (PageMotion motion : kAllPageMotions) {
        // The end of an enter is compared with == rather than within the tolerance. The widgets
        // drop their graphics effect for the identity look, so a value that merely came close
        // would not do.
        EXPECT_EQ(enterLook(motion, 1.0), PageLook::identity()) << enumName(motion).toStdString();
        EXPECT_TRUE(enterLook(motion, 1.0).isIdentity());
    }
}

TEST(PageLook, ExitTargetsAndDurations) {
    struct Case {
        PageMotion motion;
        PageLook target;
        int exitMs;
        int enterMs;
    };
    // An exit fades without moving: the target offsets are 0 for each motion, and only section
    // also shrinks, to 0.996. Every exit is shorter than its enter, and conversation fades the
    // content while the page stays opaque.
    const Case cases[] = {
        {PageMotion::section, {1, 0, 0, 0, 0.996}, 110, 340},
        {PageMotion::sibling, {1, 0, 0, 0, 1}, 110, 280},
        {PageMotion::conversation, {0, 0, 1, 0, 1}, 90, 260},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exitTarget(c.motion), c.target) << enumName(c.motion).toStdString();
        EXPECT_EQ(pagemotion::exitMs(c.motion), c.exitMs);
        EXPECT_EQ(pagemotion::enterMs(c.motion), c.enterMs);
    }
    // The two general durations equal the section motion's enter and exit times, so changing one
    // side alone fails here.
    EXPECT_EQ(pagemotion::kForwardMs, 340);
    EXPECT_EQ(pagemotion::kReverseMs, 110);
}

TEST(PageLook, LerpAndTheCurrentLookRule) {
    const PageLook a{0, 2, 0.5, 4, 0.9};
    const PageLook b{1, 0, 1, 0, 1};
    expectLook(lerpPageLook(a, b, 0.5), {0.5, 1, 0.75, 2, 0.95}, "lerp halfway");
    // The ends must give back the inputs themselves, because an exit starts at the captured look
    // and any drift there would show as a jump.
    EXPECT_EQ(lerpPageLook(a, b, 0), a);
    EXPECT_EQ(lerpPageLook(a, b, 1), b);

    // A look caught partway through another animation: already faded to 0.8 and 1 px off. Starting
    // from something other than identity shows that an exit blends from the captured look and not
    // from a fully shown page.
    const PageLook captured{1, 0, 0.8, 1, 0.999};
    struct Case {
        const char* what;
        bool reduce;
        bool exiting;
        PageMotion motion;
        double value;
        PageLook want;
    };
    // Reduced motion is decided first and gives identity whatever the other arguments say. While
    // exiting, the value falls from 1 to 0, so the eased part is taken from 1 - value. Halfway,
    // page opacity is 0.8 × (1 - 0.32481) = 0.54015 and scale is 0.999 - 0.003 × 0.32481 =
    // 0.99802. Entering ignores the captured look.
    const Case cases[] = {
        {"reduced motion while exiting", true, true, PageMotion::section, 0.3, PageLook::identity()},
        {"reduced motion entering", true, false, PageMotion::conversation, 0.0, PageLook::identity()},
        {"exit start is the captured look", false, true, PageMotion::section, 1.0, captured},
        {"exit end is the target", false, true, PageMotion::section, 0.0, exitTarget(PageMotion::section)},
        // e = ease-in(0.5) = 0.32481
        {"exit halfway", false, true, PageMotion::section, 0.5, {1, 0, 0.54015, 0.67519, 0.99802}},
        {"conversation exit halfway", false, true, PageMotion::conversation, 0.5,
         lerpPageLook(captured, {0, 0, 1, 0, 1}, 0.32481)},
        {"entering", false, false, PageMotion::section, 0.25, enterLook(PageMotion::section, 0.25)},
    };
    for (const Case& c : cases) {
        expectLook(currentPageLook(c.reduce, c.exiting, captured, c.motion, c.value), c.want, c.what);
    }
}

TEST(InspectorRevealCurve, ForwardAndFlipped) {
    struct Case {
        double value;
        double forward;
        double reverse;
    };
    // The reverse column is the forward curve turned around: reverse(v) = 1 - forward(1 - v). For
    // v = 0.25 that is 1 - 0.98526 = 0.01474. Both curves meet at 0 and 1, which is why the
    // direction can change at rest without a jump.
    const Case cases[] = {
        {0.0, 0.0, 0.0},          {0.1, 0.38817, 0.00193}, {0.25, 0.69824, 0.01474}, {0.5, 0.91457, 0.08543},
        {0.75, 0.98526, 0.30176}, {0.9, 0.99807, 0.61183}, {1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(inspectorreveal::progress(c.value, false), c.forward, kTolerance) << c.value;
        EXPECT_NEAR(inspectorreveal::progress(c.value, true), c.reverse, kTolerance) << c.value;
    }
    // The shift is 14 × (1 - t) px, so it shrinks to nothing as the panel opens. It takes the
    // eased progress, not the raw controller value.
    EXPECT_NEAR(inspectorreveal::shift(0), 14, kTolerance);
    EXPECT_NEAR(inspectorreveal::shift(0.5), 7, kTolerance);
    EXPECT_FALSE(inspectorreveal::takesPointer(0.979));
    // The threshold itself counts as open enough.
    EXPECT_TRUE(inspectorreveal::takesPointer(0.98));
}

// --- widgets ---

// Frames of 1 ms, so that stepping lands the values exactly.
class PageMotionWidgetTest : public ::testing::Test {
protected:
    // The clock goes in before a test builds its widgets, so their animations run on stepped time.
    // The host is filled with plain white so that a pixel test can tell a background showing
    // through from the theme's own ground colour.
    void SetUp() override {
        setAnimations(true);
        Clock::setCurrent(&m_clock);
        m_host.resize(800, 400);
        m_host.setAutoFillBackground(true);
        QPalette palette = m_host.palette();
        palette.setColor(QPalette::Window, Qt::white);
        m_host.setPalette(palette);
    }
    // The clock and the overrides are reached through static calls, so they outlast the fixture
    // unless put back. The next test would otherwise start with this one's clock pointer or with
    // its animations still off.
    void TearDown() override {
        Clock::setCurrent(nullptr);
        desktopsettings::clearOverrides();
    }
    void step(qint64 ms) { m_clock.advance(ms); }
    // Objects released with deleteLater() go only when their DeferredDelete event is delivered,
    // and processEvents() does not do that for them here. Tests call this when they want to see
    // which pages the entrance has let go.
    static void flushDeletes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Plain pointers without ownership. Once the page has been given to an entrance, a later page
    // change can delete both, so tests that look at a page afterwards keep a QPointer.
    struct Page {
        QWidget* widget;
        KeltoPageContent* content;
    };
    // A page with 40 px of chrome above its content.
    static Page makePage(const QString& name, QColor colour = Qt::gray) {
        auto* page = new QWidget;
        page->setObjectName(name);
        page->setAutoFillBackground(true);
        QPalette palette = page->palette();
        palette.setColor(QPalette::Window, colour);
        page->setPalette(palette);
        auto* body = new QWidget;
        auto* content = new KeltoPageContent(body, page);
        // 40 + 260 fills the 300 px that showEntrance() gives the page. A pixel at y = 5 is
        // therefore chrome and one at y = 100 is content.
        content->setGeometry(0, 40, 400, 260);
        return {page, content};
    }
    // An entrance showing `key`, 400 × 300 in the shown host.
    KeltoPageEntrance* showEntrance(const QString& key, QWidget* page) {
        auto* entrance = new KeltoPageEntrance(key, page, false, &m_host);
        entrance->setGeometry(0, 0, 400, 300);
        m_host.show();
        return entrance;
    }
    // Gives null both when there is no effect and when the effect is of another class. The expect
    // helpers read null as identity, so tests that demand no effect at all check for nullptr
    // themselves.
    static const KeltoMotionEffect* effectOf(const QWidget* widget) {
        return qobject_cast<const KeltoMotionEffect*>(widget->graphicsEffect());
    }
    static void expectPageEffect(const KeltoPageEntrance& entrance, double opacity, double offset, double scale,
                                 const char* what) {
        // The identity look carries no effect at all.
        const KeltoMotionEffect* effect = effectOf(entrance.scope());
        EXPECT_NEAR(effect ? effect->opacity() : 1.0, opacity, kTolerance) << what << ": page opacity";
        EXPECT_NEAR(effect ? effect->offset().y() : 0.0, offset, kTolerance) << what << ": page offset";
        EXPECT_NEAR(effect ? effect->scale() : 1.0, scale, kTolerance) << what << ": page scale";
        if (effect) {
            // Scaling is about the middle of the page, so it shrinks evenly from all sides rather
            // than towards the top left corner.
            EXPECT_EQ(effect->origin(), QPointF(entrance.scope()->width() / 2.0, entrance.scope()->height() / 2.0));
        }
    }
    static void expectContentEffect(const KeltoPageContent* content, double opacity, double offset, const char* what) {
        const KeltoMotionEffect* effect = effectOf(content);
        EXPECT_NEAR(effect ? effect->opacity() : 1.0, opacity, kTolerance) << what << ": content opacity";
        EXPECT_NEAR(effect ? effect->offset().y() : 0.0, offset, kTolerance) << what << ": content offset";
    }

    // The host as grab() renders it and as the window's backing store shows
    // it (the two paint paths differ around graphics effects).
    QList<QImage> renderings(const QString& name) {
        // Painting is forced and the event queue run before either picture is taken, so the
        // window's contents belong to the current clock step. The clock is manual, so running
        // events does not move the animation on.
        m_host.repaint();
        QCoreApplication::processEvents();
        const QImage grabbed = m_host.grab().toImage();
        const QString dir = test::artifactDir(QStringLiteral("page_motion"));
        grabbed.save(dir + QLatin1Char('/') + name + QStringLiteral(".png"));
        const QImage shown = m_host.screen()->grabWindow(m_host.winId()).toImage();
        return {grabbed, shown};
    }
    static QColor pixel(const QImage& image, int x, int y) {
        // Tests give logical coordinates, while the images are in device pixels: at a ratio of 2,
        // (5, 5) reads the pixel at (10, 10).
        return image.pixelColor(int(x * image.devicePixelRatio()), int(y * image.devicePixelRatio()));
    }

    // Declared before the host so that it is destroyed after it. Entrances and reveals are
    // children of the host and are deleted with it, while the clock object still exists.
    ManualClock m_clock{1'700'000'000'000'000, 1000};
    QWidget m_host;
};

using AnimationControllerTest = PageMotionWidgetTest;

TEST_F(AnimationControllerTest, RepeatLapsFromTheCurrentValueAndAStopKeepsThePhase) {
    KeltoAnimationController phase(100);
    std::vector<KeltoAnimationController::Status> statuses;
    QObject::connect(&phase, &KeltoAnimationController::statusChanged,
                     [&](KeltoAnimationController::Status status) { statuses.push_back(status); });
    phase.repeat();
    EXPECT_TRUE(phase.isRepeating());
    struct Step {
        qint64 ms;
        double value;
    };
    // 1 ms frames: 50 ms is half a lap; laps wrap at 1.
    for (const Step& step : {Step{50, 0.5}, Step{50, 0.0}, Step{30, 0.30}, Step{170, 0.0}}) {
        m_clock.advance(step.ms);
        EXPECT_NEAR(phase.value(), step.value, kTolerance) << step.ms;
    }
    EXPECT_EQ(statuses, std::vector{KeltoAnimationController::Status::forward});  // never completes

    m_clock.advance(40);
    phase.stop();
    EXPECT_FALSE(phase.isRepeating());
    // Time that passes while stopped is not made up for. The value stays at 0.40, and repeat()
    // goes on from there, reaching 0.50 after 10 ms.
    m_clock.advance(500);
    EXPECT_NEAR(phase.value(), 0.40, kTolerance);
    phase.repeat();
    m_clock.advance(10);
    EXPECT_NEAR(phase.value(), 0.50, kTolerance);

    // Another run ends the laps.
    phase.forward();
    m_clock.advance(50);
    EXPECT_TRUE(phase.isCompleted());
    EXPECT_FALSE(phase.isRepeating());
    m_clock.advance(50);
    EXPECT_EQ(phase.value(), 1.0);
}

TEST_F(AnimationControllerTest, ACurveEasesOneRunFromWhereTheValueStands) {
    const motion::CubicCurve curve(0.215, 0.61, 0.355, 1.0);
    KeltoAnimationController exit(100);
    exit.setReverseDuration(200);
    exit.setValue(0.5);
    // Back from 0.5 takes half the reverse duration, eased along the curve.
    exit.reverse(std::nullopt, curve);
    m_clock.advance(25);
    // The run lasts 100 ms, half of the 200 ms reverse duration, so 25 ms is a quarter of it. The
    // curve is applied to that share of the run and then scaled to the 0.5 left to cover, not
    // applied to the value itself.
    EXPECT_NEAR(exit.value(), 0.5 - 0.5 * curve.transform(0.25), kTolerance);
    m_clock.advance(75);
    EXPECT_TRUE(exit.isDismissed());
    // The next run without a curve is linear again.
    exit.forward();
    m_clock.advance(50);
    EXPECT_NEAR(exit.value(), 0.5, kTolerance);
}

using PageEntranceTest = PageMotionWidgetTest;

TEST_F(PageEntranceTest, ConversationSwitchFadesTheContentOnly) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    KeltoPageEntrance* entrance = showEntrance("chat-1", a.widget);
    EXPECT_EQ(entrance->shownChild(), a.widget);
    EXPECT_EQ(entrance->scope()->graphicsEffect(), nullptr);  // none while idle
    EXPECT_EQ(a.content->graphicsEffect(), nullptr);

    QList<PageMotion> exits;
    QStringList swaps;
    QObject::connect(entrance, &KeltoPageEntrance::exitStarted, [&](PageMotion m) { exits << m; });
    QObject::connect(entrance, &KeltoPageEntrance::pageSwapped, [&](const QString& k) { swaps << k; });

    // The exit starts inside the call: the signal has fired and the pending key is set before any
    // time passes. The new page stays hidden until the swap, so both pages are not on screen
    // together.
    entrance->setPage("chat-2", b.widget);
    EXPECT_EQ(exits, QList<PageMotion>{PageMotion::conversation});
    EXPECT_TRUE(entrance->isExiting());
    EXPECT_EQ(entrance->pendingKey(), QStringLiteral("chat-2"));
    EXPECT_FALSE(b.widget->isVisible());

    step(45);  // half of 90 ms: e = ease-in(0.5)
    expectContentEffect(a.content, 1 - 0.32481, 0, "exit halfway");
    EXPECT_EQ(entrance->scope()->graphicsEffect(), nullptr);  // the page chrome keeps full opacity
    // 45 + 44 = 89 ms, one frame short of the 90 ms exit, to pin the swap to the exact frame in
    // which the value reaches 0.
    step(44);
    EXPECT_TRUE(entrance->isExiting());
    EXPECT_EQ(entrance->shownChild(), a.widget);
    step(1);  // 90 ms: dismissed, swapped
    EXPECT_FALSE(entrance->isExiting());
    EXPECT_EQ(entrance->shownKey(), QStringLiteral("chat-2"));
    EXPECT_EQ(entrance->shownChild(), b.widget);
    EXPECT_EQ(swaps, QStringList{"chat-2"});
    EXPECT_TRUE(b.widget->isVisible());
    // The controller is given the enter duration at the swap. The same frame already shows the
    // enter's first look, content transparent and 3 px down, so the new page does not flash at
    // full opacity.
    EXPECT_EQ(entrance->controller()->duration(), 260);
    expectContentEffect(b.content, 0, 3, "enter start");
    expectPageEffect(*entrance, 1, 0, 1, "enter start");

    step(130);  // half of 260 ms
    expectContentEffect(b.content, 0.97993, 0.36650, "enter halfway");
    expectPageEffect(*entrance, 1, 0, 1, "enter halfway");
    step(130);
    EXPECT_EQ(entrance->controller()->status(), KeltoAnimationController::Status::completed);
    expectContentEffect(b.content, 1, 0, "entered");
    EXPECT_EQ(entrance->look(), PageLook::identity());
    EXPECT_EQ(exits.size(), 1);

    // The old page was released with a deferred delete, so the pointer is still good here and can
    // be put into a QPointer before the deletes are run.
    QPointer<QWidget> old = a.widget;
    flushDeletes();
    EXPECT_TRUE(old.isNull());  // the page that left is deleted
}

TEST_F(PageEntranceTest, SectionSwitchFadesAndShrinksThenEntersFromBelow) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    KeltoPageEntrance* entrance = showEntrance("skills", a.widget);

    // The heads skills and settings differ, which makes this a section change. The effect
    // therefore sits on the scope around the whole page, and the content inside keeps none.
    entrance->setPage("settings-general", b.widget);
    EXPECT_EQ(entrance->motion(), PageMotion::section);
    EXPECT_EQ(entrance->controller()->reverseDuration(), 110);
    step(55);
    expectPageEffect(*entrance, 1 - 0.32481, 0, 1 - 0.004 * 0.32481, "exit halfway");
    expectContentEffect(a.content, 1, 0, "exit halfway");
    step(54);
    expectPageEffect(*entrance, 0.01490, 0, 0.99606, "one frame before the end");  // e = 0.98510
    EXPECT_TRUE(entrance->isExiting());
    step(1);
    EXPECT_EQ(entrance->shownChild(), b.widget);
    expectPageEffect(*entrance, 0, 4, 0.988, "enter start");
    EXPECT_EQ(entrance->controller()->duration(), 340);
    // 85 of 340 ms is a quarter, so the expected figures are the v = 0.25 row of the enter table.
    // The 255 ms that follow complete the run.
    step(85);  // v = 0.25
    expectPageEffect(*entrance, 0.84266, 1.57112, 0.99529, "enter quarter");
    expectContentEffect(b.content, 1, 0, "enter quarter");
    step(255);
    expectPageEffect(*entrance, 1, 0, 1, "entered");
    EXPECT_EQ(effectOf(entrance->scope()), nullptr);  // no effect once entered
}

TEST_F(PageEntranceTest, ThreeQuickChangesMakeOneExitAndOneEnter) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    const Page c = makePage("c");
    const Page d = makePage("d");
    KeltoPageEntrance* entrance = showEntrance("skills-a", a.widget);
    int exits = 0;
    QStringList swaps;
    QObject::connect(entrance, &KeltoPageEntrance::exitStarted, [&] { ++exits; });
    QObject::connect(entrance, &KeltoPageEntrance::pageSwapped, [&](const QString& k) { swaps << k; });
    // Taken before the page changes, since b and c are deleted during the test and their plain
    // pointers would then dangle.
    QPointer<QWidget> pa = a.widget, pb = b.widget, pc = c.widget;

    entrance->setPage("skills-b", b.widget);
    step(20);
    entrance->setPage("skills-c", c.widget);
    step(20);
    // Each change is again a sibling motion, so the running exit goes on and only the pending page
    // is replaced. The exit's clock is not reset: 20 + 20 + 70 = 110 ms ends it.
    entrance->setPage("skills-d", d.widget);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(entrance->pendingChild(), d.widget);
    flushDeletes();
    EXPECT_TRUE(pb.isNull());  // replaced before it was ever shown
    EXPECT_TRUE(pc.isNull());
    EXPECT_FALSE(pa.isNull());  // still on screen, leaving

    step(70);  // the one exit ends at 110 ms
    EXPECT_EQ(swaps, QStringList{"skills-d"});
    EXPECT_EQ(entrance->shownChild(), d.widget);
    EXPECT_EQ(entrance->controller()->duration(), 280);
    step(280);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(swaps.size(), 1);
    EXPECT_FALSE(entrance->isExiting());
    EXPECT_EQ(entrance->look(), PageLook::identity());
    flushDeletes();
    EXPECT_TRUE(pa.isNull());
}

TEST_F(PageEntranceTest, AnotherMotionRestartsTheExitFromTheCapturedLook) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    const Page c = makePage("c");
    KeltoPageEntrance* entrance = showEntrance("skills-a", a.widget);
    QList<PageMotion> exits;
    QObject::connect(entrance, &KeltoPageEntrance::exitStarted, [&](PageMotion m) { exits << m; });

    entrance->setPage("skills-b", b.widget);
    step(55);  // sibling exit halfway
    const PageLook before = entrance->look();
    EXPECT_NEAR(before.pageOpacity, 1 - 0.32481, kTolerance);
    // The new target calls for a section exit while a sibling exit is running, so the exit starts
    // over with the other motion. The half-faded look becomes its starting point and the
    // controller goes back to 1, where the current look is exactly the captured one. The fade goes
    // on from about 0.675 and takes the full 110 ms again, 165 ms in all.
    entrance->setPage("settings", c.widget);
    EXPECT_EQ(exits, (QList<PageMotion>{PageMotion::sibling, PageMotion::section}));
    EXPECT_EQ(entrance->exitLook(), before);
    expectLook(entrance->look(), before, "no jump at the restart");
    EXPECT_NEAR(entrance->controller()->value(), 1.0, 1e-12);
    step(110);  // a full section exit from the captured look
    EXPECT_EQ(entrance->shownKey(), QStringLiteral("settings"));
    EXPECT_EQ(entrance->shownChild(), c.widget);
}

TEST_F(PageEntranceTest, SameKeyReplacesThePageWithoutAnimation) {
    const Page a = makePage("a");
    const Page a2 = makePage("a2");
    const Page b = makePage("b");
    const Page b2 = makePage("b2");
    KeltoPageEntrance* entrance = showEntrance("apps", a.widget);
    QPointer<QWidget> pa = a.widget, pb = b.widget;

    // An unchanged key means the same page built anew, so it is put in place without an exit. The
    // new widget must also be given the entrance's size at once, as no later resize would do it.
    entrance->setPage("apps", a2.widget);
    EXPECT_FALSE(entrance->isExiting());
    EXPECT_EQ(entrance->shownChild(), a2.widget);
    EXPECT_FALSE(entrance->controller()->isAnimating());
    EXPECT_EQ(a2.widget->geometry(), QRect(0, 0, 400, 300));

    entrance->setPage("skills", b.widget);
    step(30);
    // The key is compared with the pending one here, not with the page on screen. The exit keeps
    // its time, so 30 + 80 = 110 ms brings b2 in, and b is deleted without having been shown.
    entrance->setPage("skills", b2.widget);  // while the exit runs: the pending page
    EXPECT_EQ(entrance->shownChild(), a2.widget);
    EXPECT_EQ(entrance->pendingChild(), b2.widget);
    EXPECT_EQ(entrance->pendingKey(), QStringLiteral("skills"));
    step(80);
    EXPECT_EQ(entrance->shownChild(), b2.widget);
    flushDeletes();
    EXPECT_TRUE(pa.isNull());
    EXPECT_TRUE(pb.isNull());
}

TEST_F(PageEntranceTest, InstantAndReducedMotionSwapAtOnce) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    const Page c = makePage("c");
    KeltoPageEntrance* entrance = showEntrance("chat-1", a.widget);
    int exits = 0;
    QObject::connect(entrance, &KeltoPageEntrance::exitStarted, [&] { ++exits; });

    // An instant change runs neither the exit nor the enter: the controller stands at 1 straight
    // away and exitStarted does not fire, although the heads differ.
    entrance->setPage("skills", b.widget, /*instant=*/true);
    EXPECT_EQ(entrance->shownChild(), b.widget);
    EXPECT_EQ(entrance->controller()->value(), 1.0);
    EXPECT_EQ(exits, 0);

    setAnimations(false);
    // The same result without the instant flag. The test makes no refreshReduceMotion() call in
    // between, so setPage() on its own has to follow the changed setting.
    entrance->setPage("settings", c.widget);
    EXPECT_EQ(entrance->shownChild(), c.widget);
    EXPECT_EQ(entrance->shownKey(), QStringLiteral("settings"));
    EXPECT_FALSE(entrance->isExiting());
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(entrance->look(), PageLook::identity());
    expectPageEffect(*entrance, 1, 0, 1, "reduced motion");
    expectContentEffect(c.content, 1, 0, "reduced motion");
}

TEST_F(PageEntranceTest, ReducedMotionSwitchedOnSwapsThePendingPage) {
    const Page a = makePage("a");
    const Page b = makePage("b");
    const Page c = makePage("c");
    KeltoPageEntrance* entrance = showEntrance("skills", a.widget);

    entrance->setPage("settings", b.widget);
    step(30);
    ASSERT_TRUE(entrance->isExiting());
    setAnimations(false);
    // Turning motion off in the middle of an exit must not drop the waiting page or leave the old
    // one half faded. The exit is cut short, the pending page is swapped in and the controller is
    // put at its end value.
    entrance->refreshReduceMotion();
    EXPECT_FALSE(entrance->isExiting());
    EXPECT_EQ(entrance->shownChild(), b.widget);
    EXPECT_EQ(entrance->pendingKey(), std::nullopt);
    EXPECT_EQ(entrance->controller()->value(), 1.0);
    expectPageEffect(*entrance, 1, 0, 1, "swapped in");

    // The appearance scope's change event counts as a change of the setting.
    setAnimations(true);
    entrance->refreshReduceMotion();
    entrance->setPage("apps", c.widget);
    step(30);
    ASSERT_TRUE(entrance->isExiting());
    setAnimations(false);
    QEvent change(KeltoAppearanceScope::changeEventType());
    // sendEvent() delivers before it returns, so the event can live on the stack and the swap can
    // be checked on the next line. No refresh call is made this time: the event alone has to do
    // it.
    QCoreApplication::sendEvent(entrance, &change);
    EXPECT_EQ(entrance->shownChild(), c.widget);
    EXPECT_FALSE(entrance->isExiting());
}

TEST_F(PageEntranceTest, PageContentWithoutAnEntranceShowsItsChildAsItIs) {
    auto* body = new QWidget;
    // With no entrance above it there is no scope to take a look from. The content then stays free
    // of effects and only keeps its child at its own full size.
    KeltoPageContent content(body);
    content.resize(100, 50);
    content.show();
    EXPECT_EQ(content.scope(), nullptr);
    EXPECT_EQ(content.graphicsEffect(), nullptr);
    EXPECT_EQ(body->geometry(), QRect(0, 0, 100, 50));
}

TEST_F(PageEntranceTest, RendersTheLeavingPageHalfFadedOverTheThemesGround) {
    // A dark theme whose palette no widget has taken yet: the host is still
    // white, as Qt's own palette leaves it.
    KeltoTheme::build(InterfaceTheme::dark);
    const QColor ground = KeltoTheme::scaffoldBackground();
    const Page a = makePage("a", Qt::red);
    const Page b = makePage("b", Qt::blue);
    KeltoPageEntrance* entrance = showEntrance("skills", a.widget);
    entrance->setPage("settings", b.widget);
    step(55);
    // Checks both paint paths, since an effect that is right in grab() can still be wrong in the
    // window itself.
    for (const QImage& image : renderings(QStringLiteral("section_exit_halfway"))) {
        ASSERT_FALSE(image.isNull());
        // Red at 0.675 over the theme's ground, neither over stale pixels nor
        // over a white flash.
        const double e = 0.32481;
        // The page is scaled by about 0.9987 at this point, which moves its corner in by roughly
        // 0.26 px, so (5, 5) is still on the page. Over a white ground, green and blue would each
        // gain 255 × 0.32481, about 83, far beyond the margin of 3 that covers 8-bit rounding.
        const QColor c = pixel(image, 5, 5);
        EXPECT_NEAR(c.red(), 255 * (1 - e) + ground.red() * e, 3);
        EXPECT_NEAR(c.green(), ground.green() * e, 3);
        EXPECT_NEAR(c.blue(), ground.blue() * e, 3);
    }
    KeltoTheme::build(InterfaceTheme::light);
}

TEST_F(PageEntranceTest, RendersTheLeavingContentHalfFadedOverItsPage) {
    const Page a = makePage("a", Qt::red);
    const Page b = makePage("b", Qt::red);
    QWidget* body = a.content->child();
    body->setAutoFillBackground(true);
    QPalette palette = body->palette();
    palette.setColor(QPalette::Window, Qt::blue);
    body->setPalette(palette);
    KeltoPageEntrance* entrance = showEntrance("chat-1", a.widget);
    entrance->setPage("chat-2", b.widget);
    step(45);
    for (const QImage& image : renderings(QStringLiteral("conversation_exit_halfway"))) {
        ASSERT_FALSE(image.isNull());
        // The chrome keeps full opacity; the content is blue at 0.675 over the page.
        EXPECT_EQ(pixel(image, 5, 5), QColor(Qt::red));
        // The content is 67.5 % blue over a red page, which gives about 83 red and 172 blue.
        // Neither colour holds any green, so green can be checked exactly; a white or grey ground
        // showing through would raise it.
        const QColor content = pixel(image, 5, 100);
        EXPECT_NEAR(content.red(), 255 * 0.32481, 3);
        EXPECT_EQ(content.green(), 0);
        EXPECT_NEAR(content.blue(), 255 * (1 - 0.32481), 3);
    }
}

// --- inspector reveal ---

using InspectorRevealTest = PageMotionWidgetTest;

TEST_F(InspectorRevealTest, OpensClippedRightAlignedAndIgnoresPointerBelow98Percent) {
    auto* child = new QWidget;
    auto* reveal = new KeltoInspectorReveal(false, 300, child, &m_host);
    // Only the height is set here. The width belongs to the reveal and is passed back unchanged, 0
    // while closed.
    reveal->resize(reveal->width(), 200);
    m_host.show();
    EXPECT_EQ(reveal->width(), 0);
    EXPECT_EQ(child->width(), 300);

    reveal->setOpen(true);
    struct Case {
        qint64 stepMs;
        double t;
        bool pointer;
    };
    // The steps add up to 32, 80, 160 and 240 of 320 ms. The panel takes the pointer in the last
    // row because t = 0.98526 has passed 0.98, while it does not yet count as settled.
    const Case cases[] = {
        {32, 0.38817, false},  // v = 0.1
        {48, 0.69824, false},  // v = 0.25
        {80, 0.91457, false},  // v = 0.5
        {80, 0.98526, true},   // v = 0.75
    };
    for (const Case& c : cases) {
        step(c.stepMs);
        const std::string what = "t = " + std::to_string(c.t);
        EXPECT_NEAR(reveal->progress(), c.t, kTolerance) << what;
        EXPECT_NEAR(reveal->boxWidth(), 300 * c.t, 300 * kTolerance) << what;
        EXPECT_EQ(reveal->width(), int(std::lround(300 * reveal->progress()))) << what;
        EXPECT_EQ(child->width(), 300) << what;  // forced to the full width
        // The child's right edge sits on the reveal's right edge, plus what is left of the 14 px
        // shift. At t = 0.38817 the width is 116, so x = 116 - 300 + 0.61183 × 14 = -175.43. The
        // part outside the reveal is clipped, and the child does not lay itself out again at each
        // frame.
        const double x = reveal->width() - 300 + (1 - reveal->progress()) * 14;
        EXPECT_NEAR(reveal->childRect().x(), x, kTolerance) << what;
        EXPECT_EQ(reveal->settledScope()->x(), int(std::lround(x))) << what;
        EXPECT_EQ(reveal->takesPointerInput(), c.pointer) << what;
        // Asks Qt which child is under a point near the visible right edge, so the pointer rule is
        // checked in real hit testing as well as in the reveal's own answer.
        EXPECT_EQ(reveal->childAt(reveal->width() - 5, 100) == child, c.pointer) << what;
        EXPECT_FALSE(InspectorSettledScope::of(child)) << what;
    }
    step(80);
    EXPECT_TRUE(reveal->controller()->isCompleted());
    EXPECT_EQ(reveal->width(), 300);
    EXPECT_EQ(reveal->settledScope()->geometry(), QRect(0, 0, 300, 200));
    EXPECT_TRUE(InspectorSettledScope::of(child));
}

TEST_F(InspectorRevealTest, SettledScopeReportsFalseUntilTheOpenCompletes) {
    auto* child = new QWidget;
    auto* inner = new QWidget(child);
    auto* reveal = new KeltoInspectorReveal(false, 300, child, &m_host);
    m_host.show();
    QWidget outside;
    // A widget with no scope among its ancestors counts as settled, so content used outside a
    // reveal does not wait for an opening that will not come.
    EXPECT_TRUE(InspectorSettledScope::of(&outside));  // no scope: settled
    EXPECT_EQ(InspectorSettledScope::nearest(inner), reveal->settledScope());
    QList<bool> flips;
    QObject::connect(reveal->settledScope(), &InspectorSettledScope::settledChanged, [&](bool s) { flips << s; });

    EXPECT_FALSE(InspectorSettledScope::of(inner));
    reveal->setOpen(true);
    // One millisecond short of the 320 ms run. Settling follows the completed status, not a
    // progress that is nearly 1.
    step(319);
    EXPECT_FALSE(InspectorSettledScope::of(inner));
    EXPECT_TRUE(flips.isEmpty());
    step(1);
    EXPECT_TRUE(InspectorSettledScope::of(inner));
    EXPECT_EQ(flips, QList<bool>{true});
    reveal->setOpen(false);
    // Closing ends the settled state inside the call, before the first frame. The signal fires
    // once per real change, which leaves exactly two entries.
    EXPECT_FALSE(InspectorSettledScope::of(inner));
    EXPECT_EQ(flips, (QList<bool>{true, false}));
}

TEST_F(InspectorRevealTest, ClosesOnTheFlippedCurve) {
    auto* child = new QWidget;
    auto* reveal = new KeltoInspectorReveal(true, 300, child, &m_host);
    reveal->resize(reveal->width(), 200);
    m_host.show();
    EXPECT_EQ(reveal->width(), 300);
    EXPECT_TRUE(InspectorSettledScope::of(child));

    reveal->setOpen(false);
    // The value falls from 1, so after 80 of 320 ms it is 0.75. On the flipped curve that is
    // already down to 0.30176, so a close starts fast and ends gently, just as an open does.
    step(80);  // v = 0.75
    EXPECT_NEAR(reveal->progress(), 0.30176, kTolerance);
    step(80);  // v = 0.5
    EXPECT_NEAR(reveal->progress(), 0.08543, kTolerance);
    EXPECT_NEAR(reveal->boxWidth(), 300 * 0.08543, 0.3);
    EXPECT_FALSE(reveal->takesPointerInput());
    step(160);
    EXPECT_TRUE(reveal->controller()->isDismissed());
    EXPECT_EQ(reveal->width(), 0);
    // Closing narrows the reveal and not the child, which keeps its full width even when nothing
    // of it shows.
    EXPECT_EQ(child->width(), 300);
}

TEST_F(InspectorRevealTest, ACloseDuringTheOpenKeepsTheForwardCurve) {
    auto* reveal = new KeltoInspectorReveal(false, 300, new QWidget, &m_host);
    m_host.show();
    reveal->setOpen(true);
    step(160);  // v = 0.5 on the forward curve
    const double before = reveal->progress();
    // The curve belongs to the run that left rest and is kept when that run is turned back. At v =
    // 0.5 the flipped curve gives 0.08543 instead of 0.91457, which would make a 300 px panel jump
    // by about 249 px.
    reveal->setOpen(false);
    EXPECT_NEAR(reveal->progress(), before, 1e-9);  // no jump to the flipped curve
    step(80);                                       // v = 0.25, still the forward curve
    EXPECT_NEAR(reveal->progress(), 0.69824, kTolerance);
    step(80);
    EXPECT_EQ(reveal->width(), 0);
    // The close has reached 0, so the curve is chosen afresh. Halfway through the open, the
    // forward figure for v = 0.5 is expected again.
    reveal->setOpen(true);  // a new run from rest uses its own direction's curve
    step(160);
    EXPECT_NEAR(reveal->progress(), 0.91457, kTolerance);
}

TEST_F(InspectorRevealTest, WidthGlidesOnceOpenAndFollowsAtOnceWhileOpening) {
    auto* child = new QWidget;
    auto* reveal = new KeltoInspectorReveal(false, 300, child, &m_host);
    reveal->resize(reveal->width(), 200);
    m_host.show();
    reveal->setOpen(true);
    step(160);
    // While the panel is opening, the new width takes effect under the running progress, 400 ×
    // 0.91457 = 365.8 px, with no second animation on top of the first.
    reveal->setWidth(400);  // while opening: width × t at once
    EXPECT_NEAR(reveal->boxWidth(), 400 * 0.91457, 400 * kTolerance);
    EXPECT_EQ(child->width(), 400);
    step(160);
    ASSERT_TRUE(reveal->controller()->isCompleted());
    EXPECT_EQ(reveal->width(), 400);

    // Once open, a new width starts its own run and nothing moves until the clock does. After 160
    // ms it is 400 + 100 × 0.91457 = 491.5 px. Unlike during an opening, the child follows the
    // moving width, and the panel stays settled and keeps taking the pointer throughout.
    reveal->setWidth(500);
    EXPECT_EQ(reveal->width(), 400);
    step(160);  // half the glide, on the same curve
    EXPECT_NEAR(reveal->boxWidth(), 400 + 100 * 0.91457, 100 * kTolerance);
    EXPECT_EQ(child->width(), reveal->width());  // the child takes the animated width
    EXPECT_TRUE(reveal->takesPointerInput());
    EXPECT_TRUE(InspectorSettledScope::of(child));
    step(160);
    EXPECT_EQ(reveal->width(), 500);
    EXPECT_EQ(child->width(), 500);
}

TEST_F(InspectorRevealTest, ReducedMotionJumpsOpenAndShut) {
    setAnimations(false);
    auto* child = new QWidget;
    auto* reveal = new KeltoInspectorReveal(false, 300, child, &m_host);
    reveal->resize(reveal->width(), 200);
    m_host.show();
    EXPECT_EQ(reveal->width(), 0);
    EXPECT_FALSE(child->isVisible());

    // No clock step follows: the width, visibility, pointer and settled state all have to be final
    // when setOpen() returns.
    reveal->setOpen(true);
    EXPECT_EQ(reveal->width(), 300);
    EXPECT_EQ(child->geometry().width(), 300);
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(reveal->takesPointerInput());
    EXPECT_TRUE(InspectorSettledScope::of(child));
    reveal->setWidth(360);
    EXPECT_EQ(reveal->width(), 360);  // no glide either

    reveal->setOpen(false);
    // The closed child is hidden as well as narrowed to nothing, so the state matches the one the
    // reveal had when it was built closed.
    EXPECT_EQ(reveal->width(), 0);
    EXPECT_FALSE(child->isVisible());
}

}  // namespace
}  // namespace kelto
