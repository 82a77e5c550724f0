/*
 * Drives a real sidebar widget with taps, keys and typed text, and checks its rows, its menus and
 * the calls that come out. Tests fill shell.state first and then call show(); user actions leave
 * through the shell's call-backs, which record a line in shell.calls or change the state, and
 * shell.push brings the new inputs back to the sidebar. The manual clock is advanced by hand, so
 * slides, exits and menus can be looked at in a known moment. The last test compares rendered
 * pictures instead.
 */
#include <QContextMenuEvent>
#include <QPainter>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/ui/sidebar_rename_field.h"
#include "app/workbench/tests/workbench_test_support.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/sidebar_conversations.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/workbench/views/sidebar_list.h"
#include "app/workbench/views/sidebar_project_list_transition.h"
#include "app/workbench/views/sidebar_row_widgets.h"
#include "app/workbench/views/sidebar_search_box.h"

namespace kelto {
namespace {

using test::chatItem;
using test::projectGroup;

// The sidebar is a raw pointer because it is created with harness.window as its parent. Members
// are destroyed in reverse order, so the clock, declared first, outlives the shell and the window.
struct ProjectSidebarTest : ::testing::Test {
    test::ScopedManualClock clock;
    test::TestWindow harness;
    test::RecordingShell shell;
    ProjectSidebar* sidebar = nullptr;

    // With animations off, changed rows are at their final place at once; the tests that measure
    // motion switch them on in their own body. The switch outlives the fixture, hence the reset in
    // TearDown().
    void SetUp() override { test::setAnimations(false); }
    void TearDown() override { test::setAnimations(true); }

