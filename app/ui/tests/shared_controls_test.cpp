/*
 * Drives the shared widgets with simulated taps, keys and a manual clock, and reads back their
 * colours, geometry, accessibility state and answers. The fixture owns one window with a route
 * overlay on it; dialogs are opened as coroutines that store what they return in an Answer. Time
 * moves only when a test advances the clock, which is what carries slides, fades and the resuming
 * of those coroutines forward. Tests therefore advance after closing a route and before reading
 * its answer.
 */
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/attachment_chip.h"
#include "app/ui/views/dark_button.h"
#include "app/ui/views/kelto_confirm.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_switch.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_text_block.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/ui/views/panel_surface.h"
#include "app/ui/views/paper_button.h"

#include "engine/desktop_settings.h"
#include "engine/testing/test_support.h"

#include "app/ui/tests/widget_test_support.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

namespace kelto {
namespace {

using colormath::withAlpha;

class SharedControlsTest : public ::testing::Test {
protected:
    // Animations and theme are process-wide settings, so they are set again before each test. A
    // test may switch either without putting it back.
    void SetUp() override {
        test::setAnimations(true);
        KeltoColors::use(InterfaceTheme::light);
        m_window = std::make_unique<QWidget>();
        m_window->resize(800, 600);
        m_overlay = new KeltoRouteOverlay(m_window.get());
        m_window->show();
    }
    void TearDown() override {
        // The window goes first, so its widgets are gone before the theme and the overrides are
        // reset.
        m_window.reset();
        KeltoColors::use(InterfaceTheme::light);
        desktopsettings::clearOverrides();
    }
    void advance(qint64 ms) { test::advanceFrames(*m_clock, ms); }
    // The dialog of the top route (a closed one lingers until deleted later).
    KeltoDialog* openDialog() const {
        // Null when no route is open, when the top route has no widget, or when that widget holds
        // no dialog.
        KeltoOverlayRoute* route = m_overlay->top();
        return route && route->widget() ? route->widget()->findChild<KeltoDialog*>() : nullptr;
    }

    // An empty value can mean not answered yet or closed without a choice; resumptions tells the
    // two apart, and a count above 1 would show a double answer.
    struct Answer {
        std::optional<bool> value;
        int resumptions = 0;
    };
    // The coroutine runs straight away up to its co_await, so the dialog is already open when this
    // returns. The answer is written after resuming and must outlive that moment, and the caller
    // keeps the task in a local meanwhile.
    static QCoro::Task<> confirm(QWidget* context, bool danger, Answer* answer) {
        QCoro::Task<bool> asked = showKeltoConfirm(context, QStringLiteral("删除"), QStringLiteral("删除后无法恢复。"),
                                                   QStringLiteral("删除这个对话？"), danger);
        const bool value = co_await asked;
        answer->value = value;
        ++answer->resumptions;
    }
    // Like confirm, but the result stays optional: a dialog closed without a choice gives nullopt,
    // where the confirmation turns that into false.
    static QCoro::Task<> show(QWidget* context, KeltoDialog* dialog, Answer* answer) {
        QCoro::Task<std::optional<bool>> shown = showKeltoDialog(context, dialog);
        const std::optional<bool> value = co_await shown;
        answer->value = value;
        ++answer->resumptions;
    }

