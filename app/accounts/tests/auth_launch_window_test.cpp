// The launch page over a plain workbench in a real window (on the X11
// platform when a display is there, under Xvfb in the suite): typed input,
// a real password sign-in against the account-service stand-in, and the
// overlay's exit with the mark's flight onto the workbench.

#include "app/accounts/startup_controller.h"
#include "app/accounts/tests/account_service_standin.h"
#include "app/accounts/tests/fake_keychain.h"
#include "app/accounts/tests/launch_test_window.h"
#include "app/accounts/views/auth_launch_overlay.h"
#include "app/accounts/views/auth_launch_page.h"
#include "app/accounts/views/launch_controls.h"
#include "app/accounts/views/launch_sign_in_form.h"
#include "app/accounts/views/leave_progress.h"
#include "app/accounts/zemtrel_auth_service.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/launch_handoff_anchor.h"

#include "engine/testing/test_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {
// Chosen before the test main creates the application.
const bool kOnX11 = [] {
    // Qt picks its platform plugin when the application object is built, so this has to run during
    // static initialisation. A platform already set from outside is kept, and without a display
    // nothing is chosen here.
    if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    // Read once, at the first mark.
    qputenv("KELTO_STARTUP_PROFILE", "1");
    return true;
}();
}  // namespace

namespace kelto {
namespace {

class LaunchWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::mist);
        // Opening a URL does nothing, so no test can launch a browser.
        service.setUrlOpener([](QString) -> QCoro::Task<void> { co_return; });
        controller = std::make_unique<StartupController>(
            &service, [this] { return service.init(); }, [this] { return service.init(true); },
            [this] { return service.cancelBrowserSignIn(); },
            [](std::optional<AccountSession>, bool) -> QCoro::Task<void> { co_return; }, nothing(), nothing(),
            nothing());
        // Startup is finished before the window is built, so the overlay starts from a settled
        // controller.
        test::await(controller->initialize());
        window = std::make_unique<test::LaunchTestWindow>(&service, controller.get());
        window->resize(1440, 900);
        window->show();
        // A fatal failure in SetUp makes gtest skip the test body, but TearDown still runs.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        // Without a window manager the activation may never arrive. Keyboard focus checks need an
        // active window, so after two seconds it is set directly.
        if (!QTest::qWaitForWindowActive(window.get(), 2000)) QApplication::setActiveWindow(window.get());
        advance(900);  // the intro
    }
    // The window goes first because it was given a raw pointer to the controller. The overrides
    // and the anchor's cover are static state and would otherwise carry over into the next test.
    void TearDown() override {
        window.reset();
        controller.reset();
        desktopsettings::clearOverrides();
        LaunchHandoffAnchor::cover(false);
    }
    static StartupController::Action nothing() {
        return []() -> QCoro::Task<void> { co_return; };
    }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    // Waits for the stand-in's answer (real sockets, real time).
    template <typename Pred>
    bool waitFor(Pred pred) {
        // The limit is ten seconds of wall time. The manual clock is not stepped here, so waiting
        // uses up none of an animation. The predicate is asked once more at the end, so an answer
        // that arrives on the last pass still counts.
        QElapsedTimer timer;
        timer.start();
        while (!pred() && timer.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        return pred();
    }
    // Steps the clock a millisecond at a time until `pred` holds; the time
    // that took.
    template <typename Pred>
    double msUntil(Pred pred, int limitMs = 2000) {
        // Reaching the limit is not reported: the result is then about limitMs, so callers must
        // check an upper bound as well as a lower one.
        const qint64 start = m_clock->monotonicMicros();
        for (int i = 0; i < limitMs && !pred(); ++i) m_clock->advance(1);
        QCoreApplication::processEvents();
        return (m_clock->monotonicMicros() - start) / 1000.0;
    }
    AuthLaunchPage* page() const { return window->overlay()->page(); }
    LaunchSignInForm* form() const { return page() ? page()->signInForm() : nullptr; }
    LaunchPrimaryButton* login() const {
        return window->findChild<LaunchPrimaryButton*>(QStringLiteral("auth-password-login"));
    }
    // Return in the email field has to move the focus to the password field. The helper must stay
    // void for ASSERT_EQ to compile, and a failure there ends only the helper, not the calling
    // test.
    void signIn(const QString& email, const QString& password) {
        QTest::mouseClick(form()->emailField(), Qt::LeftButton);
        QTest::keyClicks(form()->emailField(), email);
        QTest::keyClick(form()->emailField(), Qt::Key_Return);
        ASSERT_EQ(QApplication::focusWidget(), form()->passwordField());
        QTest::keyClicks(form()->passwordField(), password);
        QTest::mouseClick(login(), Qt::LeftButton);
    }
    // A child without a motion effect is drawn normally, so it counts as fully opaque.
    double anchorChildOpacity() const {
        auto* effect = qobject_cast<KeltoMotionEffect*>(window->anchor()->child()->graphicsEffect());
        return effect ? effect->opacity() : 1.0;
    }

    test::ScopedManualClock m_clock;
    test::TempHome home;
    test::AccountServiceStandIn standIn;
    test::FakeKeychain keychain;
    ZemtrelAuthService service{AuthStore(&keychain.messenger), AccountServiceSettings::withBaseUrls(standIn.baseUrl())};
    std::unique_ptr<StartupController> controller;
    std::unique_ptr<test::LaunchTestWindow> window;
};

