/*
 * Drives the workbench widgets with simulated taps, keys and mouse events and checks their texts,
 * geometry, state and callbacks. Widgets that take an inputs structure are updated by changing it
 * and handing it over whole through setInputs; the callbacks in it append to local lists, which
 * the tests then compare. Widget animations are off, but menus and dialogs still need the manual
 * clock advanced before they have opened or closed. Theme and language are global, so a test that
 * switches them sets them back. The last tests compare the text painting helpers with Qt's own
 * results.
 */
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/ui/kelto_glyph.h"
#include "app/ui/views/kelto_dialog.h"
#include "app/ui/views/kelto_tooltip.h"
#include "app/workbench/tests/workbench_test_support.h"
#include "app/workbench/views/chat_changes_card.h"
#include "app/workbench/views/classic_project_sidebar.h"
#include "app/workbench/views/kelto_notice_surface.h"
#include "app/workbench/views/project_group_name_dialog_view.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/secondary_sidebar.h"
#include "app/workbench/views/service_notice_banner.h"
#include "app/workbench/views/sidebar_account.h"
#include "app/workbench/views/sidebar_conversations.h"
#include "app/workbench/views/sidebar_glyph_button.h"
#include "app/workbench/views/sidebar_list.h"
#include "app/workbench/views/sidebar_nav_item.h"
#include "app/workbench/views/workbench_paint.h"
#include "app/workbench/views/sidebar_resize_handle.h"
#include "app/workbench/views/sidebar_search_box.h"
#include "app/workbench/views/workbench_bar_button.h"
#include "app/workbench/views/workbench_sheet.h"
#include "app/workbench/views/workbench_title.h"
#include "app/workbench/views/workbench_title_bar.h"
#include "app/workbench/workbench_glyphs.h"