    // Declared before the window, so it is destroyed after it and the widgets have their clock to
    // the end.
    test::ScopedManualClock m_clock;
    std::unique_ptr<QWidget> m_window;
    // Owned by the window as its child. It dangles once m_window is reset, so a test that destroys
    // the window must not touch it afterwards.
    KeltoRouteOverlay* m_overlay = nullptr;
};

// --- switch ---

TEST_F(SharedControlsTest, SwitchWithoutOnChangedShowsTheDisabledTrackAndIgnoresTaps) {
    for (bool value : {false, true}) {
        // The null callback is what disables the switch. The red active colour must not show even
        // when the value is true.
        KeltoSwitch sw(value, nullptr, QColor(Qt::red), QStringLiteral("自动保存"), m_window.get());
        sw.show();
        EXPECT_EQ(sw.size(), QSize(42, 36));
        EXPECT_EQ(sw.trackColor(), withAlpha(KeltoColors::ink(), 0.12));
        test::tap(&sw);
        // Longer than the 140 ms slide, so a change wrongly started by the tap would be finished
        // and visible by now.
        advance(200);
        EXPECT_EQ(sw.value(), value);
        EXPECT_EQ(sw.trackColor(), withAlpha(KeltoColors::ink(), 0.12));
        EXPECT_EQ(sw.thumbPosition(), value ? 1.0 : 0.0);
        QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(&sw);
        ASSERT_TRUE(a11y);
        EXPECT_EQ(a11y->text(QAccessible::Name), QStringLiteral("自动保存"));
        EXPECT_EQ(a11y->role(), QAccessible::CheckBox);
        // A disabled switch still reports its value to assistive tools, as a check box that is
        // checked or not.
        EXPECT_TRUE(a11y->state().disabled);
        EXPECT_EQ(bool(a11y->state().checked), value);
    }
}

TEST_F(SharedControlsTest, SwitchTapAsksForTheOtherValueAndSlidesOnTheClock) {
    QList<bool> asked;
    // The callback needs the switch, which does not exist yet while its arguments are built. The
    // pointer is filled in right after construction, before a tap can run the callback.
    KeltoSwitch* self = nullptr;
    KeltoSwitch sw(
        false,
        [&](bool v) {
            asked << v;
            self->setValue(v);
        },
        std::nullopt, QStringLiteral("通知"), m_window.get());
    self = &sw;
    sw.show();
    EXPECT_EQ(sw.trackColor(), withAlpha(KeltoColors::ink(), 0.22));
    EXPECT_EQ(sw.thumbRect(), QRectF(11, 11, 14, 14));

    test::tap(&sw);
    EXPECT_EQ(asked, QList<bool>{true});
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&sw)->state().checked);
    // The slide takes 140 ms, so 70 ms puts the thumb halfway; its left edge travels from 11 to
    // 25.
    m_clock->advance(70);
    EXPECT_NEAR(sw.thumbPosition(), 0.5, 1e-9);  // linear
    m_clock->advance(70);
    EXPECT_EQ(sw.thumbPosition(), 1.0);
    EXPECT_EQ(sw.thumbRect(), QRectF(25, 11, 14, 14));
    EXPECT_EQ(sw.trackColor(), KeltoColors::skyDeep());

    // A change mid-way turns back from where the thumb is.
    test::tap(&sw);
    // Going off from 1.0, 35 of 140 ms leave the thumb at 0.75. Setting the value back must start
    // from there, without a jump to either end.
    m_clock->advance(35);
    sw.setValue(true);
    EXPECT_NEAR(sw.thumbPosition(), 0.75, 1e-9);
    m_clock->advance(140);
    EXPECT_EQ(sw.thumbPosition(), 1.0);

    // Reduced motion jumps.
    test::setAnimations(false);
    sw.setActiveColor(QColor(Qt::red));
    // With animations off, the position and track colour are final right after the tap, with no
    // clock step in between.
    test::tap(&sw);
    EXPECT_EQ(sw.thumbPosition(), 0.0);
    EXPECT_EQ(sw.trackColor(), withAlpha(KeltoColors::ink(), 0.22));
    sw.setValue(true);
    EXPECT_EQ(sw.trackColor(), QColor(Qt::red));
    // Only the three taps are listed. Neither of the two direct setValue(true) calls reaches the
    // callback, so setting a value from code cannot loop back through it.
    EXPECT_EQ(asked, (QList<bool>{true, false, false}));
}

// --- text action ---

TEST_F(SharedControlsTest, TextActionColourFollowsItsState) {
    // The expected colour is a function and not a value, because it has to be read after the loop
    // has switched the theme.
    struct Case {
        bool pressable;
        bool danger;
        QColor (*expected)();
    };
    const Case cases[] = {
        {false, false, &KeltoColors::inkFaint},
        {false, true, &KeltoColors::inkFaint},
        {true, false, &KeltoColors::skyDeep},
        {true, true, &KeltoColors::danger},
    };
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        for (const Case& c : cases) {
            // An empty function makes the action unpressable, and that outranks danger: both
            // unpressable rows expect the faint ink.
            KeltoTextAction action(QStringLiteral("撤销"), c.pressable ? std::function<void()>([] {}) : nullptr,
                                   c.danger);
            EXPECT_EQ(action.textColor(), c.expected()) << c.pressable << c.danger;
            EXPECT_EQ(action.isEnabled(), c.pressable);
        }
    }
}

