/*
 * Drives the launch page as a user and its host would: inputs go in through setInputs(), taps and
 * keys go to widgets found by object name, and phase, texts, geometry and opacities are checked
 * afterwards. A manual clock moves the animations, so a step such as 208 ms is exact and takes no
 * real waiting. The callbacks write to one list, which shows what ran and in what order. Theme,
 * animation setting and the handoff anchor's cover are process-wide, so the fixture sets or resets
 * them around each test. A second fixture adds the leave animation, whose value the tests set by
 * hand.
 */
#include "app/accounts/launch_page_rules.h"
#include "app/accounts/views/auth_launch_overlay.h"
#include "app/accounts/views/auth_launch_page.h"
#include "app/accounts/views/launch_controls.h"
#include "app/accounts/views/launch_sign_in_form.h"
#include "app/accounts/views/leave_progress.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/mist_frame.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/ui/views/kelto_animation_controller.h"
#include "app/ui/views/kelto_brand_mark.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_particle_stage.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/launch_handoff_anchor.h"

#include "engine/testing/test_support.h"

#include <QAccessible>
#include <QApplication>

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelto {
namespace {

using launchpage::Phase;

// A widget without a motion effect counts as fully opaque, so 1.0 is also the answer when no
// effect is installed.
double opacityOf(QWidget* widget) {
    auto* effect = qobject_cast<KeltoMotionEffect*>(widget->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

// Answers null when the name is missing or belongs to another type, so the tests use it to prove
// absence as well as presence.
template <typename W = QWidget>
W* find(QWidget* root, const char* name) {
    return root->findChild<W*>(QString::fromLatin1(name));
}

// Owns the clock, the window and the call list that one launch page needs. make() puts a page into
// the window and inputs() supplies callbacks that write to the list. The callbacks capture the
// fixture, so the page must be gone before the fixture's members are, which TearDown sees to.
class LaunchPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::mist);
    }
    void TearDown() override {
        // The page goes first, while the clock, the window and a derived fixture's leave animation
        // still exist. It may be null here, in tests that delete it themselves.
        delete m_page;
        desktopsettings::clearOverrides();
        LaunchHandoffAnchor::cover(false);
        KeltoColors::use(InterfaceTheme::light);
    }

    // Describes a page that is ready for signing in, with no error and nothing pending; tests
    // change single fields from there.
    AuthLaunchInputs inputs(bool ready = true) {
        AuthLaunchInputs in;
        in.ready = ready;
        in.signInWithBrowser = [this] { calls << QStringLiteral("browser"); };
        in.signInWithPassword = [this](QString email, QString password) -> QCoro::Task<void> {
            calls << QStringLiteral("password(%1, %2)").arg(email, password);
            // Throwing before the first co_await still puts the failure into the returned task;
            // the caller sees it when awaiting, not at the call.
            if (throwNext) throw std::runtime_error("boom");
            // The attempt stays unfinished until the clock has moved 100 ms, so a test that
            // doesn't advance sees the page in the middle of submitting.
            co_await sleepFor(*m_clock, 100);
        };
        in.openAccountPage = [this](const QString& path) { calls << QStringLiteral("open(%1)").arg(path); };
        in.reopenBrowserSignIn = [this] { calls << QStringLiteral("reopen"); };
        in.cancelBrowserSignIn = [this] { calls << QStringLiteral("cancel"); };
        return in;
    }
    // Builds a page at its final size and shows it. It overwrites m_page without deleting an
    // earlier page, so a test that calls it again deletes the old one first.
    AuthLaunchPage* make(QSize size, AuthLaunchInputs in, KeltoAnimation* leave = nullptr) {
        m_window.resize(size);
        m_page = new AuthLaunchPage(std::move(in), leave, &m_window);
        m_page->setGeometry(m_window.rect());
        m_page->show();
        m_window.show();
        // Focus checks need an active window; processing events then delivers the pending show,
        // layout and focus work.
        QApplication::setActiveWindow(&m_window);
        QCoreApplication::processEvents();
        return m_page;
    }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    LaunchSignInForm* form() { return m_page->signInForm(); }
    void type(LaunchField* field, const QString& text) {
        field->setFocus();
        field->setText(text);
    }

    test::ScopedManualClock m_clock;
    QWidget m_window;
    AuthLaunchPage* m_page = nullptr;
    QStringList calls;
    bool throwNext = false;
};

// Checks both sides of the limit on one page. At 880 the stage takes x 0 to 492 and the column
// starts at 494, leaving 386. Content 320 wide is centred there, which puts its left edge at 494 +
// 33 = 527.
TEST_F(LaunchPageTest, OneColumnBelow880AndTwoWithA493PixelStageFrom880) {
    make({879, 700}, inputs());
    EXPECT_TRUE(m_page->isNarrow());
    EXPECT_NE(find(m_page, "auth-launch-single-column"), nullptr);
    EXPECT_EQ(find(m_page, "auth-launch-stage"), nullptr);
    QWidget* mark = find(m_page, "auth-launch-brand-mark");
    ASSERT_NE(mark, nullptr);
    // The brand row sits in the column, above the heading.
    EXPECT_LT(mark->mapTo(m_page, QPoint()).y(), find(m_page, "auth-launch-signin-heading")->y());

    // The page isn't in a layout of the window, so both have to be resized.
    m_window.resize(880, 700);
    m_page->resize(880, 700);
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_page->isNarrow());
    EXPECT_NE(find(m_page, "auth-launch-two-column"), nullptr);
    auto* stage = find<KeltoParticleStage>(m_page, "auth-launch-stage");
    ASSERT_NE(stage, nullptr);
    EXPECT_EQ(stage->geometry(), QRect(0, 0, 493, 700));
    // The mark pointer was taken in the narrow arrangement, so this also requires the page to move
    // that widget and not build a new one.
    EXPECT_EQ(mark->mapTo(m_page, QPoint()), QPoint(88, 43));
    // The expected values come from the page's own layout rule, so changed proportions don't break
    // this check, but a stage that ignores the rule does.
    const launchpage::StageLayout layout = launchpage::stageLayout(QSizeF(493, 700));
    EXPECT_EQ(stage->options().markCentre, layout.markCentre);
    EXPECT_EQ(stage->options().quietRect, layout.quietRect);
    EXPECT_FALSE(stage->options().still);
    // The column's content is centred in the rest.
    EXPECT_EQ(find(m_page, "auth-launch-signin-heading")->mapTo(m_page, QPoint()).x(), 494 + (386 - 320) / 2);
}

