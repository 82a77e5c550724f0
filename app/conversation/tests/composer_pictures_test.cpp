// Pictures of the composer in its states, light and dark, under
// build/test-artifacts/composer/.

#include <QApplication>
#include <QMimeData>
#include <QPainter>
#include <QUrl>

#include <gtest/gtest.h>

#include "app/conversation/tests/composer_test_support.h"
#include "app/conversation/tests/frame_test_support.h"
#include "app/conversation/views/composer.h"
#include "app/conversation/views/composer_control_row.h"
#include "app/conversation/views/composer_field.h"
#include "app/conversation/views/composer_picker.h"
#include "app/conversation/views/reasoning_level_menu.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

using namespace composertest;

// Value and label are the only fields set; the rest of the choice keeps its defaults.
MenuChoice model(const char* value, const char* label) {
    MenuChoice choice;
    choice.value = u(value);
    choice.label = u(label);
    return choice;
}

// A window with the paper ground and the composer at its foot.
class Scene {
public:
    // The inputs are taken by value, so a test can keep using its own copy, but the draft is only
    // pointed at and must outlive the scene. The window gets its size before place() because the
    // composer's geometry is worked out from it. The overlay is created after the composer, so it
    // starts above it in the stacking order.
    explicit Scene(ComposerInputs inputs, ComposerTextController* draft, QSize size = {900, 560}) {
        m_window.resize(size);
        m_composer = new Composer(draft, std::move(inputs), {}, {}, &m_window);
        m_overlay = new KeltoRouteOverlay(&m_window);
        place();
        m_window.show();
        QCoreApplication::processEvents();
    }
    void place() {
        // Leaves 40 at each side and 24 below: in the default 900 by 560 window the composer is
        // 820 wide and its bottom edge sits at 536. The height is asked for at that width, so text
        // and inputs that change it belong in place before the scene is built.
        const int w = m_window.width() - 80;
        const int h = m_composer->heightForWidth(w);
        m_composer->setGeometry(40, m_window.height() - 24 - h, w, h);
    }
    Composer* composer() const { return m_composer; }
    QWidget* window() { return &m_window; }
    // Returns void because a fatal gtest assertion needs that. A failed write ends only this call,
    // and the test goes on to its next picture.
    void save(const QString& name, InterfaceTheme theme) {
        const QString path = test::artifactDir(QStringLiteral("composer")) + QLatin1Char('/') + name +
                             QLatin1Char('-') + test::themeWord(theme) + QStringLiteral(".png");
        ASSERT_TRUE(m_window.grab().save(path)) << path.toStdString();
    }

private:
    // Asks for the paper colour at every paint, so the ground follows the theme in force when the
    // window is grabbed.
    class Ground : public QWidget {
    protected:
        void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), KeltoColors::paper()); }
    };
    // Parent of the composer and the overlay, which are deleted with it; the raw pointers below
    // own nothing.
    Ground m_window;
    Composer* m_composer = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
};

// Builds a fresh set on each call, so a state can change its copy without touching the next. The
// selected model has to be one of the values listed in models.
ComposerInputs baseInputs() {
    ComposerInputs in;
    in.availableSkills = {skill("资料调研", "research", "查资料并整理来源"),
                          skill("代码审查", "review", "逐行检查改动"), skill("周报", "weekly", "汇总本周进展"),
                          skill("翻译", "translate", "中英互译")};
    in.models = {model("auto", "Auto"), model("kelto-pro", "Kelto Pro")};
    in.selectedModel = QStringLiteral("kelto-pro");
    in.reasoningLevels = {AppReasoningLevel::low, AppReasoningLevel::medium, AppReasoningLevel::high,
                          AppReasoningLevel::ultra};
    in.reasoningLevel = AppReasoningLevel::medium;
    in.workspaceRoot = QDir::homePath() + QStringLiteral("/projects/kelto-desktop");
    return in;
}

// One instance per theme. The manual clock stands still until settle() moves it, which keeps a
// grab from catching an animation at a chance moment. The draft is shared by all scenes of the
// test, so its text carries over from one block to the next unless it is set or cleared.
class ComposerPictures : public ::testing::TestWithParam<InterfaceTheme> {
protected:
    // Language and theme are process-wide and are set before any widget exists. If the icon font
    // fails to load, the fatal assertion keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(KeltoFonts::ensureLucide());
        test::setAnimations(true);
        S::setUiLanguage(QStringLiteral("zh"));
        KeltoTheme::build(GetParam());
    }
    // Runs even after a fatal failure in the body, so a dark run does not leave its colours to the
    // tests that follow.
    void TearDown() override {
        KeltoColors::use(InterfaceTheme::light);
        desktopsettings::clearOverrides();
    }
    void settle() { test::advanceFrames(*m_clock, 600); }
    test::ScopedManualClock m_clock;
    ComposerTextController m_draft;
};