TEST_F(SharedControlsTest, NudgedTextActionIsHitWhereItIsDrawn) {
    int pressed = 0;
    // The nudge draws the action 6 pixels to the right of its layout slot and moves the area that
    // reacts with it. A tap at x = 3 lies left of the drawn shape and misses; one 2 pixels short
    // of the slot's right edge hits.
    auto* action = new KeltoTextAction(
        QStringLiteral("重试"), [&] { ++pressed; }, false, true, m_window.get());
    action->move(100, 100);
    action->resize(action->sizeHint());
    action->show();
    EXPECT_EQ(action->geometry().topLeft(), QPoint(100, 100));  // the layout slot does not move
    EXPECT_EQ(KeltoMotionEffect::on(action)->offset(), QPointF(6, 0));
    const double y = action->height() / 2.0;
    test::tap(action, QPointF(3, y));
    EXPECT_EQ(pressed, 0);
    test::tap(action, QPointF(action->width() - 2, y));
    EXPECT_EQ(pressed, 1);
}

// --- buttons ---

TEST_F(SharedControlsTest, ButtonsWrapTheirLabelAndFollowEnabled) {
    int pressed = 0;
    // The height is 32 while the label fits on one line and grows once the width forces a wrap, so
    // a layout has to ask heightForWidth and not rely on the hint.
    PaperButton paper(QStringLiteral("Keep everything exactly as it is now"), [&] { ++pressed; });
    EXPECT_EQ(paper.sizeHint().height(), 32);
    EXPECT_GT(paper.heightForWidth(120), 32);  // soft-wraps
    EXPECT_EQ(paper.borderColor(), withAlpha(KeltoColors::inkFaint(), 0.25));
    test::tap(&paper);
    EXPECT_EQ(pressed, 1);
    // It has a callback but is switched off by the last argument, so the tap below must leave the
    // count at 1.
    DarkButton dark(
        QString(), [&] { ++pressed; }, false);
    EXPECT_EQ(dark.sizeHint(), QSize(36, 32));              // the minimum size
    EXPECT_NE(dark.backgroundColor(), KeltoColors::ink());  // the disabled look
    test::tap(&dark);
    EXPECT_EQ(pressed, 1);
}

TEST_F(SharedControlsTest, PanelSurfaceKeepsItsChildInsideBorderAndPadding) {
    auto* child = new QWidget;
    PanelSurface panel(child, QMargins(16, 12, 16, 12), m_window.get());
    EXPECT_EQ(panel.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    panel.resize(300, 100);
    panel.show();
    // A border of 1 pixel adds to the padding: the child starts at 16 + 1 and 12 + 1, and loses 2
    // * 17 = 34 in width and 2 * 13 = 26 in height, leaving 266 by 74.
    EXPECT_EQ(child->geometry(), QRect(17, 13, 300 - 34, 100 - 26));
}

TEST_F(SharedControlsTest, DangerConfirmButtonColours) {
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        const bool dark = colormath::isDark(KeltoColors::paper());
        EXPECT_EQ(dark, theme == InterfaceTheme::dark);
        for (bool danger : {false, true}) {
            Answer answer;
            QCoro::Task<> running = confirm(m_window.get(), danger, &answer);
            KeltoDialog* dialog = openDialog();
            ASSERT_TRUE(dialog);
            ASSERT_EQ(dialog->actions().size(), 2);
            auto* cancel = qobject_cast<PaperButton*>(dialog->actions()[0]);
            auto* confirmButton = qobject_cast<DarkButton*>(dialog->actions()[1]);
            ASSERT_TRUE(cancel && confirmButton);
            EXPECT_EQ(cancel->label(), S::cancel_());
            EXPECT_EQ(confirmButton->label(), QStringLiteral("删除"));
            EXPECT_EQ(confirmButton->backgroundColor(), danger ? KeltoColors::danger() : KeltoColors::ink());
            // The label on a danger button is white in the light theme and paper in the dark one.
            // An ordinary confirm button uses the soft paper colour in both, over ink.
            const QColor text = danger ? (dark ? KeltoColors::paper() : QColor(Qt::white)) : KeltoColors::paperSoft();
            EXPECT_EQ(confirmButton->foregroundColor(), text) << int(theme) << danger;
            // Removing the route makes no choice, which a confirmation reports as false. The step
            // of the clock lets the coroutine resume while this round's answer still exists.
            m_overlay->remove(m_overlay->top());
            advance(16);
            EXPECT_EQ(answer.value, false);
        }
    }
}