// The line between the stage and the column is the faint hairline over the
// page, however often the opaque page is painted over itself.
// Until it is given a size the page has Qt's placeholder one: laying it out,
// or letting its children's layouts run, would measure every text at widths
// and sizes that never show (the first page's start-up paid for each).
TEST_F(LaunchPageTest, NothingIsMeasuredBeforeThePageHasASize) {
    m_window.resize(1200, 800);
    m_window.show();
    // Built by hand because make() would give the page its size, the very step this test has to
    // delay.
    m_page = new AuthLaunchPage(inputs(), nullptr, &m_window);
    m_page->show();
    QCoreApplication::processEvents();
    const QList<KeltoTextBlock*> blocks = m_page->findChildren<KeltoTextBlock*>();
    ASSERT_FALSE(blocks.isEmpty());
    // Sums how often the text blocks have laid out their text. It has to be zero after showing and
    // processing events, and above zero once a size is set.
    auto layouts = [&] {
        int total = 0;
        for (const KeltoTextBlock* block : blocks) total += block->textLayout().layouts();
        return total;
    };
    EXPECT_EQ(layouts(), 0);
    for (const KeltoTextBlock* block : blocks)
        EXPECT_EQ(block->textLayout().layouts(), 0) << block->text().toStdString();
    // Without a size the page has chosen neither arrangement yet, so there is no stage.
    EXPECT_EQ(find(m_page, "auth-launch-stage"), nullptr);

    m_page->setGeometry(m_window.rect());
    QCoreApplication::processEvents();
    EXPECT_GT(layouts(), 0);
    EXPECT_FALSE(m_page->isNarrow());
    auto* stage = find<KeltoParticleStage>(m_page, "auth-launch-stage");
    ASSERT_NE(stage, nullptr);
    QWidget* slogan = find(m_page, "auth-launch-title");
    ASSERT_NE(slogan, nullptr);
    EXPECT_TRUE(slogan->isVisible());
    KeltoTextBlock* line = slogan->findChildren<KeltoTextBlock*>().value(0);
    ASSERT_NE(line, nullptr);
    // The block keeps a whole pixel size, so the rule's fractional one is rounded before
    // comparing.
    EXPECT_EQ(line->style().pixelSize, std::lround(launchpage::stageLayout(QSizeF(stage->size())).sloganSize));
    // The phase's action (here the sign-in form) shows with the rest.
    ASSERT_NE(form(), nullptr);
    EXPECT_TRUE(form()->isVisible());
}