namespace kelto {
namespace {

// A written count makes the change a whole-file write; without it the change is an edit. An edit
// without added and removed counts has no known line numbers, which the card reports for the whole
// set. The path gets a "/w/" prefix that the display path lacks, so a check can tell which of them
// was used.
AgentFileChange fileChange(const QString& path, std::optional<qint64> written, std::optional<qint64> added = {},
                           std::optional<qint64> removed = {}) {
    AgentFileChange c;
    c.path = "/w/" + path;
    c.displayPath = path;
    c.action = written ? "write_text" : "edit_text";
    c.writtenLines = written;
    c.addedLines = added;
    c.removedLines = removed;
    return c;
}

// Id and token are both filled, because a session lacking either counts as signed out.
AccountSession signedIn(const QString& email) {
    AccountSession a;
    a.accountId = "acct";
    a.accessToken = "token";
    a.email = email;
    return a;
}

// Sends the event directly and at once, so the result can be checked on the next line. `buttons`
// is the state after the event: the left button is held for a press or a move, and nothing for a
// release.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// The clock is declared before the window, so it is in place when the window is built and still
// there when the window is destroyed.
struct Chrome : ::testing::Test {
    test::ScopedManualClock clock;
    test::TestWindow harness;
    void SetUp() override { test::setAnimations(false); }
    void TearDown() override { test::setAnimations(true); }
};

TEST_F(Chrome, TitleBarStepsAndTogglesThroughItsButtons) {
    QStringList calls;
    WorkbenchTitleBarInputs in;
    // The sum, 332, returns below as the divider's x and as the base for the title's place.
    in.leadingWidth = 52 + 280;
    in.dividerShown = true;
    in.back = [&] { calls << "back"; };
    in.forward = [&] { calls << "forward"; };
    in.sidebarOpen = true;
    in.sidebarToggle = [&] { calls << "toggle"; };
    in.title = new WorkbenchTitle("对话标题", wbglyph::kCompose);
    auto* bar = new WorkbenchTitleBar(in, &harness.window);
    bar->setGeometry(0, 0, 1000, 44);
    bar->show();
    // The first observe records nothing: both steps start disabled.
    EXPECT_FALSE(bar->backButton()->isEnabled());
    EXPECT_FALSE(bar->forwardButton()->isEnabled());
    EXPECT_EQ(bar->backButton()->accessibleName(), "后退");
    EXPECT_EQ(bar->forwardButton()->tooltip(), "前进");
    EXPECT_EQ(bar->sidebarButton()->tooltip(), "收起侧栏");
    // The three buttons stand 34 pixels apart: 90, 124, 158.
    EXPECT_EQ(bar->backButton()->x(), 90);
    EXPECT_EQ(bar->forwardButton()->x(), 124);
    EXPECT_EQ(bar->sidebarButton()->x(), 158);
    // 12 pixels above and below a 20-pixel line make up the bar's height of 44.
    EXPECT_EQ(bar->dividerRect(), QRect(332, 12, 1, 20));
    // One pixel of divider and a gap of 14 bring the title to 347.
    EXPECT_EQ(bar->findChild<WorkbenchTitle*>()->x(), 332 + 1 + 14);
    // The callback is set, but the button is disabled while canGoBack is false, so the tap must
    // leave no call.
    test::tap(bar->backButton());
    EXPECT_TRUE(calls.isEmpty());

    in.canGoBack = true;
    in.canGoForward = true;
    in.sidebarOpen = false;
    in.dividerShown = false;
    in.leadingWidth = 198;
    // The bar adopts the title it is given, as the findChild above showed, so new inputs bring a
    // new title widget.
    in.title = new WorkbenchTitle("插件");
    bar->setInputs(in);
    test::tap(bar->backButton());
    test::tap(bar->forwardButton());
    test::tap(bar->sidebarButton());
    EXPECT_EQ(calls, (QStringList{"back", "forward", "toggle"}));
    EXPECT_EQ(bar->sidebarButton()->tooltip(), "展开侧栏");
    EXPECT_TRUE(bar->dividerRect().isNull());
    EXPECT_FALSE(bar->sidebarButton()->isChecked());  // a tap does not select it
    // Without a callback the toggle has nothing to do and is disabled.
    in.sidebarToggle = nullptr;
    bar->setInputs(in);
    EXPECT_FALSE(bar->sidebarButton()->isEnabled());
}

TEST_F(Chrome, BarButtonStatesAndTitleParts) {
    // The colours are read from the current theme, so the buttons are built anew under each one.
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        WorkbenchBarButton on(
            wbglyph::kPanelLeft, "打开工作区", [] {}, true);
        WorkbenchBarButton off(
            wbglyph::kPanelLeft, "打开工作区", [] {}, false);
        // A null callback makes the button disabled.
        WorkbenchBarButton disabled(wbglyph::kPanelLeft, "打开工作区", nullptr);
        EXPECT_EQ(on.glyphColor(), KeltoColors::ink());
        EXPECT_EQ(on.fillColor(), KeltoColors::railSelected());
        // The idle glyph has 85% of the muted ink's own alpha, rounded on the 0–255 scale; an
        // opaque ink would give 216.75, so 217.
        EXPECT_EQ(off.glyphColor().alpha(), qRound(KeltoColors::inkMuted().alphaF() * 0.85 * 255));
        EXPECT_FALSE(disabled.isEnabled());
        EXPECT_TRUE(on.isChecked());
    }
    KeltoColors::use(InterfaceTheme::light);
    auto* trailing = new QWidget;
    trailing->setFixedSize(20, 20);
    WorkbenchTitle title("A long conversation title that will not fit", std::nullopt, trailing, &harness.window);
    title.setGeometry(0, 0, 120, 28);
    title.show();
    // Paints the title at once instead of waiting for the event loop, so the shown text below
    // belongs to the 120-pixel width.
    title.grab();
    // U+2026 is the ellipsis that marks a cut text.
    EXPECT_TRUE(title.shownText().endsWith(QChar(0x2026)));
    // The title adopts the trailing widget, which was created without a parent.
    EXPECT_EQ(trailing->parentWidget(), &title);
    EXPECT_LE(trailing->geometry().right(), 120);
    // Presses on the text go through to the drag area beneath.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(&title, &press);
    // A mouse event starts out accepted. It ends up ignored when the title lets it go, and Qt then
    // offers it to the parents.
    EXPECT_FALSE(press.isAccepted());
}

TEST_F(Chrome, TheSheetFramesAndClipsItsChild) {
    auto* child = new QWidget;
    WorkbenchSheet sheet(true, child, &harness.window);
    sheet.setGeometry(0, 0, 400, 300);
    sheet.show();
    // The frame takes 4 pixels at the right and the bottom: 400 − 4 by 300 − 4.
    EXPECT_EQ(child->geometry(), QRect(0, 0, 396, 296));
    EXPECT_FALSE(child->mask().isEmpty());
    EXPECT_FALSE(child->mask().contains(QPoint(0, 0)));  // the corner is cut
    sheet.setFramed(false);
    EXPECT_EQ(child->geometry(), QRect(0, 0, 400, 300));
    // Without the frame the mask is removed altogether, so the square corners show again.
    EXPECT_TRUE(child->mask().isEmpty());
}

TEST_F(Chrome, ChangesCardShowsThreeRowsAndTheRestOnDemand) {
    QStringList links;
    ChatChangesCardInputs in;
    // Two changes here and five from the loop make the seven files in the title.
    in.changes = {fileChange("a.txt", 10), fileChange("b.cpp", std::nullopt, 3, 1)};
    for (int i = 0; i < 5; ++i) in.changes << fileChange(QString("more/%1.md").arg(i), 2);
    in.openLink = [&](const QString& link) { links << link; };
    auto* card = new ChatChangesCard(in, &harness.window);
    card->setGeometry(0, 0, 560, card->sizeHint().height());
    card->show();
    EXPECT_EQ(card->title(), "已编辑 7 个文件");
    EXPECT_EQ(card->rows().size(), 3);
    EXPECT_EQ(card->rows()[0]->objectName(), "chat-change-/w/a.txt");
    EXPECT_EQ(card->toggle()->text(), "显示其余 4 个文件");
    // A header of 44 and four lines of 34, the three rows and the toggle, give 180.
    EXPECT_EQ(card->sizeHint().height(), 44 + 4 * 34);
    test::tap(card->toggle());
    EXPECT_EQ(card->rows().size(), 7);
    EXPECT_EQ(card->toggle()->text(), "收起");
    test::tap(card->openButton());
    test::tap(card->rows()[1]);
    // The header's button and a row open the same link; the row does not link to its own file.
    EXPECT_EQ(links, (QStringList{"kelto-workspace://changes", "kelto-workspace://changes"}));

    // Two files, one unknown: "暂无行数统计"; no toggle; no opener: inert.
    in.changes = {fileChange("a.txt", 10), fileChange("b.cpp", std::nullopt)};
    // Without an opener the taps must do nothing, so the list of links stays at two.
    in.openLink = nullptr;
    card->setInputs(in);
    // The first file's ten lines are known, but one unknown file is enough to drop the whole
    // count.
    EXPECT_EQ(card->countsText(), "暂无行数统计");
    // Two files fit within the three rows, so there is nothing to unfold.
    EXPECT_FALSE(card->toggle()->isVisible());
    test::tap(card->openButton());
    EXPECT_EQ(links.size(), 2);
    in.changes = {fileChange("a.txt", 10), fileChange("b.cpp", std::nullopt, 3, 1)};
    card->setInputs(in);
    // Written lines and edited lines are counted apart: 10 from the first file, +3 −1 from the
    // second.
    EXPECT_EQ(card->countsText(), "写入 10 行 · +3 -1");
    S::setUiLanguage("English");
    // The inputs are set again after the language switch, so that the card builds its texts anew.
    card->setInputs(in);
    EXPECT_EQ(card->title(), "Edited 2 files");
    EXPECT_EQ(card->openButton()->text(), "View changes");
    // TearDown turns the animations back on but leaves the language alone, so the test restores
    // it.
    S::setUiLanguage("中文");
}

TEST_F(Chrome, TheListSlotReadsTheChangesFromItsValue) {
    QStringList links;
    // The slot is a factory: it takes one list value and returns a card for it, with the opener
    // given here built in.
    auto slot = ChatChangesCard::listSlot([&](const QString& link) { links << link; });
    QWidget box(&harness.window);
    auto* column = new QVBoxLayout(&box);
    const QList<AgentFileChange> changes = {fileChange("a.txt", 10), fileChange("b.cpp", std::nullopt, 3, 1)};
    auto* card = qobject_cast<ChatChangesCard*>(slot(QVariant::fromValue(changes)));
    ASSERT_TRUE(card);
    // The card comes without a parent; the layout hands it to the box, which then owns it.
    column->addWidget(card);
    box.show();
    EXPECT_TRUE(card->isVisible());
    EXPECT_EQ(card->title(), "已编辑 2 个文件");
    test::tap(card->openButton());
    EXPECT_EQ(links, QStringList{"kelto-workspace://changes"});

    // Any other value, or no changes: an empty card that takes no room.
    for (const QVariant& other :
         {QVariant(), QVariant(QString("a.txt")), QVariant::fromValue(QList<AgentFileChange>{})}) {
        auto* empty = qobject_cast<ChatChangesCard*>(slot(other));
        ASSERT_TRUE(empty);
        column->addWidget(empty);
        // A layout shows a widget added to a visible parent in a queued call. Without this line
        // the card would look hidden simply because its turn had not come.
        QCoreApplication::processEvents();
        EXPECT_FALSE(empty->isVisible());
        EXPECT_TRUE(empty->rows().isEmpty());
    }
    // Changes arriving later show it again in its place.
    auto* later = qobject_cast<ChatChangesCard*>(column->itemAt(1)->widget());
    later->setInputs({changes, nullptr});
    EXPECT_TRUE(later->isVisible());
    // A card that lost its parent would come up as a window of its own.
    EXPECT_FALSE(later->isWindow());
}

TEST_F(Chrome, ResizeHandleReportsEachStepAndOneEnd) {
    QList<double> steps;
    int ends = 0;
    // The handle keeps no width itself: it reports horizontal steps, and the owner of the sidebar
    // applies them.
    auto* handle = new SidebarResizeHandle([&](double dx) { steps << dx; }, [&] { ++ends; }, &harness.window);
    handle->setGeometry(276, 0, 8, 700);
    handle->show();
    EXPECT_EQ(handle->width(), 8);
    EXPECT_EQ(handle->cursor().shape(), Qt::SplitHCursor);
    test::hover(handle);
    EXPECT_NEAR(handle->lineOpacity(), 0.42, 1e-9);
    // Steps are measured from the previous position, not from the press: 4 to 9 gives 5, and 9 to
    // 7 gives −2. A step measured from the press would give 3 at the end.
    mouse(handle, QEvent::MouseButtonPress, QPointF(4, 100), Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, QPointF(9, 100), Qt::LeftButton);
    mouse(handle, QEvent::MouseMove, QPointF(9, 140), Qt::LeftButton);  // no horizontal step
    mouse(handle, QEvent::MouseMove, QPointF(7, 100), Qt::LeftButton);
    mouse(handle, QEvent::MouseButtonRelease, QPointF(7, 100), Qt::NoButton);
    mouse(handle, QEvent::MouseButtonRelease, QPointF(7, 100), Qt::NoButton);  // a second release: no end
    EXPECT_EQ(steps, (QList<double>{5, -2}));
    EXPECT_EQ(ends, 1);
}

TEST_F(Chrome, SecondarySidebarListsCategoriesWithTheirGlyphs) {
    QStringList calls;
    SecondarySidebarInputs in;
    // The key becomes the widget's object name.
    in.key = "secondary-settings";
    in.title = "设置";
    in.categories = {"常规", "账号", "已归档", "关于"};
    in.selected = "常规";
    in.onBack = [&] { calls << "back"; };
    in.onSelect = [&](const QString& l) { calls << "select " + l; };
    in.onQueryChanged = [&](const QString& q) { calls << "query " + q; };
    auto* side = new SecondarySidebar(in, &harness.window);
    side->setGeometry(0, 0, 260, 700);
    side->show();
    EXPECT_EQ(side->objectName(), "secondary-settings");
    EXPECT_TRUE(side->category("常规")->isChecked());
    EXPECT_EQ(side->category("已归档")->glyph(), iconOf(KeltoGlyph::archive));
    EXPECT_EQ(side->category("关于")->glyph(), iconOf(KeltoGlyph::about));
    EXPECT_FALSE(side->searchBox()->field()->hasFocus());  // not autofocused
    test::tap(side->category("账号"));
    test::tap(side->findChild<SidebarNavItem*>("secondary-back"));
    // The keys are sent to the field itself, so no focus is needed for them to arrive.
    QTest::keyClicks(side->searchBox()->field(), "a");
    EXPECT_EQ(calls, (QStringList{"select 账号", "back", "query a"}));
    EXPECT_EQ(side->settingsLink()->hint(), "⌘,");
    EXPECT_FALSE(side->settingsLink()->isEnabled());  // no action given
    in.onOpenSettings = [&] { calls << "settings"; };
    in.categories = {"已安装", "探索", "工具连接"};
    in.selected = "探索";
    // The categories are replaced as a whole, so their items are looked up again by label below.
    // The settings link becomes usable now that it has an action.
    side->setInputs(in);
    test::tap(side->settingsLink());
    EXPECT_EQ(calls.last(), "settings");
    // This label has an icon of its own in place of one of the general category glyphs.
    EXPECT_EQ(side->category("探索")->glyph(), wbglyph::kCompass);
    EXPECT_TRUE(side->category("探索")->isChecked());
}

TEST_F(Chrome, ClassicSidebarListsEveryRowAndKeepsItsSearch) {
    test::RecordingShell shell;
    shell.state.groups = {test::defaultGroup(), test::projectGroup("g1", "Big project")};
    for (int i = 0; i < 40; ++i)
        shell.state.projects << test::chatItem(QString("p%1").arg(i), QString("对话 %1").arg(i), QString("g1"));
    shell.state.projects << test::chatItem("pin", "Pinned one", QString("g1"), true);
    shell.state.account = signedIn(" a@x.test ");
    auto* sidebar = new ClassicProjectSidebar(shell.inputs(), &harness.window);
    sidebar->setGeometry(0, 0, 280, 740);
    sidebar->show();
    // Closes the circle: a typed query goes to the shell's state and returns as new inputs.
    // Without this the list would never be filtered.
    shell.push = [&](const ProjectSidebarInputs& in) { sidebar->setInputs(in); };
    int projects = 0;
    for (const SidebarRow& r : sidebar->list()->rows()) projects += r.kind == SidebarRowKind::project;
    // Forty chats and the pinned one: the classic layout shows them all, without a cut or a toggle
    // row.
    EXPECT_EQ(projects, 41);
    EXPECT_EQ(sidebar->list()->rows()[0].key, "sidebar-label-pinned");
    // Row 1 is the pinned conversation, so the projects label follows at 2.
    EXPECT_EQ(sidebar->list()->rows()[2].key, "sidebar-label-projects");

    QLineEdit* field = sidebar->searchBox()->field();
    EXPECT_TRUE(sidebar->searchBox()->isVisible());
    QTest::keyClicks(field, "39");
    EXPECT_EQ(shell.state.query, "39");
    test::key(field, Qt::Key_Escape);  // no escape handling here
    EXPECT_TRUE(sidebar->searchBox()->isVisible());
    EXPECT_EQ(shell.state.query, "39");
    projects = 0;
    for (const SidebarRow& r : sidebar->list()->rows()) projects += r.kind == SidebarRowKind::project;
    // Of the titles 对话 0 to 对话 39, just the last contains "39".
    EXPECT_EQ(projects, 1);
    test::tap(sidebar->searchBox()->clearButton());
    EXPECT_EQ(shell.state.query, "");
    // Two labels, one project header and 41 conversations.
    EXPECT_EQ(sidebar->list()->rows().size(), 44);

    test::tap(sidebar->findChild<SidebarNavItem*>("classic-nav-apps"));
    test::tap(sidebar->findChild<SidebarNavItem*>("classic-nav-copilot"));
    // Looks at the last two calls, so whatever the shell recorded earlier does not matter.
    EXPECT_EQ(shell.calls.mid(shell.calls.size() - 2), (QStringList{"section apps", "section copilot"}));

    // The classic account menu carries only a signed-in, non-empty e-mail.
    test::tap(sidebar->account()->button());
    KeltoFloatingMenu* menu = test::openMenu(harness.overlay);
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->rows()[0]->choice().extra.toString(), "a@x.test");
    harness.overlay->pop();
    // Gives the first menu time to close before the button is tapped again.
    test::advanceFrames(*clock, 400);
    shell.state.account->email = "  ";
    shell.changed();
    test::tap(sidebar->account()->button());
    EXPECT_FALSE(test::openMenu(harness.overlay)->rows()[0]->choice().extra.isValid());
}