// --- dialog and confirmation ---

TEST_F(SharedControlsTest, ConfirmIsTrueOnlyForTheConfirmButton) {
    // These are the four ways out of a confirmation. Only the button yields true; cancelling,
    // pressing the barrier and Escape must not be told apart by the caller.
    enum class Way { confirm, cancel, barrier, escape };
    const std::pair<Way, bool> cases[] = {
        {Way::confirm, true}, {Way::cancel, false}, {Way::barrier, false}, {Way::escape, false}};
    for (const auto& [way, expected] : cases) {
        Answer answer;
        QCoro::Task<> running = confirm(m_window.get(), false, &answer);
        advance(200);
        KeltoDialog* dialog = openDialog();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->maxWidth(), 420);
        switch (way) {
            case Way::confirm: test::tap(dialog->actions()[1]); break;
            case Way::cancel: test::tap(dialog->actions()[0]); break;
            // The point lies in the window's corner, outside a centred dialog at most 420 wide in
            // 800, so the press lands on the barrier.
            case Way::barrier: test::pressAt(m_window.get(), QPoint(5, 5)); break;
            case Way::escape: test::key(dialog->actions()[0], Qt::Key_Escape); break;
        }
        // A second answer while it leaves changes nothing.
        test::tap(dialog->actions()[way == Way::confirm ? 0 : 1]);
        advance(400);
        EXPECT_EQ(answer.value, expected) << int(way);
        EXPECT_EQ(answer.resumptions, 1);
        EXPECT_EQ(m_overlay->routeCount(), 0);
    }
}

TEST_F(SharedControlsTest, ConfirmAnswersOnceWhenTheWindowGoesAway) {
    // The answer is a local of the test and not part of the window, so it is still there when the
    // coroutine resumes after the window's destruction.
    Answer answer;
    QCoro::Task<> running = confirm(m_window.get(), true, &answer);
    advance(100);
    ASSERT_TRUE(openDialog());
    m_window.reset();                  // the overlay, the route and the dialog go with it
    // Resuming there would run the caller's code amid half-destroyed widgets. The answer follows
    // once the clock moves on.
    EXPECT_EQ(answer.resumptions, 0);  // not from inside the destruction
    advance(400);
    EXPECT_EQ(answer.value, false);
    EXPECT_EQ(answer.resumptions, 1);

    Answer without;
    QWidget lonely;  // no overlay: answered at once
    QCoro::Task<> second = confirm(&lonely, false, &without);
    advance(16);
    EXPECT_EQ(without.value, false);
    EXPECT_EQ(without.resumptions, 1);
}