TEST_F(LaunchPageTest, TheDividingLineStaysFaintThroughRepaints) {
    for (const InterfaceTheme theme : {InterfaceTheme::mist, InterfaceTheme::midnight}) {
        KeltoColors::use(theme);
        make({1200, 800}, inputs());
        QImage image(m_page->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        // Painting three times onto one image would darken the line step by step if a pass added
        // the translucent hairline to what was already there.
        for (int i = 0; i < 3; ++i) m_page->render(&image);
        const QColor expected = colormath::blend(KeltoColors::hairline(), KeltoColors::paper());
        // The first pixel column right of the stage, at half height. Comparing names compares red,
        // green and blue and leaves alpha out.
        EXPECT_EQ(image.pixelColor(launchpage::stageWidth(1200), 400).name(), expected.name());
        delete m_page;
        // Cleared so that TearDown doesn't delete the page a second time.
        m_page = nullptr;
    }
}

TEST_F(LaunchPageTest, ChecksUntilReadyWhileActiveThenNeverAgain) {
    make({1200, 800}, inputs(false));
    EXPECT_EQ(m_page->phase(), Phase::checking);
    auto* checking = find<LaunchStatusRow>(m_page, "auth-launch-checking");
    ASSERT_NE(checking, nullptr);
    EXPECT_EQ(checking->text(), QStringLiteral("正在读取登录状态…"));
    // Time alone doesn't bring the sign-in heading in; while checking it stays fully transparent.
    advance(900);
    EXPECT_EQ(opacityOf(find(m_page, "auth-launch-signin-heading")), 0.0);

    // Readiness that arrives while the page is inactive doesn't end the checking phase; the same
    // readiness with the page active does.
    AuthLaunchInputs ready = inputs(true);
    ready.active = false;
    m_page->setInputs(ready);
    EXPECT_EQ(m_page->phase(), Phase::checking);

    m_page->setInputs(inputs(true));
    EXPECT_EQ(m_page->phase(), Phase::signIn);
    // 96 ms into the change the heading is partly visible, and more than half because the curve is
    // fast at the start. After another 112 ms, 208 in all, it has arrived.
    advance(96);
    const double midway = opacityOf(find(m_page, "auth-launch-signin-heading"));
    EXPECT_GT(midway, 0.5);  // eased out
    EXPECT_LT(midway, 1.0);
    advance(112);
    EXPECT_EQ(opacityOf(find(m_page, "auth-launch-signin-heading")), 1.0);
    EXPECT_NE(form(), nullptr);

    // Not ready again, but the page has left checking once and doesn't go back, so busy shows
    // instead.
    AuthLaunchInputs busy = inputs(false);
    busy.busy = true;
    m_page->setInputs(busy);
    EXPECT_EQ(m_page->phase(), Phase::busy);
    advance(208);
    EXPECT_NE(find(m_page, "auth-launch-busy"), nullptr);
    EXPECT_EQ(find(m_page, "auth-launch-checking"), nullptr);  // faded out and gone
}

TEST_F(LaunchPageTest, TheBrowserStepsAndTheOpeningList) {
    make({1200, 800}, inputs());
    AuthLaunchInputs waiting = inputs();
    // Both flags are set, and the pending browser sign-in decides over busy.
    waiting.browserSignInPending = true;
    waiting.busy = true;
    m_page->setInputs(waiting);
    EXPECT_EQ(m_page->phase(), Phase::waiting);
    advance(208);
    QWidget* steps = find(m_page, "auth-launch-waiting");
    ASSERT_NE(steps, nullptr);
    QList<LaunchStepRow*> rows = steps->findChildren<LaunchStepRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[1]->state(), LaunchStep::current);
    EXPECT_EQ(rows[2]->label(), QStringLiteral("回到这里，Kelto 会自动继续"));
    // Neither button changes the phase by itself here; they only run their callbacks, in the order
    // tapped.
    test::tap(find(m_page, "auth-browser-reopen"));
    test::tap(find(m_page, "auth-browser-cancel"));
    EXPECT_EQ(calls, (QStringList{"reopen", "cancel"}));

    // The authorisation came back: busy, no error (a blank one counts as none).
    AuthLaunchInputs back = inputs();
    // Opening depends on what came before: the page was waiting, and now the pending flag has
    // dropped while busy stays.
    back.busy = true;
    back.error = QStringLiteral("  ");
    m_page->setInputs(back);
    EXPECT_EQ(m_page->phase(), Phase::opening);
    advance(208);
    QWidget* opening = find(m_page, "auth-launch-opening");
    ASSERT_NE(opening, nullptr);
    rows = opening->findChildren<LaunchStepRow*>();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[2]->label(), QStringLiteral("正在打开你的工作区…"));
    // The opening list looks like the waiting one but must not offer a cancel any more.
    EXPECT_EQ(opening->findChild<QWidget*>(QStringLiteral("auth-browser-cancel")), nullptr);

    // Not busy any more: back to the form, opening forgotten.
    m_page->setInputs(inputs());
    EXPECT_FALSE(m_page->isOpening());
    EXPECT_EQ(m_page->phase(), Phase::signIn);
}