TEST_F(Chrome, ClassicInputsLeaveTheBellAndFooterBehind) {
    ProjectSidebarInputs standard;
    standard.key = "project-sidebar";
    // The footer, the bell's entries, its dot and its callback are all filled in, so finding them
    // empty afterwards proves that the conversion dropped them.
    standard.footer = new QWidget(&harness.window);
    standard.notifications = {MenuChoice{}};
    standard.notificationDot = true;
    standard.onNotification = [](const QString&) {};
    standard.width = 300;
    ProjectSidebar sidebar(standard);
    // The classic sidebar is built from the standard one's inputs and has no parent here, so the
    // caller owns it.
    std::unique_ptr<ClassicProjectSidebar> classic(classicSidebarFrom(sidebar));
    EXPECT_EQ(classic->objectName(), "project-sidebar");
    EXPECT_EQ(classic->width(), 300);
    EXPECT_FALSE(classic->inputs().footer);
    EXPECT_TRUE(classic->inputs().notifications.isEmpty());
    EXPECT_FALSE(classic->inputs().notificationDot);
    EXPECT_FALSE(classic->inputs().onNotification);
}

TEST_F(Chrome, GroupDialogSavesOnlyANamedProject) {
    QStringList chooserCalls;
    // A coroutine lambda reaches its captures through the closure, so the closure must outlive the
    // call; held in a local of the test, it does. The padded path shows that the form trims what
    // it is given.
    ProjectFolderChooser chooser = [&](QWidget*, QString current) -> QCoro::Task<std::optional<QString>> {
        chooserCalls << current;
        co_return QString("  /home/u/work  ");
    };
    // The outer optional tells whether the dialog has closed; the inner one is empty when it was
    // cancelled.
    std::optional<std::optional<ProjectGroupDialogResult>> answer;
    auto run = [&]() -> QCoro::Task<void> {
        // No name and no folder open the dialog for a new project.
        auto shown = showProjectGroupNameDialog(&harness.window, std::nullopt, std::nullopt, chooser);
        answer = co_await shown;
    };
    // The task starts at once and stops at the dialog. It is kept in a variable because it
    // finishes after the save, further down.
    QCoro::Task<void> task = run();
    test::advanceFrames(*clock, 400);
    auto* dialog = harness.window.findChild<QWidget*>("project-group-dialog");
    ASSERT_TRUE(dialog);
    auto* form = dialog->findChild<ProjectGroupNameForm*>();
    auto* save = dialog->findChild<QAbstractButton*>("project-group-save");
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(form->nameField()->hasFocus());
    EXPECT_EQ(form->folderText(), "选择工作文件夹");
    EXPECT_FALSE(form->clearButton()->isVisible());
    QTest::keyClicks(form->nameField(), "   ");
    // The name is judged after trimming, so spaces leave the button disabled.
    EXPECT_FALSE(save->isEnabled());
    QTest::keyClick(form->nameField(), Qt::Key_Return);  // spaces only: no save
    test::advanceFrames(*clock, 400);
    EXPECT_FALSE(answer);
    // The field now holds "   Site ", which is returned as "Site".
    QTest::keyClicks(form->nameField(), "Site ");
    EXPECT_TRUE(save->isEnabled());
    test::tap(form->folderButton());
    // With no folder chosen yet, the chooser is given an empty path to start from.
    EXPECT_EQ(chooserCalls, QStringList{""});
    EXPECT_EQ(form->folder(), QString("/home/u/work"));
    EXPECT_TRUE(form->clearButton()->isVisible());
    EXPECT_EQ(KeltoTooltip::messageOf(form->clearButton()), "清除文件夹");
    test::tap(form->clearButton());
    EXPECT_EQ(form->folder(), std::nullopt);
    // Chosen again after the clearing, so that the saved result carries a folder.
    test::tap(form->folderButton());
    test::savePicture(dialog, "group-dialog-light");
    test::tap(save);
    test::advanceFrames(*clock, 400);
    // Checks both levels, closed and not cancelled, before the result is read through them.
    ASSERT_TRUE(answer && *answer);
    EXPECT_EQ((*answer)->name, "Site");
    EXPECT_EQ((*answer)->workspaceRoot, QString("/home/u/work"));
}