TEST_F(SharedControlsTest, DialogIsCentredWithinTheInsetAndFadesIn) {
    auto text = [](int words) {
        QStringList w;
        for (int i = 0; i < words; ++i) w << QStringLiteral("word");
        return new KeltoTextBlock(w.join(QLatin1Char(' ')), {13, 400, 1.55});
    };
    struct Case {
        QSize window;
        int words;
        double maxWidth;
        int x, width;
    };
    // The dialog is centred, so x is half the space left over: (800 - 280) / 2 = 260 and (800 -
    // 420) / 2 = 190. The inset is 20 on each side and beats the 280 minimum: a 300-wide window
    // leaves 260. An infinite maxWidth is bounded by the inset alone, 800 - 40 = 760.
    const Case cases[] = {
        {{800, 600}, 1, 420, 260, 280},    // the 280 minimum
        {{800, 600}, 200, 420, 190, 420},  // capped at maxWidth
        {{800, 600}, 1, 200, 260, 280},    // the minimum wins over maxWidth
        {{300, 600}, 200, 420, 20, 260},   // the window less the inset
        {{800, 600}, 200, std::numeric_limits<double>::infinity(), 20, 760},
    };
    for (const Case& c : cases) {
        m_window->resize(c.window);
        Answer answer;
        auto* ok = new DarkButton(QStringLiteral("好"), nullptr);
        auto* shown = new KeltoDialog(QStringLiteral("标题"), text(c.words), {ok}, c.maxWidth);
        QCoro::Task<> running = show(m_window.get(), shown, &answer);
        KeltoOverlayRoute* route = m_overlay->top();
        ASSERT_TRUE(route);
        EXPECT_EQ(route->barrierColor, withAlpha(Qt::black, 0.54));
        KeltoDialog* dialog = openDialog();
        // At 60 ms the fade must still be running, and at 180 ms in total it must have reached
        // exactly 1. The geometry is read after that.
        advance(60);
        EXPECT_LT(KeltoMotionEffect::on(route->widget())->opacity(), 1.0);
        advance(120);
        EXPECT_EQ(KeltoMotionEffect::on(route->widget())->opacity(), 1.0);
        const QRect g = dialog->geometry();
        EXPECT_EQ(g.x(), c.x) << c.words << " " << c.window.width() << " " << c.maxWidth;
        EXPECT_EQ(g.width(), c.width);
        EXPECT_NEAR(g.center().y(), c.window.height() / 2.0, 1.0);
        // QRect::right() and bottom() name the last pixel inside, so width - 21 leaves 20 free
        // pixels to the right and height - 17 leaves 16 below.
        EXPECT_EQ(ok->geometry().right(), g.width() - 21);  // right-aligned in the padding
        EXPECT_EQ(ok->geometry().bottom(), g.height() - 17);
        m_overlay->remove(route);
        // The coroutine resumes on this step. It has to happen within the round, because the
        // answer it writes to is local to the loop.
        advance(16);
        EXPECT_EQ(answer.value, std::nullopt);  // removed without a choice
        EXPECT_EQ(answer.resumptions, 1);
    }

    // A body taller than the window scrolls inside a dialog of the window's
    // height less the inset; the actions stay at the bottom.
    m_window->resize(800, 600);
    auto* tall = new QWidget;
    tall->setMinimumSize(100, 2000);
    auto* ok = new PaperButton(QStringLiteral("好"), nullptr);
    auto* dialog = new KeltoDialog(QStringLiteral("标题"), tall, {ok}, 420, true);
    Answer answer;
    QCoro::Task<> running = show(m_window.get(), dialog, &answer);
    advance(200);
    // The height is 600 less 20 above and below. The body asks for 2000, so the remainder has to
    // be reached by the scroll bar. The 100-wide body leaves the width at its minimum of 280.
    EXPECT_EQ(dialog->geometry(), QRect(260, 20, 280, 560));
    EXPECT_GT(dialog->scrollArea()->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(ok->geometry().bottom(), 560 - 17);
    // The value stays empty either way, so it is the single resumption below that covers the close
    // by Escape.
    test::tap(ok);  // an action without a choice leaves it open
    test::key(ok, Qt::Key_Escape);
    advance(200);
    EXPECT_EQ(answer.value, std::nullopt);
    EXPECT_EQ(answer.resumptions, 1);
}

// With two dialogs open, the upper one's barrier lies between them: the
// lower dialog is dimmed, the upper one is not.
TEST_F(SharedControlsTest, ASecondDialogDimsTheFirst) {
    auto words = [](int n) {
        QStringList w;
        for (int i = 0; i < n; ++i) w << QStringLiteral("word");
        return new KeltoTextBlock(w.join(QLatin1Char(' ')), {13, 400, 1.55});
    };
    Answer first, second;
    // At 600 wide the lower dialog reaches well past the 280 of the upper one on both sides, which
    // leaves part of it uncovered for the pixel check.
    QCoro::Task<> a = show(m_window.get(), new KeltoDialog(QStringLiteral("First"), words(200), {}, 600), &first);
    advance(200);
    KeltoDialog* lower = openDialog();
    ASSERT_TRUE(lower);
    QCoro::Task<> b = show(m_window.get(), new KeltoDialog(QStringLiteral("Second"), words(1), {}, 280), &second);
    advance(200);
    KeltoDialog* upper = openDialog();
    ASSERT_TRUE(upper && upper != lower);
    const QImage image = m_window->grab().toImage();
    image.save(test::artifactDir(QStringLiteral("shared_controls")) + QStringLiteral("/two-dialogs.png"));

    // A black barrier of alpha 0.54 leaves 46 percent of each channel: 250 would become about 115.
    // The tolerance of 3 absorbs rounding in the blend.
    const double keep = 1 - withAlpha(Qt::black, 0.54).alphaF();
    const QColor panel = KeltoColors::paperSoft();
    // 12 pixels in from the left edge falls in the padding beside the text, so the sampled pixel
    // is plain panel colour. The assertion after it makes sure the upper dialog does not cover the
    // point.
    const QPoint onLower = lower->geometry().topLeft() + QPoint(12, lower->height() / 2);
    ASSERT_FALSE(upper->geometry().contains(onLower));
    const QColor dimmed = image.pixelColor(onLower);
    EXPECT_NEAR(dimmed.red(), panel.red() * keep, 3);
    EXPECT_NEAR(dimmed.green(), panel.green() * keep, 3);
    EXPECT_NEAR(dimmed.blue(), panel.blue() * keep, 3);
    // The upper panel must match exactly, with no tolerance: its own barrier lies beneath it.
    EXPECT_EQ(image.pixelColor(upper->geometry().topLeft() + QPoint(12, upper->height() / 2)).rgb(), panel.rgb());

    // A press outside the upper dialog dismisses it alone.
    test::pressAt(m_window.get(), QPoint(5, 5));
    advance(400);
    EXPECT_EQ(second.resumptions, 1);
    EXPECT_EQ(first.resumptions, 0);
    EXPECT_EQ(openDialog(), lower);
    // The first dialog is closed too, and the clock moved, so that its coroutine ends while the
    // answer it writes to is still in scope.
    m_overlay->remove(m_overlay->top());
    advance(16);
}

// A text block keeps one layout: painting again reshapes nothing, a new
// text or width lays it out once more.
TEST_F(SharedControlsTest, TextBlockLaysItsTextOutAgainOnlyWhenItChanges) {
    auto* block = new KeltoTextBlock(QStringLiteral("Streaming"), {13, 400, 1.35}, nullptr, m_window.get());
    block->setGeometry(10, 10, 200, 40);
    block->show();
    block->grab();
    // The count is cumulative, so each check below compares it with a reading taken earlier and
    // not with a fixed number.
    const int first = block->textLayout().layouts();
    for (int i = 0; i < 5; ++i) block->grab();
    EXPECT_EQ(block->textLayout().layouts(), first);
    QString text = QStringLiteral("Streaming");
    for (int i = 0; i < 10; ++i) {
        text += QStringLiteral(" word");
        block->setText(text);
        block->grab();
        // The first grab after setText may lay the text out; the second, with nothing changed,
        // must not add to the count.
        const int once = block->textLayout().layouts();
        block->grab();
        EXPECT_EQ(block->textLayout().layouts(), once);
    }
    // At most the wrapped and the unwrapped measure per new text.
    EXPECT_LE(block->textLayout().layouts(), first + 20);
    const int before = block->textLayout().layouts();
    // The width goes from 200 to 120 and costs one new layout. The second grab at the same size
    // costs none.
    block->resize(120, 60);
    block->grab();
    block->grab();
    EXPECT_EQ(block->textLayout().layouts(), before + 1);
    // A layout asking heights at a few widths in turn shapes each once.
    const int narrow = block->heightForWidth(60), wide = block->heightForWidth(400);
    // Both widths have been measured by now. Asking for them in turn must be answered from memory,
    // which takes more than one remembered width: with a single one, each question would push out
    // the other's result.
    const int asked = block->textLayout().layouts();
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(block->heightForWidth(60), narrow);
        EXPECT_EQ(block->heightForWidth(400), wide);
    }
    EXPECT_EQ(block->textLayout().layouts(), asked);
    EXPECT_GT(narrow, wide);
}