TEST_F(LaunchPageTest, EscapeCancelsOnlyWhileWaitingActiveAndOnTop) {
    make({1200, 800}, inputs());
    // The key goes straight to the page each time, so the page itself has to decide whether Escape
    // applies.
    auto escape = [&] { test::key(m_page, Qt::Key_Escape); };
    escape();  // the sign-in form
    EXPECT_TRUE(calls.isEmpty());

    AuthLaunchInputs waiting = inputs();
    // Pending alone is enough for the waiting phase; busy isn't set in this test.
    waiting.browserSignInPending = true;
    m_page->setInputs(waiting);
    escape();
    EXPECT_EQ(calls, QStringList{"cancel"});

    // While leaving.
    waiting.active = false;
    // The sign-in is still pending, so only the missing active flag can stop the cancel; the count
    // stays at one.
    m_page->setInputs(waiting);
    escape();
    EXPECT_EQ(calls.size(), 1);

    // Under another route.
    waiting.active = true;
    m_page->setInputs(waiting);
    // The page is active and waiting again, but a route lies above it. Escape sent to the page,
    // and then to the route's content, must both leave the sign-in running.
    KeltoRouteOverlay overlay(&m_window);
    auto* menu = new QWidget;
    menu->resize(100, 100);
    overlay.push(new KeltoOverlayRoute(menu));
    escape();
    test::key(menu, Qt::Key_Escape);  // the route's own Escape
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(LaunchPageTest, SubmitTrimsTheAddressAndSendsThePasswordAsTyped) {
    make({1200, 800}, inputs());
    LaunchSignInForm* f = form();
    ASSERT_NE(f, nullptr);
    auto* login = find<LaunchPrimaryButton>(m_page, "auth-password-login");
    // An address of spaces counts as missing: nothing is sent and the focus goes to the field that
    // needs filling.
    type(f->emailField(), QStringLiteral("   "));
    type(f->passwordField(), QStringLiteral("secret"));
    test::tap(login);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(m_window.focusWidget(), f->emailField());

    type(f->emailField(), QStringLiteral(" ada@example.com "));
    // The address is fine now, so the empty password is what stops the attempt and takes the
    // focus.
    type(f->passwordField(), QString());
    test::tap(login);
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_EQ(m_window.focusWidget(), f->passwordField());

    // Spaces are a password like any other, unlike in the address. Return in the field submits
    // just as the button does.
    type(f->passwordField(), QStringLiteral("   "));
    test::key(f->passwordField(), Qt::Key_Return);
    // Of the spaces after the comma one comes from the log's format and three are the password, so
    // it was not trimmed.
    EXPECT_EQ(calls, QStringList{"password(ada@example.com,    )"});
    // The clock stands still, so the action's 100 ms haven't passed and the attempt is still
    // running.
    EXPECT_TRUE(m_page->isSubmitting());
    EXPECT_EQ(login->text(), QStringLiteral("正在登录…"));
    EXPECT_TRUE(login->isBusy());
    // The form gave the focus up.
    EXPECT_FALSE(f->isAncestorOf(QApplication::focusWidget()));
    // A second press while busy does nothing.
    test::tap(login);
    EXPECT_EQ(calls.size(), 1);
}

TEST_F(LaunchPageTest, ASignInThatWorkedKeepsTheBusyButtonThroughTheLeave) {
    make({1200, 800}, inputs());
    type(form()->emailField(), QStringLiteral("ada@example.com"));
    type(form()->passwordField(), QStringLiteral("pw"));
    test::tap(find(m_page, "auth-password-login"));
    AuthLaunchInputs leaving = inputs();
    // The host starts the leave while the action is still running, as happens when a sign-in
    // works.
    leaving.active = false;
    m_page->setInputs(leaving);
    // Goes past the action's 100 ms. Its end must not put the idle text back on a page that is
    // already leaving.
    advance(112);
    EXPECT_TRUE(m_page->isSubmitting());
    EXPECT_EQ(find<LaunchPrimaryButton>(m_page, "auth-password-login")->text(), QStringLiteral("正在登录…"));
}

TEST_F(LaunchPageTest, AFailedSignInShowsTheNoticeAndSelectsThePassword) {
    make({1200, 800}, inputs());
    LaunchSignInForm* f = form();
    type(f->emailField(), QStringLiteral("ada@example.com"));
    type(f->passwordField(), QStringLiteral("wrong"));
    test::tap(find(m_page, "auth-password-login"));
    AuthLaunchInputs failed = inputs();
    // The spaces around the message test the trimming; the notice has to show the sentence alone.
    failed.error = QStringLiteral("  邮箱或密码错误。 ");
    m_page->setInputs(failed);
    advance(112);
    EXPECT_FALSE(m_page->isSubmitting());
    auto* notice = find<LaunchErrorNotice>(m_page, "auth-launch-error");
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->isVisible());
    EXPECT_EQ(notice->message(), QStringLiteral("邮箱或密码错误。"));
    EXPECT_EQ(find<LaunchPrimaryButton>(m_page, "auth-password-login")->text(), QStringLiteral("登录"));
    // Events run once more before the focus is read.
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.focusWidget(), f->passwordField());
    // The whole password is selected, so typing replaces it at once.
    EXPECT_EQ(f->passwordField()->selectedText(), QStringLiteral("wrong"));

    // A blank error is none.
    AuthLaunchInputs blank = inputs();
    blank.error = QStringLiteral(" \n ");
    // The same notice widget is checked, so it is hidden here and not deleted.
    m_page->setInputs(blank);
    EXPECT_FALSE(notice->isVisible());
}