TEST_F(LaunchWindowTest, SigningInWithAPasswordRevealsTheWorkbench) {
    ASSERT_TRUE(window->overlay()->isMounted());
    ASSERT_NE(form(), nullptr);
    // Capturing starts before the sign-in so that the reveal mark counted at the end cannot be
    // missed.
    test::CapturedStderr err;
    signIn(QStringLiteral("ada@example.com"), QStringLiteral("correct horse"));
    EXPECT_EQ(login()->text(), QStringLiteral("正在登录…"));
    // The overlay turning inactive is the sign that the sign-in went through and the exit may
    // begin.
    ASSERT_TRUE(waitFor([&] { return !window->overlay()->inputs().active; }));
    ASSERT_TRUE(service.currentAccount().has_value());
    const Json logins = standIn.requestsTo(QStringLiteral("/v1/auth/login"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0]["body"]["email"], "ada@example.com");

    // The exit: 16 ms of lead, then the page's 240 ms leave, each frame at
    // its share of 256 ms.
    KeltoAnimationController* exit = window->overlay()->exit();
    LeaveProgress* leave = window->overlay()->leaving();
    const qint64 start = m_clock->monotonicMicros();
    QList<std::pair<double, double>> frames;  // (ms since the start, exit value)
    QObject::connect(exit, &KeltoAnimation::valueChanged, [&](double value) {
        frames.append({(m_clock->monotonicMicros() - start) / 1000.0, value});
    });
    // Converting to QRectF before taking the centre keeps half pixels. For a width of 24 at x = 0,
    // QRect would give 11 and QRectF gives 12, and the landing is checked to 1e-6.
    const QPointF target = QRectF(QRect(window->anchor()->mapToGlobal(QPoint()), window->anchor()->size())).center();
    bool sawLanded = false, sawCovered = false, sawUncovered = false;
    QPointF previous = page()->markCentreOnScreen();
    while (window->overlay()->isMounted()) {
        // The 17 ms allow for one 16 ms frame past the end. Being fatal, the check also stops the
        // loop if the page never unmounts.
        ASSERT_LT((m_clock->monotonicMicros() - start) / 1000.0, 256.0 + 17) << "the page outlived its exit";
        EXPECT_EQ(login()->text(), QStringLiteral("正在登录…"));
        const double v = leave->value();
        const QPointF centre = page()->markCentreOnScreen();
        // The mark lands at 0.85 but the anchor stays covered until 0.88, so the flying mark is in
        // place before the workbench's own shows. A frame 224 ms in gives (224 - 16) / 240 =
        // 0.867, which is landed and still covered.
        if (v >= 0.85) {
            EXPECT_NEAR(centre.x(), target.x(), 1e-6);
            EXPECT_NEAR(centre.y(), target.y(), 1e-6);
            sawLanded = true;
        } else if (v > 0.1) {
            EXPECT_NE(centre, previous);  // still flying
        }
        if (v > 0 && v < 0.88) {
            EXPECT_TRUE(LaunchHandoffAnchor::isCovered());
            EXPECT_EQ(anchorChildOpacity(), 0.0);
            sawCovered = true;
        } else if (v >= 0.88) {
            EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
            EXPECT_EQ(anchorChildOpacity(), 1.0);
            sawUncovered = true;
        }
        previous = centre;
        advance(16);
    }
    // 256 ms at 16 ms a frame makes about 16 frames; one fewer is accepted. This also makes the
    // index of the last but one frame below valid.
    ASSERT_GE(frames.size(), 15);
    for (const auto& [ms, value] : frames) {
        if (ms < 256)
            EXPECT_NEAR(value, ms / 256.0, 1e-9) << ms;
        else
            EXPECT_EQ(value, 1.0) << ms;
    }
    // Together these two say that the exit ends on the first frame at or past 256 ms, with no
    // frame after it.
    EXPECT_LT(frames[frames.size() - 2].first, 256.0);
    EXPECT_GE(frames.last().first, 256.0);
    EXPECT_TRUE(sawLanded);
    EXPECT_TRUE(sawCovered);
    EXPECT_TRUE(sawUncovered);
    EXPECT_LE((m_clock->monotonicMicros() - start) / 1000.0, 256.0 + 17);
    EXPECT_FALSE(window->overlay()->isVisible());
    EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
    // The page must be destroyed, not just hidden.
    EXPECT_EQ(window->findChild<AuthLaunchPage*>(), nullptr);
    EXPECT_EQ(err.text().count("\"stage\":\"workspace.revealed\""), 1);
}