// Each block builds its own scene, lets it settle, checks where it can that the wanted state was
// reached, and only then saves. A failed check ends the test for that theme, so the later pictures
// are not written.
TEST_P(ComposerPictures, Pictures) {
    const InterfaceTheme theme = GetParam();
    {
        ComposerInputs in = baseInputs();
        in.emptyConversation = true;
        Scene scene(in, &m_draft);
        settle();
        ASSERT_TRUE(scene.composer()->workspaceChip());
        scene.save(QStringLiteral("empty"), theme);
    }
    {
        ComposerInputs in = baseInputs();
        in.selectedSkills = in.availableSkills.mid(0, 2);
        in.attachments = {AttachmentItem{QStringLiteral("/tmp/chart.png"), {}, {}, {}, {}},
                          AttachmentItem{QStringLiteral("/tmp/brief.pdf"), {}, {}, {}, {}},
                          AttachmentItem{QStringLiteral("/tmp/notes.md"), {}, {}, {}, {}}};
        // Set before the scene is built, so the composer is already measured with this text.
        m_draft.setText(u("把这三份材料合成一页周报，图表放在最前面，结论控制在五行以内。"));
        Scene scene(in, &m_draft);
        settle();
        scene.save(QStringLiteral("draft"), theme);
    }
    {
        ComposerInputs in = baseInputs();
        in.busy = true;
        // The queue controls and the draft text are both needed for the stop button with the
        // running pair; TrailingActionTable in the rules test gives a plain stop when either is
        // missing.
        in.queueControls = queueControlsOf(1, {}, [] {});
        m_draft.setText(u("顺便把表格的单位改成万元"));
        Scene scene(in, &m_draft);
        settle();
        ASSERT_EQ(scene.composer()->controlRow()->trailingAction(), composerrules::TrailingAction::stopAndRunningPair);
        scene.save(QStringLiteral("running"), theme);
    }
    {
        m_draft.clear();
        Scene scene(baseInputs(), &m_draft);
        scene.composer()->field()->setFocus();
        // Arrives while the composer is live and its field has the focus, as typing would, after
        // the text of the running scene was cleared.
        m_draft.setText(QStringLiteral("/r"));
        settle();
        ASSERT_TRUE(scene.composer()->picker()->isOpen());
        scene.save(QStringLiteral("slash-menu"), theme);
    }
    {
        m_draft.clear();
        ComposerInputs in = baseInputs();
        in.emptyConversation = true;
        Scene scene(in, &m_draft);
        scene.composer()->picker()->openAddPicker();
        // Handed straight to the picker instead of going through focus and the event loop; it
        // moves from the add list into the skill pane.
        QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
        scene.composer()->picker()->handlePickerKey(&right);
        settle();
        ASSERT_TRUE(scene.composer()->picker()->skillPaneOpen());
        scene.save(QStringLiteral("add-menu"), theme);
    }
    for (const AppReasoningLevel level : {AppReasoningLevel::medium, AppReasoningLevel::ultra}) {
        ComposerInputs in = baseInputs();
        in.reasoningLevel = level;
        Scene scene(in, &m_draft);
        scene.composer()->controlRow()->reasoningMenu()->showEffortTray();
        settle();
        ASSERT_TRUE(scene.composer()->controlRow()->reasoningMenu()->tray());
        // Every level but ultra is named medium here, so another level in the loop needs a word of
        // its own or it overwrites that picture.
        scene.save(
            QStringLiteral("effort-") + QString::fromLatin1(level == AppReasoningLevel::ultra ? "ultra" : "medium"),
            theme);
    }
    {
        Scene scene(baseInputs(), &m_draft);
        // The drag event keeps only a pointer to this data, so it has to live as long as the
        // event. No leave or drop follows, which leaves the composer in its dragging state for the
        // grab.
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/chart.png"))});
        const QPoint over = scene.composer()->box()->geometry().center();
        QDragEnterEvent enter(over, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(scene.composer(), &enter);
        settle();
        ASSERT_TRUE(scene.composer()->isDragging());
        scene.save(QStringLiteral("drag-over"), theme);
    }
    {
        // Busy like the running scene, but without queue controls and with the draft still empty
        // from the add menu's block.
        ComposerInputs in = baseInputs();
        in.permissionMode = PermissionMode::direct;
        in.configPendingNextTurn = true;
        in.busy = true;
        Scene scene(in, &m_draft);
        settle();
        scene.save(QStringLiteral("direct"), theme);
    }
}

// The generator's word becomes the end of the test's name, so it must be unique for each theme and
// made of characters gtest accepts.
INSTANTIATE_TEST_SUITE_P(Themes, ComposerPictures, ::testing::ValuesIn(test::kPictureThemes),
                         [](const auto& info) { return test::themeWord(info.param).toStdString(); });

}  // namespace
}  // namespace kelto