TEST_F(Chrome, GroupDialogForAGroupAndItsCancel) {
    std::optional<std::optional<ProjectGroupDialogResult>> answer;
    auto run = [&]() -> QCoro::Task<void> {
        // With a name given, the dialog shows that project's settings, filled with its name and
        // folder.
        auto shown = showProjectGroupNameDialog(&harness.window, QString("Alpha"), QString("/srv/alpha"), nullptr);
        answer = co_await shown;
    };
    QCoro::Task<void> task = run();
    test::advanceFrames(*clock, 400);
    auto* dialog = qobject_cast<KeltoDialog*>(harness.window.findChild<QWidget*>("project-group-dialog"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title(), "项目设置");
    auto* form = dialog->findChild<ProjectGroupNameForm*>();
    EXPECT_EQ(form->nameField()->text(), "Alpha");
    EXPECT_EQ(form->folderText(), "/srv/alpha");
    test::tap(dialog->findChild<QAbstractButton*>("project-group-cancel"));
    test::advanceFrames(*clock, 400);
    ASSERT_TRUE(answer);
    // The dialog has answered, but without a result: a cancel changes nothing for the caller.
    EXPECT_EQ(*answer, std::nullopt);
}

TEST_F(Chrome, TheComposerSlotReadsTheNoticeFromItsValue) {
    QStringList opened;
    int dismissed = 0;
    // The opener is given once for the slot, while the close callback comes with each notice.
    auto slot = ServiceNoticeBanner::composerSlot([&](const QString& url) { opened << url; });
    QWidget box(&harness.window);
    auto* column = new QVBoxLayout(&box);
    const ServiceNoticeData notice{"服务维护",   "今晚维护。",    KeltoNoticeTone::danger,
                                   std::nullopt, QString("详情"), QString("https://status.example/")};
    auto* banner = qobject_cast<ServiceNoticeBanner*>(slot(QVariant::fromValue(notice), [&] { ++dismissed; }));
    ASSERT_TRUE(banner);
    column->addWidget(banner);
    box.show();
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->notice(), notice);
    test::tap(banner->actionButton());
    test::tap(banner->closeButton());
    EXPECT_EQ(opened, QStringList{"https://status.example/"});
    EXPECT_EQ(dismissed, 1);
    // A missing value and one of another type both give a widget that stays hidden.
    for (const QVariant& other : {QVariant(), QVariant(QString("服务维护"))}) {
        QWidget* hidden = slot(other, nullptr);
        column->addWidget(hidden);
        // The layout shows new widgets in a queued call, so that call must have run before the
        // check means anything.
        QCoreApplication::processEvents();
        EXPECT_FALSE(hidden->isVisible());
    }
}