    // Fill shell.state before calling this, since the sidebar is built from the inputs taken here.
    // Later edits need shell.changed() to reach the sidebar, by way of the push hook set below.
    // Events are run so that showing is done before a test looks for widgets.
    void show(double width = 280) {
        shell.state.width = width;
        sidebar = new ProjectSidebar(shell.inputs(), &harness.window);
        sidebar->setGeometry(0, 0, int(width), 740);
        sidebar->show();
        shell.push = [this](const ProjectSidebarInputs& in) { sidebar->setInputs(in); };
        QCoreApplication::processEvents();
    }
    // Reads the list's row data rather than its widgets, so rows scrolled out of view are counted
    // too.
    QStringList rowKeys(SidebarRowKind kind) const {
        QStringList out;
        for (const SidebarRow& r : sidebar->list()->rows())
            if (r.kind == kind) out << r.key;
        return out;
    }
    // The cast gives null when the row under this key is of another widget class, so a wrong T
    // shows up as a missing row.
    template <typename T>
    T* row(const QString& key) {
        return qobject_cast<T*>(sidebar->list()->reveal(key));
    }
    KeltoFloatingMenu* menu() { return test::openMenu(harness.overlay); }
    // The clock is manual, so after the pop the closing has to be played out by hand, here 400 ms
    // of it.
    void closeMenu() {
        harness.overlay->pop();
        test::advanceFrames(*clock, 400);
    }
    // A missing button is reported with EXPECT and a plain return, because gtest's fatal ASSERT
    // macros only work in functions that return void.
    QStringList openConversationMenu(const QString& id) {
        auto* r = row<SidebarProjectRow>("project-" + id);
        test::hover(r);
        EXPECT_TRUE(r->moreButton());
        if (!r->moreButton()) return {};
        EXPECT_EQ(r->moreButton()->objectName(), "project-menu-" + id);
        test::tap(r->moreButton());
        return test::menuLabels(menu());
    }
};

TEST_F(ProjectSidebarTest, LongLooseListShowsTenRowsAndAToggle) {
    // Twelve conversations without a project, p0 to p11. The selected p3 lies inside the first
    // ten, so the cut stays in force.
    for (int i = 0; i < 12; ++i) shell.state.projects << chatItem(QString("p%1").arg(i), QString("对话 %1").arg(i));
    shell.state.selectedProjectId = "p3";
    show();
    EXPECT_EQ(rowKeys(SidebarRowKind::project).size(), 10);
    auto* more = row<SidebarTextRow>("sidebar-show-more-loose");
    ASSERT_TRUE(more);
    EXPECT_EQ(more->row().text, "显示更多");
    EXPECT_TRUE(row<SidebarProjectRow>("project-p3")->isChecked());

    test::tap(more);
    EXPECT_EQ(rowKeys(SidebarRowKind::project).size(), 12);
    // The toggle keeps its key in both states and only its text changes, so it is looked up by key
    // again after a tap instead of through the old pointer.
    EXPECT_EQ(row<SidebarTextRow>("sidebar-show-more-loose")->row().text, "收起");

    // Selecting the twelfth shows all of them and no toggle, opened or not.
    test::tap(row<SidebarTextRow>("sidebar-show-more-loose"));
    EXPECT_EQ(rowKeys(SidebarRowKind::project).size(), 10);
    // p11 has index 11, past the ten rows that the cut keeps. The selection must stay visible, so
    // the list opens by itself although it has just been folded.
    shell.state.selectedProjectId = "p11";
    shell.changed();
    EXPECT_EQ(rowKeys(SidebarRowKind::project).size(), 12);
    EXPECT_TRUE(rowKeys(SidebarRowKind::showMore).isEmpty());
    // Only rows near the viewport are widgets.
    EXPECT_LE(sidebar->list()->realised().size(), 30);
}

TEST_F(ProjectSidebarTest, SearchOpensCollapsedProjectsAndEscapeCloses) {
    // Alpha starts collapsed, so its conversation "a" has no row while the loose "b" has one.
    shell.state.groups = {test::defaultGroup(), projectGroup("g1", "Alpha", true)};
    shell.state.projects = {chatItem("a", "Draft plan", "g1"), chatItem("b", "Other")};
    show();
    EXPECT_TRUE(rowKeys(SidebarRowKind::project).contains("project-b"));
    EXPECT_FALSE(rowKeys(SidebarRowKind::project).contains("project-a"));
    auto* search = sidebar->findChild<SidebarGlyphButton*>("sidebar-search");
    test::tap(search);
    ASSERT_TRUE(sidebar->searchOpen());
    QLineEdit* field = sidebar->searchBox()->field();
    EXPECT_TRUE(field->hasFocus());
    // The typed text goes to the shell's state and comes back as new inputs. "dra" matches "Draft
    // plan" without regard to case and opens Alpha while the search lasts; "Other" does not match
    // and drops out.
    QTest::keyClicks(field, "dra");
    EXPECT_EQ(shell.state.query, "dra");
    EXPECT_EQ(rowKeys(SidebarRowKind::project), QStringList{"project-a"});
    EXPECT_TRUE(sidebar->searchBox()->clearButton()->isVisible());

    // The field now holds "drazz", which matches no title, so a no-match row is shown.
    QTest::keyClicks(field, "zz");
    EXPECT_EQ(rowKeys(SidebarRowKind::noMatch), QStringList{"sidebar-no-match"});
    // Escape ends the search as well as hiding the box. Alpha is still collapsed in the state, so
    // "a" disappears again and "b" returns.
    test::key(field, Qt::Key_Escape);
    EXPECT_FALSE(sidebar->searchOpen());
    EXPECT_EQ(shell.state.query, "");
    EXPECT_EQ(rowKeys(SidebarRowKind::project), QStringList{"project-b"});
    // The search button toggles too.
    test::tap(search);
    test::tap(search);
    EXPECT_FALSE(sidebar->searchOpen());
}

TEST_F(ProjectSidebarTest, ConversationMenusFollowTheProjects) {
    shell.state.groups = {test::defaultGroup(), projectGroup("g1", "Alpha")};
    shell.state.projects = {chatItem("a", "Draft plan", "g1"), chatItem("b", "Other")};
    show();
    // With Alpha as the only project there is nowhere else to move "a", so the menu offers plain
    // removal from it. Once Beta exists, a move entry takes that position.
    EXPECT_EQ(openConversationMenu("a"), (QStringList{"置顶", "重命名", "移出项目", "归档", "删除"}));
    closeMenu();

    shell.state.groups << projectGroup("g2", "Beta");
    shell.changed();
    EXPECT_EQ(openConversationMenu("a"), (QStringList{"置顶", "重命名", "移动到项目", "归档", "删除"}));
    // "P" pins.
    test::key(menu(), Qt::Key_P, "p");
    test::advanceFrames(*clock, 200);
    EXPECT_EQ(shell.calls.last(), "pin a");
    // The shell applies the pin as well as recording it, so the rows are rebuilt with a pinned
    // section.
    EXPECT_TRUE(rowKeys(SidebarRowKind::sectionLabel).contains("sidebar-label-pinned"));
    EXPECT_EQ(rowKeys(SidebarRowKind::project).last(), "project-a");  // pinned last in this layout

    // The right-click menu is the same list, at the pointer.
    auto* b = row<SidebarProjectRow>("project-b");
    // The event carries the pointer in row coordinates and in global ones, and is sent straight to
    // the row widget.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 10), b->mapToGlobal(QPoint(20, 10)));
    QApplication::sendEvent(b, &event);
    EXPECT_EQ(test::menuLabels(menu()), (QStringList{"置顶", "重命名", "移动到项目", "归档", "删除"}));
    test::key(menu(), Qt::Key_A, "a");
    test::advanceFrames(*clock, 200);
    EXPECT_EQ(shell.calls.last(), "archive b");
    // A leaving row stays until the shell removes it.
    auto* leaving = row<SidebarProjectRow>("project-b");
    ASSERT_TRUE(leaving);
    EXPECT_TRUE(leaving->isLeaving());
}

TEST_F(ProjectSidebarTest, ProjectHeadersToggleAndLockedOnesCannotBeDeleted) {
    // Alpha is locked and has a path, Beta has neither. The path becomes the second line of the
    // header's tooltip, and the lock takes the delete entry out of the menu.
    shell.state.groups = {test::defaultGroup(), projectGroup("g1", "Alpha", false, true, QString("/work/alpha")),
                          projectGroup("g2", "Beta")};
    shell.state.projects = {chatItem("a", "Draft plan", "g1")};
    show();
    auto* header = row<ProjectGroupHeader>("group-toggle-g1");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->tooltipText(), "Alpha\n/work/alpha");
    test::tap(header->menuButton());
    EXPECT_EQ(test::menuLabels(menu()), (QStringList{"在此项目中新建对话", "项目设置"}));
    closeMenu();
    test::tap(row<ProjectGroupHeader>("group-toggle-g2")->menuButton());
    EXPECT_EQ(test::menuLabels(menu()), (QStringList{"在此项目中新建对话", "项目设置", "删除项目"}));
    // The delete is only recorded: Beta stays in the shell's state, which is why its empty row can
    // still be tapped below.
    test::key(menu(), Qt::Key_D, "d");
    test::advanceFrames(*clock, 200);
    EXPECT_EQ(shell.calls.last(), "deleteGroup g2");