// The mark does not glide here. After 100 ms the 116 ms exit is still running; after 132 ms it has
// had one whole 16 ms frame beyond its end.
TEST_F(LaunchWindowTest, UnderReducedMotionTheExitTakes116Milliseconds) {
    test::setAnimations(false);
    signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(waitFor([&] { return !window->overlay()->inputs().active; }));
    EXPECT_EQ(window->overlay()->exit()->duration(), 116);
    EXPECT_FALSE(page()->glide().has_value());
    advance(100);
    EXPECT_TRUE(window->overlay()->isMounted());
    advance(32);
    EXPECT_FALSE(window->overlay()->isMounted());
}

TEST_F(LaunchWindowTest, AWrongPasswordShowsTheMessageAndSelectsThePassword) {
    signIn(QStringLiteral("ada@example.com"), QStringLiteral("wrong"));
    // Both flags are needed: the controller has to be done with the request and the page has to
    // have left its submitting state.
    ASSERT_TRUE(waitFor([&] { return !controller->isBusy() && !page()->isSubmitting(); }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(window->overlay()->inputs().active);
    auto* notice = window->findChild<LaunchErrorNotice*>(QStringLiteral("auth-launch-error"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->message(), controller->errorMessage().value_or(QString()).trimmed());
    // Without this, the comparison above would also pass with no error at all, since both sides
    // would be empty.
    EXPECT_FALSE(notice->message().isEmpty());
    EXPECT_EQ(login()->text(), QStringLiteral("登录"));
    EXPECT_EQ(QApplication::focusWidget(), form()->passwordField());
    EXPECT_EQ(form()->passwordField()->selectedText(), QStringLiteral("wrong"));
    EXPECT_EQ(page()->phase(), launchpage::Phase::signIn);
    // Typing replaces the selected password.
    QTest::keyClicks(form()->passwordField(), QStringLiteral("right"));
    EXPECT_EQ(form()->passwordField()->text(), QStringLiteral("right"));
}

TEST_F(LaunchWindowTest, ComingBackMidExitRewindsAndAfterTheEndReturnsWhole) {
    signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"));
    ASSERT_TRUE(waitFor([&] { return !window->overlay()->inputs().active; }));
    KeltoAnimationController* exit = window->overlay()->exit();
    AuthLaunchOverlay* overlay = window->overlay();
    // Held where the page's leave stands at 0.5.
    advance(100);
    // The exit value for a given leave is the 16 ms lead (16/256 = 1/16) plus that leave's share
    // of the other 15/16. For 0.5 that is 0.0625 + 0.46875 = 0.53125.
    exit->setValue(1.0 / 16 + 0.5 * 15 / 16);
    ASSERT_DOUBLE_EQ(overlay->leaving()->value(), 0.5);
    AuthLaunchInputs again = overlay->inputs();
    again.active = true;
    overlay->setInputs(again);
    // Turning back rebases the exit from 0.53125 to the leave's own 0.5, so the rewind has no lead
    // to run through.
    EXPECT_DOUBLE_EQ(exit->value(), 0.5);
    // Back to 0 at the first frame past 260 ms.
    const double zeroAt = msUntil([&] { return exit->value() == 0.0; });
    EXPECT_GE(zeroAt, 260.0);
    EXPECT_LT(zeroAt, 260.0 + 17);
    EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
    EXPECT_TRUE(page()->glide() == std::nullopt);

    // Away again, to the end, then back: whole at once and rewinding from 1.
    again.active = false;
    overlay->setInputs(again);
    // 300 ms is past the 256 ms exit and its last frame, so the overlay has unmounted.
    advance(300);
    ASSERT_FALSE(overlay->isMounted());
    again.active = true;
    overlay->setInputs(again);
    ASSERT_TRUE(overlay->isMounted());
    // The page comes back in its fully left state, so the rewind covers the whole way and takes
    // the full 520 ms.
    EXPECT_DOUBLE_EQ(overlay->leaving()->value(), 1.0);
    const double wholeAt = msUntil([&] { return exit->value() == 0.0; });
    EXPECT_GE(wholeAt, 520.0);
    EXPECT_LT(wholeAt, 520.0 + 17);
}

}  // namespace
}  // namespace kelto