TEST_F(Chrome, NoticeTonesAndTheBannersAction) {
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        KeltoColors::use(theme);
        const bool dark = theme == InterfaceTheme::dark;
        EXPECT_EQ(KeltoNoticeSurface::accentColor(KeltoNoticeTone::info), KeltoColors::skyDeep());
        // Warning and danger have fixed colours for each theme, while info above follows the
        // palette.
        EXPECT_EQ(KeltoNoticeSurface::accentColor(KeltoNoticeTone::warning), QColor(dark ? 0xE3B765 : 0x946A14));
        EXPECT_EQ(KeltoNoticeSurface::accentColor(KeltoNoticeTone::danger), QColor(dark ? 0xFF9080 : 0xC0402C));
    }
    KeltoColors::use(InterfaceTheme::light);
    QStringList opened;
    int closed = 0;
    auto opener = [&](const QString& url) { opened << url; };
    // Label and address are padded; the opener must receive the address without the blanks.
    ServiceNoticeData notice{"服务维护",   "今晚 22:00 起维护。", KeltoNoticeTone::warning,
                             std::nullopt, QString(" 查看详情 "), QString(" https://status.example/ ")};
    ServiceNoticeBanner banner(
        notice, [&] { ++closed; }, opener, &harness.window);
    ASSERT_TRUE(banner.actionButton());
    test::tap(banner.actionButton());
    test::tap(banner.closeButton());
    EXPECT_EQ(opened, QStringList{"https://status.example/"});
    EXPECT_EQ(closed, 1);
    // A blank label gives no button; a "file:" address goes to the shell's
    // opener, which opens http, https and mailto only.
    notice.actionLabel = "  ";
    // The blank label is trimmed to nothing, so no button is made although the address is still
    // set.
    EXPECT_FALSE(ServiceNoticeBanner(notice, nullptr, opener).actionButton());
    notice.actionLabel = "打开";
    notice.actionUrl = "file:///etc/passwd";
    ServiceNoticeBanner fileBanner(notice, nullptr, nullptr);
    test::tap(fileBanner.actionButton());  // no opener: nothing
    test::tap(fileBanner.closeButton());   // no close call-back: nothing
    // Still the one address from the first banner.
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(Chrome, SignedOutAccountMenuHasSettingsAndChangelog) {
    QStringList calls;
    SidebarAccountInputs in;
    in.onOpenSettings = [&] { calls << "settings"; };
    in.onOpenSettingsCategory = [&](const QString& l) { calls << l; };
    auto* account = new SidebarAccount(in, &harness.window);
    account->move(10, 600);
    account->show();
    EXPECT_EQ(account->size(), QSize(36, 36));
    EXPECT_EQ(account->name(), "尚未登录");
    EXPECT_EQ(KeltoTooltip::messageOf(account->button()), "尚未登录");
    test::tap(account->button());
    KeltoFloatingMenu* menu = test::openMenu(harness.overlay);
    EXPECT_EQ(test::menuLabels(menu), (QStringList{"设置", "更新记录"}));
    // The changelog has no page of its own; its entry opens the settings at the about category.
    test::tap(menu->rows()[1]);
    test::advanceFrames(*clock, 400);
    EXPECT_EQ(calls, QStringList{"关于"});
    in.account = signedIn("@x");
    account->setInputs(in);
    // Nothing stands before the @, so the whole address serves as the name, and its first
    // character as the initial.
    EXPECT_EQ(account->name(), "@x");
    EXPECT_EQ(account->initial(), "@");
}