    // The empty project offers a new chat in it.
    test::tap(row<SidebarTextRow>("group-empty-g2"));
    EXPECT_EQ(shell.calls.last(), "newChatIn g2");
    // A tap on a header's button must not count as a tap on the header. This one gives newChatIn;
    // the tap on the header itself gives toggle.
    test::tap(row<ProjectGroupHeader>("group-toggle-g1")->newChatButton());
    EXPECT_EQ(shell.calls.last(), "newChatIn g1");
    test::tap(row<ProjectGroupHeader>("group-toggle-g1"));
    EXPECT_EQ(shell.calls.last(), "toggle g1");
    EXPECT_FALSE(rowKeys(SidebarRowKind::project).contains("project-a"));
}

TEST_F(ProjectSidebarTest, AnOpenMenuKeepsItsRowWhenScrolledAway) {
    shell.state.groups = {test::defaultGroup()};
    // Thirty projects with one conversation each make sixty rows, far more than fit in 740 px, so
    // scrolling to the end puts the first header well outside the view.
    for (int i = 1; i <= 30; ++i) {
        const QString id = QString("g%1").arg(i);
        shell.state.groups << projectGroup(id, "Project " + id);
        shell.state.projects << chatItem("c" + id, "Chat", id);
    }
    show();
    auto* header = row<ProjectGroupHeader>("group-toggle-g1");
    ASSERT_TRUE(header);
    test::tap(header->menuButton());
    ASSERT_TRUE(menu());
    QScrollBar* bar = sidebar->list()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    // rowWidget() is asked instead of row(), because a reveal could bring the header back and
    // spoil the check. The same pointer means that the widget with the open menu was kept.
    EXPECT_EQ(sidebar->list()->rowWidget("group-toggle-g1"), header);
    closeMenu();
    // processEvents() does not deliver deferred deletes here, so they are sent by hand. The scroll
    // by one pixel then makes the list decide anew which row widgets to keep.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bar->setValue(bar->maximum() - 1);
    QCoreApplication::processEvents();
    // Only addresses are compared, as the old header may already be deleted.
    EXPECT_NE(sidebar->list()->rowWidget("group-toggle-g1"), header);
}

TEST_F(ProjectSidebarTest, TheRenameRowBindsToTheShellsField) {
    shell.state.projects = {chatItem("a", "Draft plan"), chatItem("b", "Other")};
    // The field holds the text and selection on the shell's side, and the row's line edit is bound
    // to it. It is filled before show(), so the row has to pick up what is already there.
    SidebarRenameField field;
    field.setText("Draft plan");
    field.selectAll();
    shell.state.renamingId = QString("a");
    shell.state.renameField = &field;
    show();
    auto* r = row<SidebarProjectRow>("project-a");
    ASSERT_TRUE(r->isRenaming());
    QLineEdit* edit = r->renameEdit();
    EXPECT_EQ(edit->text(), "Draft plan");
    EXPECT_EQ(edit->selectedText(), "Draft plan");
    // Everything is selected, so the first key replaces "Draft plan" and the result is "New"
    // rather than an appended text.
    QTest::keyClicks(edit, "New");
    EXPECT_EQ(field.text(), "New");
    field.setText("From shell");
    EXPECT_EQ(edit->text(), "From shell");
    QTest::keyClick(edit, Qt::Key_Return);
    // Return only asks the shell to commit. renamingId is unchanged, so the row is still being
    // renamed and its cancel button can be tapped next.
    EXPECT_EQ(shell.calls.last(), "commitRename");
    test::tap(r->findChild<SidebarGlyphButton*>("project-rename-cancel-a"));
    EXPECT_EQ(shell.calls.last(), "cancelRename");
    shell.state.renamingId.reset();
    shell.changed();
    EXPECT_FALSE(row<SidebarProjectRow>("project-a")->isRenaming());
}

TEST_F(ProjectSidebarTest, BadInputChangesNothingAndNarrowTextsElide) {
    shell.state.groups = {test::defaultGroup()};
    // The group id names no listed project, so the conversation counts as a loose one and still
    // gets its row.
    shell.state.projects = {chatItem("a", "A conversation with a rather long title", QString("no-such-group"))};
    // Exit kinds and a renaming id for conversations that are not listed.
    shell.state.exitKinds.insert("ghost", SidebarProjectExitKind::delete_);
    SidebarRenameField field;
    shell.state.renamingId = QString("ghost");
    shell.state.renameField = &field;
    // At 120 px the title does not fit, which forces the ellipsis (U+2026) checked below.
    show(120);
    EXPECT_EQ(rowKeys(SidebarRowKind::project), QStringList{"project-a"});
    auto* r = row<SidebarProjectRow>("project-a");
    EXPECT_FALSE(r->isRenaming() || r->isLeaving());
    EXPECT_TRUE(r->shownTitle().endsWith(QChar(0x2026))) << r->shownTitle().toStdString();
    EXPECT_EQ(sidebar->width(), 120);
    EXPECT_EQ(openConversationMenu("a"), (QStringList{"置顶", "重命名", "归档", "删除"}));
    // An unknown menu value does nothing.
    sidebarrows::handleProjectMenu(
        "bogus", "a", {shell.inputs().onMoveProject, shell.inputs().onTogglePin, nullptr, nullptr, nullptr});
    // This covers the steps before as well: opening a menu without choosing from it must not call
    // the shell.
    EXPECT_TRUE(shell.calls.isEmpty());
}

TEST_F(ProjectSidebarTest, RunningAndFinishedRowsShowTheirMarks) {
    shell.state.projects = {chatItem("a", "Running"), chatItem("b", "Finished"), chatItem("c", "Idle")};
    shell.state.runningIds = {"a"};
    // "a" is in both sets and must still report that it is running.
    shell.state.finishedIds = {"b", "a"};
    shell.state.timeLabelFor = [](const ProjectItem& p) { return p.id == "c" ? QString("3分钟") : QString(); };
    show();
    EXPECT_TRUE(row<SidebarProjectRow>("project-a")->isRunning());
    EXPECT_EQ(row<SidebarProjectRow>("project-c")->timeLabel(), "3分钟");
    // The dots breathe on a 1350 ms cycle, offset by 0.18 each.
    const auto d0 = SidebarProjectRow::runningDot(0, 1350 * 1000 / 4, false);
    EXPECT_NEAR(d0.opacity, 0.90, 1e-9);
    EXPECT_NEAR(d0.scale, 0.94, 1e-9);
    EXPECT_NEAR(d0.dy, -1.5, 1e-9);
    EXPECT_NEAR(SidebarProjectRow::runningDot(0, 1350 * 1000 / 4, true).opacity, 0.84, 1e-9);
    EXPECT_NEAR(SidebarProjectRow::runningDot(0, 1350 * 1000 * 3 / 4, false).opacity, 0.28, 1e-9);
}

}  // namespace
}  // namespace kelto

