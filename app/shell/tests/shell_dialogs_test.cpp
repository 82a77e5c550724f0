/*
 * Opens the shell's dialogs in a real window, answers them by clicking their buttons, and saves
 * pictures of them in both themes. Each dialog is a coroutine: the call shows it in the window's
 * overlay and returns a task, which becomes ready after a click and the closing animation. Time
 * comes from a manual clock, so a test must settle the window before it looks at a dialog and
 * finish the task before it awaits the answer.
 */
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include "app/shell/views/kelto_shell_dialogs.h"
#include "app/shell/views/scripted_project_group_name_dialog.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/kelto_theme.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

// A window with the theme and an overlay, on a manual clock.
class DialogWindow {
public:
    // The colours are switched before the theme data is built from them, and the overlay is made
    // last, over a window that already has its style and size.
    explicit DialogWindow(InterfaceTheme theme) {
        KeltoColors::use(theme);
        const KeltoThemeData data = KeltoTheme::build(theme);
        window.setPalette(data.palette);
        window.setFont(data.font);
        window.setStyleSheet(data.styleSheet);
        window.setAutoFillBackground(true);
        window.resize(720, 460);
        overlay = new KeltoRouteOverlay(&window);
        window.show();
    }
    void settle() {
        // Twenty steps of 16 ms make 320 ms of animation time. The events are handled afterwards,
        // so that layout and painting are up to date for a picture.
        for (int i = 0; i < 20; ++i) clock->advance(16);  // the fade-in
        QCoreApplication::processEvents();
    }
    QAbstractButton* button(const QString& name) {
        // Takes the first button whose object name, accessible name or text matches, so a test can
        // use an id such as "feedback-cancel" or the visible label. Returns null if there is none.
        for (QAbstractButton* b : overlay->findChildren<QAbstractButton*>()) {
            if (b->objectName() == name || b->accessibleName() == name || b->text() == name) return b;
        }
        return nullptr;
    }
    template <typename T>
    bool finish(QCoro::Task<T>& task) {
        // The clock has to move on each poll, as the closing animation does not run in real time.
        // The task is only borrowed; the caller still moves it into await() for the answer.
        return test::spinUntil([&] {
            clock->advance(16);
            return task.isReady();
        });
    }
    void save(const QString& name) {
        const QString path = test::artifactDir(QStringLiteral("shell")) + "/" + name + ".png";
        // A failed assertion here leaves this helper only; the calling test goes on.
        ASSERT_TRUE(window.grab().toImage().save(path)) << path.toStdString();
    }

    test::ScopedManualClock clock;
    QWidget window;
    KeltoRouteOverlay* overlay = nullptr;
};

ShellConfirmation confirmation(const char* title, const char* message, const char* label) {
    return {QString::fromUtf8(title), QString::fromUtf8(message), QString::fromUtf8(label), true};
}

// The four confirmations and the feedback dialog, in the light and the dark
// theme; each answered as the user would.
TEST(ShellDialogs, ConfirmationsAndFeedbackInLightAndDark) {
    const std::vector<std::pair<QString, ShellConfirmation>> confirmations{
        {"delete-conversation", confirmation("删除“周报整理”？", "它会从本机的对话列表中删除，无法恢复。", "删除")},
        {"delete-group",
         confirmation("删除项目“季度复盘”？",
                      "其中的 3 个对话会移到侧栏的“对话”里，不会被删除；文件和工作目录也不受影响。", "删除项目")},
        {"clear-memory",
         confirmation("清空当前会话记忆？", "这会清除当前会话保存的记忆，不删除聊天记录或其他会话的记忆。", "清空")},
        {"delete-memory", confirmation("删除这条记忆？", "删除后将不再用于后续检索，聊天记录不会删除。", "删除")},
    };
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        const QString themeName = interfaceThemeName(theme);
        for (const auto& [name, asked] : confirmations) {
            // A new window for each picture keeps one dialog's state out of the next. It is
            // declared before the dialogs and the task, so it outlives both.
            DialogWindow w(theme);
            KeltoShellDialogs dialogs(&w.window);
            QCoro::Task<bool> answer = dialogs.confirm(asked);
            w.settle();
            w.save("confirm-" + name + "-" + themeName);
            QAbstractButton* confirm = w.button(asked.confirmLabel);
            ASSERT_NE(confirm, nullptr) << name.toStdString();
            confirm->click();
            ASSERT_TRUE(w.finish(answer));
            EXPECT_TRUE(test::await(std::move(answer)));
        }

        DialogWindow w(theme);
        KeltoShellDialogs dialogs(&w.window);
        QCoro::Task<std::optional<QHash<QString, QString>>> answer = dialogs.assistantFeedback();
        w.settle();
        w.save("feedback-" + themeName);
        w.button("feedback-helpful")->click();
        // The spaces around the comment are there to be trimmed; the result below has none.
        w.overlay->findChild<QPlainTextEdit*>("feedback-comment")->setPlainText("  说得很清楚  ");
        w.settle();
        w.save("feedback-filled-" + themeName);
        w.button("feedback-submit")->click();
        ASSERT_TRUE(w.finish(answer));
        const std::optional<QHash<QString, QString>> result = test::await(std::move(answer));
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->value("type"), "helpful");
        EXPECT_EQ(result->value("comment"), "说得很清楚");
    }
    // The colours are shared by the whole process, so the dark theme of the last pass is undone
    // for the tests that follow.
    KeltoColors::use(InterfaceTheme::light);
}

TEST(ShellDialogs, CancelledAnswersAndTheGroupDialog) {
    {
        // The inner block closes this window and its clock before the second pair is made. A
        // cancelled feedback dialog gives no value, while a cancelled confirmation below gives
        // false.
        DialogWindow w(InterfaceTheme::light);
        KeltoShellDialogs dialogs(&w.window);
        QCoro::Task<std::optional<QHash<QString, QString>>> feedback = dialogs.assistantFeedback();
        w.settle();
        w.button("feedback-cancel")->click();
        ASSERT_TRUE(w.finish(feedback));
        EXPECT_FALSE(test::await(std::move(feedback)).has_value());
    }
    DialogWindow w(InterfaceTheme::light);
    KeltoShellDialogs dialogs(&w.window);
    QCoro::Task<bool> confirm = dialogs.confirm(confirmation("删除这条记忆？", "x", "删除"));
    w.settle();
    ASSERT_NE(w.button("取消"), nullptr);
    w.button("取消")->click();
    ASSERT_TRUE(w.finish(confirm));
    EXPECT_FALSE(test::await(std::move(confirm)));

    // Without the workbench's dialog the group dialog is dismissed; with it, its answer.
    EXPECT_FALSE(test::await(dialogs.projectGroupName(std::nullopt, std::nullopt)).has_value());
    ScriptedProjectGroupNameDialog group;
    group.answer = ProjectGroupDialogResult{"Docs", "/work/docs"};
    dialogs.setProjectGroupNameDialog(&group);
    // The scripted dialog answers without a click. Its result comes back unchanged, and the
    // recorded opening shows that the old name was passed on.
    EXPECT_EQ(test::await(dialogs.projectGroupName("Old", "/work/old")), group.answer);
    ASSERT_EQ(group.openings.size(), 1);
    EXPECT_EQ(group.openings.first().initialName, QString("Old"));
}

}  // namespace
}  // namespace kelto