// Labels are elided once per text, font and width and then remembered: a
// remembered cut must never answer for another width or font.
TEST(WorkbenchPaint, RememberedElisionFollowsWidthAndFont) {
    const QString text = QStringLiteral("A conversation title long enough to be cut 很长的标题");
    // The fonts differ in weight alone or in size alone, so a memory that left out either would
    // return a wrong cut.
    const QFont small = wbpaint::font(13), bold = wbpaint::font(13, 700), large = wbpaint::font(16);
    for (int round = 0; round < 2; ++round) {  // the second round is answered from memory
        for (const QFont& f : {small, bold, large}) {
            // 120.5 and 121.0 differ by half a pixel, so a width rounded to whole pixels would mix
            // them up. At 2000 the text should need no cut.
            for (const double width : {40.0, 120.5, 121.0, 260.0, 2000.0}) {
                // The expected text is worked out afresh by Qt in both rounds, so a wrong
                // remembered cut shows as a difference.
                EXPECT_EQ(wbpaint::elided(text, f, width), QFontMetricsF(f).elidedText(text, Qt::ElideRight, width))
                    << f.key().toStdString() << " at " << width;
            }
        }
    }
}

// A label is what its cut text draws with drawText, in any alignment.
TEST(WorkbenchPaint, DrawsTheCutLineAsDrawTextDoes) {
    const QString text = QStringLiteral("A conversation title long enough to be cut 很长的标题");
    const QColor color(40, 40, 38);
    for (const QFont& f : {wbpaint::font(13), wbpaint::font(12, 500)}) {
        // One box is narrow and on whole pixels. The other is wide, begins at a fraction of a
        // pixel and reaches past the 240-pixel image, so placement and clipping are compared too.
        for (const QRectF& r : {QRectF(8, 0, 180, 32), QRectF(10.5, 3.25, 420, 19)}) {
            for (const Qt::Alignment align : {Qt::AlignLeft | Qt::AlignVCenter, Qt::AlignRight | Qt::AlignVCenter}) {
                QImage expected(240, 48, QImage::Format_ARGB32_Premultiplied);
                expected.fill(QColor(246, 245, 240));
                // Copied before anything is drawn, so both images start from the same background;
                // painting on one then leaves the other alone.
                QImage drawn = expected;
                {
                    // The inner block ends the painter, so the drawing is finished before the
                    // images are compared.
                    QPainter p(&expected);
                    p.setFont(f);
                    p.setPen(color);
                    p.drawText(r, int(align) | Qt::TextSingleLine, wbpaint::elided(text, f, r.width()));
                }
                QString shown;
                {
                    QPainter p(&drawn);
                    shown = wbpaint::drawLine(p, r, text, f, color, align);
                }
                // The returned text must be the one that was drawn, cut to the box's width.
                EXPECT_EQ(shown, wbpaint::elided(text, f, r.width()));
                // Compares every pixel, so even a shift of part of a pixel in the text would show.
                EXPECT_TRUE(drawn == expected) << f.pixelSize() << " " << r.width() << " " << int(align);
            }
        }
    }
}

}  // namespace
}  // namespace kelto