TEST_F(LaunchPageTest, AThrowingActionEndsTheAttemptAndIsWritten) {
    make({1200, 800}, inputs());
    type(form()->emailField(), QStringLiteral("ada@example.com"));
    type(form()->passwordField(), QStringLiteral("pw"));
    // The action fails without the host ever sending an error input, so the page has to end the
    // attempt itself.
    throwNext = true;
    // Capturing has to start before the tap, since the message may be written while the tap is
    // handled.
    test::CapturedStderr err;
    test::tap(find(m_page, "auth-password-login"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_page->isSubmitting());
    EXPECT_EQ(find<LaunchPrimaryButton>(m_page, "auth-password-login")->text(), QStringLiteral("登录"));
    EXPECT_TRUE(err.text().contains("Kelto password sign-in failed"));
}

TEST_F(LaunchPageTest, LinksAndButtonsRunTheirActions) {
    AuthLaunchInputs in = inputs();
    // The default inputs carry no retry, so it is added here for the restore button to appear.
    in.retry = [this] { calls << QStringLiteral("retry"); };
    make({1200, 800}, in);
    test::tap(find(m_page, "auth-forgot-password"));
    test::tap(find(m_page, "auth-create-account"));
    test::tap(find(m_page, "auth-browser-login"));
    test::tap(find(m_page, "auth-restore-login"));
    EXPECT_EQ(calls, (QStringList{"open(/reset/)", "open(/register/)", "browser", "retry"}));
    // Without a retry there is no restore button.
    m_page->setInputs(inputs());
    // The button still exists and is only hidden; find() would return null and crash this line if
    // it were removed.
    EXPECT_FALSE(find(m_page, "auth-restore-login")->isVisible());
}

TEST_F(LaunchPageTest, FieldsAreNamedAndThePasswordIsNeverRead) {
    make({1200, 800}, inputs());
    LaunchSignInForm* f = form();
    type(f->passwordField(), QStringLiteral("hunter2"));
    type(f->emailField(), QStringLiteral("ada@example.com"));
    auto* toggle = find<LaunchFieldToggle>(m_page, "auth-password-visibility");
    // Each pass ends with a tap on the toggle, so the first sees the password obscured and the
    // second sees it in plain view.
    for (bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        EXPECT_EQ(f->isObscured(), !shown);
        EXPECT_EQ(toggle->toolTip(), shown ? QStringLiteral("隐藏密码") : QStringLiteral("显示密码"));
        QAccessibleInterface* password = QAccessible::queryAccessibleInterface(f->passwordField());
        ASSERT_NE(password, nullptr);
        EXPECT_EQ(password->text(QAccessible::Name), QStringLiteral("密码"));
        // Assistive tools must not get the password even while it is visible on screen. The
        // missing text interface closes the other way of asking for the characters.
        EXPECT_FALSE(password->text(QAccessible::Value).contains(QStringLiteral("hunter2")));
        EXPECT_EQ(password->textInterface(), nullptr);
        EXPECT_TRUE(password->state().passwordEdit);
        test::tap(toggle);
    }
    // The email field is the counterpart: its value is an ordinary one and is reported in full.
    QAccessibleInterface* email = QAccessible::queryAccessibleInterface(f->emailField());
    EXPECT_EQ(email->text(QAccessible::Name), QStringLiteral("邮箱"));
    EXPECT_EQ(email->text(QAccessible::Value), QStringLiteral("ada@example.com"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(find(m_page, "auth-password-login"))->text(QAccessible::Name),
              QStringLiteral("登录"));
}

TEST_F(LaunchPageTest, TheFieldDrawsItsOwnCaretOnly) {
    make({1200, 800}, inputs());
    LaunchField* field = form()->emailField();
    // Without placeholder and text the caret is the only thing left to find inside the outline.
    field->setPlaceholderText(QString());
    field->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(field->hasFocus());
    // Pixels inside the outline: any mark at all, and those of the ink Qt
    // would draw its own caret in.
    auto inkInside = [&] {
        // Renders the field on plain paper and counts pixels away from the edges. The margins
        // leave out the outline, and 40 pixels on the right are skipped too.
        QImage image(field->size(), QImage::Format_ARGB32);
        image.fill(KeltoColors::paper());
        field->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        // Adds up the differences of the three channels. A grey that is 7 off in each channel sums
        // to 21 and still counts as paper under the limit of 24.
        auto near = [](QColor a, QColor b, int within) {
            return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < within;
        };
        int marks = 0, ink = 0;
        for (int y = 6; y < image.height() - 6; ++y) {
            for (int x = 4; x < image.width() - 40; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (near(c, KeltoColors::paper(), 24)) continue;
                ++marks;
                if (near(c, KeltoColors::ink(), 120)) ++ink;
            }
        }
        return std::pair{marks, ink};
    };
    // The field's own caret leaves marks, but none close to the ink colour, which would point to
    // Qt's caret being drawn as well.
    const auto on = inkInside();
    EXPECT_GT(on.first, 8);
    EXPECT_EQ(on.second, 0);
    EXPECT_TRUE(field->isCaretShown());
    // Half a second later the caret is in the dark half of its blink, and then no mark at all may
    // remain.
    advance(500);
    EXPECT_FALSE(field->isCaretShown());
    EXPECT_EQ(inkInside(), std::pair(0, 0));
}

// The slogan's large lines are drawn from an image of themselves: a change
// of theme draws them in the new colours, as a page made in that theme.
TEST_F(LaunchPageTest, TheSloganFollowsTheTheme) {
    // Grabs the slogan's area from the whole page, so the ground behind the letters is part of the
    // comparison.
    auto sloganOf = [this] {
        QWidget* slogan = find(m_page, "auth-launch-title");
        return m_page->grab(QRect(slogan->mapTo(m_page, QPoint()), slogan->size())).toImage();
    };
    make({1440, 900}, inputs());
    advance(900);
    const QImage mist = sloganOf();
    // The theme changes under a living page, with only an update asked for; an image kept from the
    // old theme would show up here.
    KeltoColors::use(InterfaceTheme::midnight);
    m_page->update();
    const QImage changed = sloganOf();
    // make() assigns a new page right away, so the pointer needs no clearing. The same 900 ms then
    // bring it to the state the first page was compared in.
    delete m_page;
    make({1440, 900}, inputs());
    advance(900);
    const QImage made = sloganOf();
    // Lines this large are the ones drawn from an image.
    KeltoTextBlock* line = find(m_page, "auth-launch-title")->findChildren<KeltoTextBlock*>().value(0);
    ASSERT_NE(line, nullptr);
    // Makes sure the window is large enough for the case this test is about; smaller lines would
    // pass without testing it.
    ASSERT_GE(line->style().pixelSize, 64);
    // Both checks are needed: different from the old theme proves something changed, equal to the
    // fresh page proves it changed fully.
    EXPECT_NE(changed, mist);
    EXPECT_EQ(changed, made);
}

// While the page is opaque Qt need not paint the workbench under every
// stage frame; once the page fades the workbench shows through.
// Each widget the intro fades in has had its first paint (fonts loaded,
// text laid out) before it starts to show, one an early intro frame.
TEST_F(LaunchPageTest, TheIntroPaintsEachPartOnceBeforeBringingItIn) {
    // Counts paint events for each object and returns false, so the events still reach their
    // widgets.
    struct Paints : QObject {
        QHash<QObject*, int> count;
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++count[watched];
            return false;
        }
    } paints;
    // Installed on the application before the page is made, so no first paint is missed.
    qApp->installEventFilter(&paints);
    make({1440, 900}, inputs());
    // Until just before the sign-in form starts to arrive.
    advance(qint64(launchpage::kIntroAction.begin * AuthLaunchPage::kIntroMs) - 20);
    // Removed as soon as counting is done; the filter is a local object and the page outlives this
    // test body.
    qApp->removeEventFilter(&paints);
    ASSERT_TRUE(form());
    QList<QWidget*> parts = form()->findChildren<QWidget*>();
    parts << form();
    int checked = 0;
    for (QWidget* part : parts) {
        // Hidden parts and parts without a size get no paint event, so they can't be held to the
        // rule.
        if (!part->isVisibleTo(m_page) || part->size().isEmpty()) continue;
        ++checked;
        EXPECT_GT(paints.count.value(part), 0)
            << part->metaObject()->className() << " " << qPrintable(part->objectName());
    }
    // Guards against the loop skipping nearly everything and passing without a real check.
    EXPECT_GT(checked, 4);
}

TEST_F(LaunchPageTest, TheWorkbenchBeneathIsPaintedOnlyOnceThePageFades) {
    class Workbench : public QWidget {
    public:
        using QWidget::QWidget;
        int paints = 0;

    protected:
        void paintEvent(QPaintEvent*) override { ++paints; }
    };
    m_window.resize(1200, 800);
    // Created before the overlay, so it lies beneath it among the window's children.
    auto* workbench = new Workbench(&m_window);
    workbench->setGeometry(m_window.rect());
    // Uses the overlay directly and not make(), because the leave started by an inactive input is
    // what has to reveal the workbench.
    auto overlay = std::make_unique<AuthLaunchOverlay>(inputs(), &m_window);
    overlay->setGeometry(m_window.rect());
    m_window.show();
    // Lets the intro run before the count is taken, so paints from the first showing don't matter.
    advance(900);
    const int before = workbench->paints;
    // Another half second of stage frames may not cost the workbench a single paint.
    advance(500);
    EXPECT_EQ(workbench->paints, before);
    AuthLaunchInputs in = inputs();
    in.active = false;
    overlay->setInputs(in);
    // Part of the way into the leave the overlay is translucent, so the workbench has to be drawn
    // under it.
    advance(120);
    EXPECT_GT(workbench->paints, before);
}

// The glide onto the workbench's anchor, measured once per leave.
class LaunchGlideTest : public LaunchPageTest {
protected:
    // The anchor is a child of the window and visible, the two things a glide needs besides
    // enabled animations.
    LaunchHandoffAnchor* anchorAt(QRect rect) {
        auto* anchor = new LaunchHandoffAnchor(new KeltoBrandMark(28), &m_window);
        anchor->setGeometry(rect);
        anchor->show();
        return anchor;
    }
    // The tests set its value directly, so each check sees an exact point of the leave without
    // running the clock.
    KeltoAnimationController m_leave{240};
};

TEST_F(LaunchGlideTest, TheMarkLandsOnTheAnchorAndCoversItUntil88Percent) {
    LaunchHandoffAnchor* anchor = anchorAt({30, 50, 28, 28});
    make({1200, 800}, inputs(), &m_leave);
    anchor->stackUnder(m_page);
    advance(900);
    const QPointF start = m_page->markCentreOnScreen();
    // The glide is measured as soon as the leave has a value above zero. At 0.05 the mark hasn't
    // moved yet, but the anchor is already covered so that two marks don't show.
    m_leave.setValue(0.05);
    ASSERT_TRUE(m_page->glide().has_value());
    EXPECT_TRUE(LaunchHandoffAnchor::isCovered());
    EXPECT_EQ(m_page->markCentreOnScreen(), start);
    const QPointF target = QRectF(*LaunchHandoffAnchor::rect()).center();
    // The mark has arrived at 0.85, before the cover ends at 0.88, so it rests on the anchor for a
    // moment and hides the exchange.
    m_leave.setValue(0.85);
    EXPECT_NEAR(m_page->markCentreOnScreen().x(), target.x(), 1e-9);
    EXPECT_NEAR(m_page->markCentreOnScreen().y(), target.y(), 1e-9);
    EXPECT_DOUBLE_EQ(m_page->markOpacity(), 1.0);
    // Just below and exactly at the limit: at 0.88 itself the anchor is already uncovered.
    m_leave.setValue(0.879);
    EXPECT_TRUE(LaunchHandoffAnchor::isCovered());
    m_leave.setValue(0.88);
    EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
    // Halfway between 0.88 and 1 the mark is fading out over the anchor's own, while the
    // background's stretch already ended at 0.85.
    m_leave.setValue(0.94);
    EXPECT_NEAR(m_page->markOpacity(), 1 - launchLeaveProgress(0.94, 0.88, 1.0), 1e-9);
    EXPECT_NEAR(m_page->backgroundOpacity(), 1 - launchLeaveProgress(0.94, 0.15, 0.85), 1e-12);

    // Back to 0: uncovered, and the next leave measures afresh.
    m_leave.setValue(0.5);
    m_leave.setValue(0.0);
    EXPECT_FALSE(m_page->glide().has_value());
    EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
    // Moving the anchor between two leaves shows that the target isn't kept from the first one.
    anchor->move(300, 60);
    m_leave.setValue(0.85);
    const QPointF moved = QRectF(*LaunchHandoffAnchor::rect()).center();
    EXPECT_NEAR(m_page->markCentreOnScreen().x(), moved.x(), 1e-9);

    // Going away mid-flight gives the anchor back.
    m_leave.setValue(0.5);
    EXPECT_TRUE(LaunchHandoffAnchor::isCovered());
    // The cover is shared state and not the page's own, so a page deleted in mid-leave has to lift
    // it or the workbench would stay without its mark.
    delete m_page;
    m_page = nullptr;
    EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
}

TEST_F(LaunchGlideTest, WithoutAnAnchorAHiddenOneOrUnderReducedMotionTheMarkOnlyFades) {
    enum Case { none, hidden, reduced };
    for (Case c : {none, hidden, reduced}) {
        SCOPED_TRACE(int(c));
        // Each pass owns its anchor, so it is gone before the next case looks for one.
        std::unique_ptr<LaunchHandoffAnchor> anchor;
        if (c != none) anchor.reset(anchorAt({30, 50, 28, 28}));
        if (c == hidden) anchor->hide();
        // Only in the last case are animations off; there the anchor exists and is visible, so the
        // setting alone must prevent the glide.
        test::setAnimations(c != reduced);
        make({1200, 800}, inputs(), &m_leave);
        advance(900);
        const QPointF start = m_page->markCentreOnScreen();
        m_leave.setValue(0.15);
        EXPECT_FALSE(m_page->glide().has_value());
        EXPECT_FALSE(LaunchHandoffAnchor::isCovered());
        // Without a glide the mark fades with the other parts over the first 30 percent; 0.15 is
        // the middle of that stretch.
        EXPECT_NEAR(m_page->markOpacity(), 1 - launchLeaveProgress(0.15, 0.0, 0.3), 1e-9);
        m_leave.setValue(0.85);
        // The mark is gone by now and hasn't moved at any of the points checked.
        EXPECT_EQ(m_page->markCentreOnScreen(), start);
        EXPECT_EQ(m_page->markOpacity(), 0.0);
        // The leave animation is shared by the three passes, so it goes back to zero before the
        // next page is made.
        m_leave.setValue(0.0);
        delete m_page;
        m_page = nullptr;
    }
}

TEST_F(LaunchGlideTest, PartsLeaveOnTheirOwnStretches) {
    make({1200, 800}, inputs(), &m_leave);
    advance(900);
    QWidget* title = find(m_page, "auth-launch-signin-heading");
    m_leave.setValue(0.15);
    EXPECT_NEAR(opacityOf(title), 1 - launchLeaveProgress(0.15, 0.0, 0.3), 1e-9);
    // The background waits until 0.15 before it starts to fade, when the heading is already
    // halfway through its stretch.
    EXPECT_EQ(m_page->backgroundOpacity(), 1.0);
    m_leave.setValue(0.3);
    EXPECT_EQ(opacityOf(title), 0.0);
    EXPECT_NEAR(m_page->backgroundOpacity(), 1 - launchLeaveProgress(0.3, 0.15, 0.85), 1e-9);
    // The slogan leaves over the first 35 %, rising 10 px.
    QWidget* line = find(m_page, "auth-launch-title")->findChildren<KeltoTextBlock*>().value(0);
    ASSERT_NE(line, nullptr);
    // 0.175 is the middle of the slogan's stretch, where both its opacity and its rise are under
    // way and follow the same eased progress.
    m_leave.setValue(0.175);
    auto* effect = qobject_cast<KeltoMotionEffect*>(line->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    const double q = launchLeaveProgress(0.175, 0.0, 0.35);
    EXPECT_NEAR(effect->opacity(), 1 - q, 1e-9);
    EXPECT_NEAR(effect->offset().y(), -10 * q, 1e-9);
}

TEST_F(LaunchGlideTest, LeaveProgressPausesForItsStartShare) {
    KeltoAnimationController exit(256);
    // The start share is 16 / 256 = 0.0625. Up to there the progress is 0, and the rest is
    // stretched to the full range: an exit at 0.5 gives 0.4375 / 0.9375, about 0.467.
    LeaveProgress leave(&exit, 16.0 / 256);
    exit.setValue(16.0 / 256);
    EXPECT_EQ(leave.value(), 0.0);
    exit.setValue(0.5);
    EXPECT_NEAR(leave.value(), (0.5 - 0.0625) / 0.9375, 1e-12);
    // A start share of 1 leaves no range to divide by. The progress then stays at 0 even when the
    // exit has reached 1.
    leave.setFrom(1.0);
    EXPECT_EQ(leave.value(), 0.0);
    exit.setValue(1.0);
    EXPECT_EQ(leave.value(), 0.0);
    int changes = 0;
    QObject::connect(&leave, &KeltoAnimation::valueChanged, [&] { ++changes; });
    // Changing the share has to recompute the value at once and announce it exactly once, although
    // the exit animation itself didn't move.
    leave.setFrom(0.0);
    EXPECT_EQ(leave.value(), 1.0);
    EXPECT_EQ(changes, 1);
}

// Pictures of every phase, wide and narrow, in a light and a dark theme.
TEST_F(LaunchPageTest, Pictures) {
    // The pictures are for looking at; the test only requires that each one can be saved.
    const QString dir = test::artifactDir(QStringLiteral("launch"));
    for (auto [theme, themeName] : {std::pair{InterfaceTheme::mist, "mist"}, {InterfaceTheme::midnight, "midnight"}}) {
        KeltoColors::use(theme);
        // The workbench's ground shows through the page's hairline.
        m_window.setAutoFillBackground(true);
        QPalette ground = m_window.palette();
        ground.setColor(QPalette::Window, KeltoColors::paper());
        m_window.setPalette(ground);
        for (auto [size, sizeName] : {std::pair{QSize(1440, 900), "wide"}, {QSize(760, 860), "narrow"}}) {
            for (const char* phase : {"checking", "signin-error", "waiting", "opening"}) {
                const QString name = QStringLiteral("page-%1-%2-%3").arg(themeName, sizeName, phase);
                const QString p = QString::fromLatin1(phase);
                // Readiness is what separates the checking picture from the others.
                AuthLaunchInputs in = inputs(p != "checking");
                make(size, in);
                if (p == "signin-error") {
                    type(form()->emailField(), QStringLiteral("ada@example.com"));
                    type(form()->passwordField(), QStringLiteral("wrong"));
                    in.error = QStringLiteral("邮箱或密码错误。");
                } else if (p == "waiting" || p == "opening") {
                    in.busy = true;
                    in.browserSignInPending = true;
                }
                m_page->setInputs(in);
                // Opening can't be asked for directly: the page must have been waiting first, so
                // the pending flag is set above and dropped here.
                if (p == "opening") {
                    in.browserSignInPending = false;
                    m_page->setInputs(in);
                }
                // Long enough on the manual clock for the intro and the change of phase to settle
                // before the picture is taken.
                advance(3000);
                ASSERT_TRUE(m_window.grab().save(dir + QStringLiteral("/%1.png").arg(name))) << name.toStdString();
                delete m_page;
                m_page = nullptr;
            }
        }
    }
}

}  // namespace
}  // namespace kelto