// --- attachment chip ---

TEST_F(SharedControlsTest, AttachmentChipTooltipFollowsTheDesignComment) {
    // No context gives no tooltip at all, while an empty one or a blank instruction still gives
    // the bare title. A real instruction is trimmed and follows the title after a full-width
    // colon.
    struct Case {
        std::optional<Json> editorContext;
        QString message;
    };
    const Case cases[] = {
        {std::nullopt, QString()},
        {Json::object(), QStringLiteral("设计评论")},
        {Json{{"instruction", "   "}}, QStringLiteral("设计评论")},
        {Json{{"instruction", "  把按钮改成蓝色 "}}, QStringLiteral("设计评论：把按钮改成蓝色")},
    };
    for (const Case& c : cases) {
        AttachmentItem item;
        item.path = QStringLiteral("/tmp/mock.png");
        item.editorContext = c.editorContext;
        AttachmentChip chip(item);
        EXPECT_EQ(KeltoTooltip::messageOf(&chip), c.message);
        EXPECT_EQ(chip.height(), 32);
        // Without a remove callback the chip has no close glyph, and the empty rectangle says so.
        EXPECT_TRUE(chip.closeRect().isEmpty());
    }
}

TEST_F(SharedControlsTest, AttachmentChipCloseGlyphRemoves) {
    AttachmentItem item;
    item.path = QStringLiteral("/tmp/notes-with-a-rather-long-name.pdf");
    int removed = 0;
    auto* chip = new AttachmentChip(
        item, [&] { ++removed; }, m_window.get());
    const QSize hint = chip->sizeHint();
    EXPECT_EQ(hint.height(), 32);
    AttachmentChip plain(item);
    // The close glyph widens the chip by 19 pixels in all, 6 of gap and 13 of glyph, compared with
    // the same item without a callback.
    EXPECT_EQ(hint.width() - plain.sizeHint().width(), 6 + 13);
    chip->resize(hint);
    chip->show();
    const QRectF close = chip->closeRect();
    EXPECT_EQ(close.right(), hint.width() - 11);
    ASSERT_TRUE(chip->closeButton());
    // The button that takes the clicks is a widget of its own and has to stay centred on the drawn
    // glyph.
    EXPECT_EQ(QRectF(chip->closeButton()->geometry()).center().x(), close.center().x());
    EXPECT_EQ(plain.closeButton(), nullptr);
    test::tap(chip, QPointF(20, 16));  // the glyph side does nothing
    EXPECT_EQ(removed, 0);
    // A release without a press is no tap; a tap, Space and Enter remove.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(4, 4), chip->closeButton()->mapToGlobal(QPointF(4, 4)),
                        Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chip->closeButton(), &release);
    EXPECT_EQ(removed, 0);
    test::tap(chip->closeButton());
    EXPECT_EQ(removed, 1);
    // Each key press counts once, taking the total from 1 to 3; a key handled on both press and
    // release would overshoot.
    QTest::keyClick(chip->closeButton(), Qt::Key_Space);
    QTest::keyClick(chip->closeButton(), Qt::Key_Return);
    EXPECT_EQ(removed, 3);
    // The 19 pixels of the close glyph are added to the plain chip's minimum, so the shortage
    // falls on the label alone.
    chip->resize(plain.minimumSizeHint().width() + 19, 32);  // squeezed: the label elides
    EXPECT_LT(chip->width(), hint.width());
}

// A text's natural width is remembered per text and font: asked again in
// another style (size, weight, spacing, monospace) it is measured afresh.
TEST(KeltoTextBlockWidth, RememberedNaturalWidthsFollowTheStyle) {
    const QString texts[] = {QStringLiteral("回到最新"), QStringLiteral("Return to latest"),
                             QStringLiteral("a\nlonger line")};
    // Each style after the first changes a single property: weight, size, spacing or monospace.
    // Widths remembered without one of them would return the first style's width and fail against
    // a freshly built layout.
    const KeltoTextStyle styles[] = {
        {13, 400, 1.35}, {13, 600, 1.35}, {15, 400, 1.35}, {13, 400, 1.35, 0.5}, {13, 400, 1.35, 0, true}};
    for (int round = 0; round < 2; ++round) {  // the second round is answered from memory
        for (const QString& text : texts) {
            for (const KeltoTextStyle& style : styles)
                EXPECT_EQ(KeltoTextBlock::naturalWidth(text, style), KeltoTextLayout(text, style).naturalWidth())
                    << text.toStdString() << " " << style.pixelSize << "/" << style.weight;
        }
    }
}

}  // namespace
}  // namespace kelto
