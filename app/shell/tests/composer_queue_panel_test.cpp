/*
 * Drives the composer's queue panel and its edit dialog as real widgets, finding children by
 * object name and clicking their buttons. `entry` builds the queued inputs, Recorded::controls
 * joins them with callbacks, and the panel's clicks come back as lines in `calls`. The dialog's
 * result comes through a coroutine task instead, with a manual clock moved on by hand while the
 * test waits. The theme is chosen through a static call and outlives a test, so the tests that
 * switch to dark set light again at their end.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <memory>

#include "app/shell/views/composer_queue_panel.h"
#include "app/ui/color_math.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_elided_text.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_text_action.h"
#include "app/ui/views/kelto_theme.h"
#include "app/ui/views/kelto_tooltip.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// The attachment paths are made up and no file is created. A count of 2 gives /tmp/file-0.png and
// /tmp/file-1.png.
QueuedChatInput entry(const QString& id, const QString& text, int attachments = 0) {
    QueuedChatInput input;
    input.id = id;
    input.text = text;
    for (int i = 0; i < attachments; ++i) {
        AttachmentItem item;
        item.path = QStringLiteral("/tmp/file-%1.png").arg(i);
        input.attachments.append(item);
    }
    return input;
}

// Collects the callbacks of all controls made from it in one list, so calls add up across
// setControls. The callbacks hold `this`, so the object must stay alive and in place as long as a
// button can be clicked.
struct Recorded {
    QStringList calls;
    ComposerQueueControls controls(const QList<QueuedChatInput>& items, bool paused) {
        ComposerQueueControls c;
        // Goes through the setter because it fills `itemCount` together with the entries; the slot
        // test below relies on that.
        setQueuedInputs(c, items);
        c.paused = paused;
        c.resume = [this] { calls.append("resume"); };
        c.sendNow = [this](const QString& id) { calls.append("now " + id); };
        c.edit = [this](const QString& id) { calls.append("edit " + id); };
        c.remove = [this](const QString& id) { calls.append("remove " + id); };
        return c;
    }
};

// The second entry has no text and two attachments, which makes its row fall back to the
// attachment count as its label.
const QList<QueuedChatInput> kThree = {entry("queued-1", "把摘要改成三段"), entry("queued-2", "", 2),
                                       entry("queued-3", "最后再检查一遍拼写和格式，然后把结果发给我看看")};

// Gives null when no descendant has both this name and this type. The tests use that to show that
// a button is absent, so a use without a check needs a child that must exist.
template <typename T>
T* child(QWidget& panel, const QString& name) {
    return panel.findChild<T*>(name);
}

// Takes one panel through its states: busy, paused, free with one entry, and empty. Later steps
// use setControls on the same panel, which shows that it rebuilds its header and buttons.
TEST(ComposerQueuePanel, ListsTheQueueAndCallsBackWithTheEntry) {
    KeltoColors::use(InterfaceTheme::light);
    Recorded r;
    ComposerQueuePanel panel(r.controls(kThree, false), true);
    panel.resize(520, panel.sizeHint().height());
    panel.show();
    EXPECT_EQ(panel.headerText(), "待发队列 3 · 完成后自动按序发送");
    // 11.5 points on our fonts: pixels, rounded.
    EXPECT_EQ(child<QLabel>(panel, "composer-queue-header")->font().pixelSize(), 12);
    EXPECT_EQ(child<QWidget>(panel, "composer-resume-queue"), nullptr);  // busy
    for (const QueuedChatInput& input : kThree) {
        EXPECT_EQ(child<QWidget>(panel, "queue-row-" + input.id)->height(), ComposerQueuePanel::kRowHeight);
        auto* now = child<KeltoTextAction>(panel, "queue-now-" + input.id);
        ASSERT_TRUE(now);
        EXPECT_EQ(now->label(), "插话 ↑");
        EXPECT_EQ(KeltoTooltip::messageOf(child<QWidget>(panel, "queue-edit-" + input.id)), "编辑排队消息");
        EXPECT_EQ(child<QWidget>(panel, "queue-remove-" + input.id)->accessibleName(), "移除排队消息");
    }
    auto* attachments = child<KeltoElidedText>(panel, "queue-label-queued-2");
    EXPECT_EQ(attachments->text(), "2 个附件");
    EXPECT_EQ(KeltoTooltip::messageOf(attachments), "2 个附件");

    // Each button is clicked on a different row and out of queue order, so a callback tied to the
    // wrong entry or action would change the recorded list.
    child<QAbstractButton>(panel, "queue-now-queued-2")->click();
    child<QAbstractButton>(panel, "queue-edit-queued-3")->click();
    child<QAbstractButton>(panel, "queue-remove-queued-1")->click();
    EXPECT_EQ(r.calls, (QStringList{"now queued-2", "edit queued-3", "remove queued-1"}));

    // Paused and free: "继续发送", and sending reads "发送".
    panel.setControls(r.controls(kThree, true), false);
    EXPECT_EQ(panel.headerText(), "待发队列 3 · 已暂停");
    EXPECT_EQ(child<KeltoTextAction>(panel, "queue-now-queued-1")->label(), "发送");
    auto* resume = child<QAbstractButton>(panel, "composer-resume-queue");
    ASSERT_TRUE(resume);
    resume->click();
    // Just the last entry is compared, since the three earlier clicks are still in the list.
    EXPECT_EQ(r.calls.last(), "resume");
    // Neither paused nor busy: the header drops the words about waiting for completion.
    panel.setControls(r.controls({entry("queued-1", "a")}, false), false);
    EXPECT_EQ(panel.headerText(), "待发队列 1 · 按序发送");

    // The test does not hide the panel itself; an empty queue has to do it.
    panel.setControls(r.controls({}, false), false);
    EXPECT_FALSE(panel.isVisible());
}

// The composer's queue slot makes the shell's panel from the one controls
// value, and the composer's count agrees with the panel's rows.
TEST(ComposerQueuePanel, FillsTheComposersQueueSlot) {
    KeltoColors::use(InterfaceTheme::light);
    Recorded r;
    const ComposerQueueControls controls = r.controls(kThree, false);
    EXPECT_EQ(controls.itemCount, 3);
    const ComposerPieces pieces = ComposerPieces::withStandIns(withShellQueuePanel({}));
    // The slot returns a widget without a parent, so the test takes ownership of it.
    std::unique_ptr<QWidget> made(pieces.queuePanel(controls, true));
    // The cast gives null for any other widget class, so this checks that the slot was filled with
    // the shell's panel.
    auto* panel = qobject_cast<ComposerQueuePanel*>(made.get());
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->headerText(), "待发队列 3 · 完成后自动按序发送");
    child<QAbstractButton>(*panel, "queue-remove-queued-2")->click();
    EXPECT_EQ(r.calls, QStringList{"remove queued-2"});
}

TEST(ComposerQueuePanel, TheSurfaceTakesATraceOfTheAccent) {
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        // Must come before the comparison: backgroundColor takes no theme and follows the current
        // one. The expected accent share is 2.5 percent in dark and 3.2 percent in light.
        KeltoColors::use(theme);
        const double alpha = theme == InterfaceTheme::dark ? 0.025 : 0.032;
        EXPECT_EQ(ComposerQueuePanel::backgroundColor(),
                  colormath::over(KeltoColors::sky(), alpha, KeltoColors::paperSoft()));
    }
    KeltoColors::use(InterfaceTheme::light);
}

// The edit dialog through its buttons: save gives the field's text, cancel none.
TEST(ComposerQueuePanel, TheEditDialogGivesTheSavedText) {
    test::ScopedManualClock clock;
    QWidget window;
    window.resize(800, 600);
    auto* overlay = new KeltoRouteOverlay(&window);
    window.show();
    for (const bool saving : {true, false}) {
        // Two levels, because cancelling is itself an empty answer: outer empty means the dialog
        // has not answered yet, inner empty means it was cancelled.
        std::optional<std::optional<QString>> answer;
        // Captures by reference, so both the lambda and `answer` have to live as long as the task;
        // declaring them before it ensures that.
        auto editing = [&]() -> QCoro::Task<void> {
            QCoro::Task<std::optional<QString>> shown = editQueuedInputText(&window, QStringLiteral("原来的"));
            answer = co_await shown;
        };
        // The task runs at once up to its first wait, so the dialog's field can be looked up on
        // the next line without turning the event loop.
        QCoro::Task<void> task = editing();
        auto* field = overlay->findChild<QPlainTextEdit*>("queue-edit-field");
        ASSERT_TRUE(field);
        EXPECT_EQ(field->toPlainText(), "原来的");
        EXPECT_EQ(field->placeholderText(), "补充要发送的内容");
        EXPECT_EQ(field->width(), 460);
        const int threeLines = field->height();
        // The field grows with its text up to a limit: five lines are taller than the start height
        // and ten taller than five, but twelve are no taller than ten.
        field->setPlainText("1\n2\n3\n4\n5");
        EXPECT_GT(field->height(), threeLines);
        const int fiveLines = field->height();
        field->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
        EXPECT_GT(field->height(), fiveLines);
        const int eightLines = field->height();
        field->setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
        EXPECT_EQ(field->height(), eightLines);
        // Changed in both passes, so the empty answer after cancel shows that an edit was dropped,
        // not that there was none.
        field->setPlainText("改过的");
        auto* dialog = overlay->findChild<KeltoDialog*>();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->title(), "编辑排队消息");
        overlay->findChild<QAbstractButton*>(saving ? "queue-edit-save" : "queue-edit-cancel")->click();
        // The manual clock does not move by itself, so every poll pushes it on by 16 to let the
        // dialog finish.
        ASSERT_TRUE(test::spinUntil([&] {
            clock->advance(16);
            return answer.has_value();
        }));
        EXPECT_EQ(*answer, saving ? std::optional<QString>("改过的") : std::nullopt);
        // Waits for the old field to go. The next pass searches the same overlay by the same name
        // and could otherwise find this one.
        test::spinUntil([&] {
            clock->advance(16);
            return !overlay->findChild<QPlainTextEdit*>("queue-edit-field");
        });
    }
}

// Pictures of the panel (busy with three entries, then paused) and of the
// edit dialog, in the light and the dark theme.
TEST(ComposerQueuePanel, RendersInLightAndDark) {
    // Checks just that the pictures can be written; how they look is for a person to judge. Each
    // theme gives three: busy, paused and the dialog.
    const QString dir = test::artifactDir(QStringLiteral("shell"));
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        const KeltoThemeData data = KeltoTheme::build(theme);
        const QString name = interfaceThemeName(theme);
        for (const bool paused : {false, true}) {
            QWidget window;
            // The window gets palette, font and style sheet directly, so the application's own
            // stay as they are.
            window.setPalette(data.palette);
            window.setFont(data.font);
            window.setStyleSheet(data.styleSheet);
            window.setAutoFillBackground(true);
            window.resize(560, 150);
            Recorded r;
            // The busy flag is the opposite of `paused`, giving the pairs busy and running, then
            // free and paused.
            auto* panel = new ComposerQueuePanel(r.controls(kThree, paused), !paused, &window);
            // A margin of 20 on both sides: 20 + 520 + 20 is the window's width of 560.
            panel->setGeometry(20, 20, 520, panel->sizeHint().height());
            window.show();
            QCoreApplication::processEvents();
            const QString path = dir + QStringLiteral("/composer-queue-%1-%2.png")
                                           .arg(paused ? QStringLiteral("paused") : QStringLiteral("busy"), name);
            ASSERT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
        }
        test::ScopedManualClock clock;
        QWidget window;
        window.setPalette(data.palette);
        window.setFont(data.font);
        window.setStyleSheet(data.styleSheet);
        window.setAutoFillBackground(true);
        window.resize(720, 420);
        auto* overlay = new KeltoRouteOverlay(&window);
        window.show();
        // The task is held in a variable so that it can be asked below whether the dialog has
        // ended.
        QCoro::Task<std::optional<QString>> shown =
            editQueuedInputText(&window, QStringLiteral("最后再检查一遍拼写和格式，\n然后把结果发给我看看\n谢谢"));
        // 20 steps of 16 move the clock on by 320 before the picture is taken.
        for (int i = 0; i < 20; ++i) clock->advance(16);  // the fade-in
        QCoreApplication::processEvents();
        const QString path = dir + QStringLiteral("/composer-queue-edit-%1.png").arg(name);
        ASSERT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
        // Closes the dialog and waits for its task while the window still exists; both are
        // destroyed at the end of this pass.
        overlay->findChild<QAbstractButton*>("queue-edit-cancel")->click();
        test::spinUntil([&] {
            clock->advance(16);
            return shown.isReady();
        });
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