namespace kelto {
namespace {

TEST_F(ProjectSidebarTest, MovedRowsSlideFromTheirOldPlaceAndKeepTheirWidgets) {
    test::setAnimations(true);
    for (const char* id : {"a", "b", "c"}) shell.state.projects << chatItem(id, QString("Chat ") + id);
    show();
    auto* a = row<SidebarProjectRow>("project-a");
    // The hover is state that a rebuilt row would lose, so finding it after the move shows that
    // the widget was reused.
    test::hover(a);
    ASSERT_TRUE(a->isHovered());
    const int labelHeight = SidebarList::heightOf(SidebarRowKind::sectionLabel);
    const int pitch = SidebarList::heightOf(SidebarRowKind::project);
    // Pinning "a" moves it below the others, into the pinned section.
    shell.inputs().onTogglePin("a");
    EXPECT_EQ(row<SidebarProjectRow>("project-a"), a);  // the same widget, still hovered
    EXPECT_TRUE(a->isHovered());
    EXPECT_EQ(sidebar->conversations()->moves().generation(), 1);
    const int target = sidebar->list()->rowTop("project-a");
    // From the top: 4 px, the chats label, the rows of "b" and "c", then the pinned label.
    EXPECT_EQ(target, 4 + labelHeight + 2 * pitch + labelHeight);
    // It starts two rows of 36 px above its new place (where it was in the
    // order), then settles.
    EXPECT_EQ(a->y(), target - 2 * 36);
    // 140 ms falls inside the slide, and 340 ms in total is past its end.
    test::advanceFrames(*clock, 140);
    EXPECT_GT(a->y(), target - 72);
    EXPECT_LT(a->y(), target);
    test::advanceFrames(*clock, 200);
    EXPECT_EQ(a->y(), target);
}

TEST_F(ProjectSidebarTest, ALeavingRowSlidesAwayAndTheArchivedListSwitches) {
    test::setAnimations(true);
    shell.state.projects = {chatItem("a", "Chat a"), chatItem("b", "Chat b")};
    show();
    auto* a = row<SidebarProjectRow>("project-a");
    shell.inputs().onArchive("a");
    EXPECT_TRUE(a->isLeaving());
    test::advanceFrames(*clock, SidebarProjectRow::kExitMs + 40);
    EXPECT_TRUE(row<SidebarProjectRow>("project-a"));  // until the shell removes it

    SidebarProjectListTransition transition(&harness.window);
    transition.resize(300, 400);
    transition.show();
    auto* first = new QWidget;
    transition.setChild("list-1", first);
    auto* same = new QWidget;
    QPointer<QWidget> sameGuard(same);
    // An equal key means the same list: the first widget stays and the newcomer is deleted before
    // setChild() returns, so a caller must not use the pointer it passed in afterwards.
    transition.setChild("list-1", same);
    EXPECT_EQ(transition.child(), first);
    EXPECT_FALSE(sameGuard);
    auto* second = new QWidget;
    QPointer<QWidget> firstGuard(first);
    // A different key starts the switch, and the old widget lives on as the leaving one meanwhile.
    transition.setChild("list-2", second);
    EXPECT_EQ(transition.leaving(), first);
    // One frame in, the new list is still partly transparent and above its final place, so it
    // enters from the top.
    test::advanceFrames(*clock, 16);
    EXPECT_LT(KeltoMotionEffect::on(second)->opacity(), 1.0);
    EXPECT_LT(KeltoMotionEffect::on(second)->offset().y(), 0.0);
    test::advanceFrames(*clock, SidebarProjectListTransition::kMs + 40);
    EXPECT_DOUBLE_EQ(KeltoMotionEffect::on(second)->opacity(), 1.0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(firstGuard);
}

// A parent of one colour that records where it painted.
class Chrome : public QWidget {
public:
    explicit Chrome(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {
        // Tells Qt that the widget fills all its pixels itself, so no background is drawn first
        // and paintEvent() must cover its whole region.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override {
        // Regions add up over several paints until the test resets them. Qt leaves out what opaque
        // children cover, so an empty record under the sidebar means it was treated as opaque.
        painted += event->region();
        QPainter p(this);
        for (const QRect& r : event->region()) p.fillRect(r, m_color);
    }

private:
    QColor m_color;
};

// A translucent sidebar on its parent's one colour fills the blend opaque:
// pixel for pixel the translucent fill over the parent's, in either theme,
// and the parent paints nothing beneath it. While an effect draws it apart
// it blends as before.
TEST_F(ProjectSidebarTest, ABackdropFillsTheBlendItWouldShow) {
    // The theme is global, so each pass sets it and light is put back after the loop for later
    // tests.
    for (const InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        const QColor chrome = KeltoColors::chrome();
        // Builds a fresh parent and sidebar for each picture, so nothing carries over. The bar
        // covers x 40 to 320 of 400, which leaves the parent visible on both sides.
        const auto paintedOn = [&](bool backdrop, bool effect, QRegion* beneath) {
            auto* parent = new Chrome(chrome, &harness.window);
            parent->setGeometry(0, 0, 400, 740);
            ProjectSidebarInputs in = shell.inputs();
            in.translucent = true;
            in.width = 280;
            if (backdrop) in.backdrop = [chrome] { return chrome; };
            auto* bar = new ProjectSidebar(in, parent);
            bar->setGeometry(40, 0, 280, 740);
            if (effect) KeltoMotionEffect::on(bar)->setLook({0.6, 1.0, QPointF(), QPointF(12, 0)});
            parent->show();
            QCoreApplication::processEvents();
            QImage image(parent->size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage has undefined pixels; the fill keeps unpainted areas equal between
            // pictures.
            image.fill(Qt::white);
            // Showing the parent may already have painted it, so the record is cleared to hold
            // render() alone.
            parent->painted = QRegion();
            parent->render(&image);
            // Both regions are in the parent's coordinates, so they can be intersected directly.
            if (beneath) *beneath = parent->painted.intersected(bar->geometry());
            delete parent;
            return image;
        };
        QRegion beneath;
        const QImage blended = paintedOn(false, false, nullptr);
        const QImage opaque = paintedOn(true, false, &beneath);
        EXPECT_TRUE(opaque == blended) << int(theme);
        EXPECT_TRUE(beneath.isEmpty()) << int(theme);
        EXPECT_TRUE(paintedOn(true, true, nullptr) == paintedOn(false, true, nullptr)) << int(theme);
    }
    KeltoColors::use(InterfaceTheme::light);
}

}  // namespace
}  // namespace kelto
