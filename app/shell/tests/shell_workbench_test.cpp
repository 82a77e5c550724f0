/*
 * Runs the whole shell in a real window over fake services and checks what is on screen. A test
 * signs in through the fake auth service, changes the state or sends mouse and key events, and
 * then looks widgets up by object name. ShellRoot follows KeltoShellState through refreshes; tests
 * call root->refresh() to have one at once, or spin the event loop where the shell must get there
 * by itself. No layout sizes the root, so widths go through the fixture's resize().
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QWindow>

#include "app/accounts/views/auth_launch_overlay.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_active_conversation.h"
#include "app/shell/shell_conversation_list.h"
#include "app/shell/testing/fake_auth_service.h"
#include "app/shell/testing/recording_file_space.h"
#include "app/shell/testing/recording_jorv.h"
#include "app/shell/tests/shell_state_options.h"
#include "app/shell/views/shell_root.h"
#include "app/shell/views/shell_workbench.h"
#include "app/ui/side_panel_memory.h"
#include "app/ui/views/kelto_inspector_reveal.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/secondary_sidebar.h"
#include "app/workbench/views/workbench_bar_button.h"
#include "app/workbench/views/workbench_title_bar.h"
#include "engine/method_channel.h"
#include "engine/testing/on_x11.h"
#include "engine/testing/test_support.h"

namespace kelto {
namespace {

AccountSession account(const QString& id) {
    AccountSession session;
    session.accountId = id;
    session.accessToken = QStringLiteral("token");
    return session;
}

// Holds one shell per test. The fakes are declared before state, and so destroyed after it,
// because the options carry pointers to them. The window owns root and overlay as their parent.
class ShellWorkbenchTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This memory is static and outlives a fixture, so a tab opened by an earlier test would
        // otherwise still count as an open item here.
        SidePanelMemory::forgetAllForTesting();
        KeltoShellStateOptions options = test::shellStateOptions(&messenger, &auth, &jorv, &space, prefsPath());
        state = std::make_unique<KeltoShellState>(std::move(options));
        window.resize(1440, 900);
        root = new ShellRoot(*state, &window);
        root->setGeometry(window.rect());
        overlay = new KeltoRouteOverlay(&window);
        window.show();
        // Later checks and clicks need a window that is really on screen.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void TearDown() override {
        // The root holds a reference to the state, so it goes first. Deleting it by hand also
        // takes it out of the window's children, so the window does not delete it again.
        delete root;
        state->dispose();
    }

    QString prefsPath() const { return home.file("prefs.json"); }

    // Signs in and waits for the workbench.
    ShellWorkbench* signedIn(int width = 1440) {
        // Sized before signing in, so the workbench is built at the width under test and not
        // resized into it.
        resize(width);
        auth.account = account("a");
        state->initState();
        // Gives null when the workbench never comes, which is why callers assert on the result
        // before using it.
        if (!test::spinUntil([&] { return root->workbench() != nullptr; })) return nullptr;
        return root->workbench();
    }

    void resize(int width) {
        // Goes from the outside in: the root takes its rectangle from the window and the workbench
        // takes its own from the root, so another order would hand on the old size.
        window.resize(width, 900);
        root->setGeometry(window.rect());
        if (root->workbench()) root->workbench()->setGeometry(root->rect());
        QCoreApplication::processEvents();
    }

    template <typename T = QWidget>
    T* find(const QString& key) const {
        // Searches the window's whole tree by object name. Null means that no such widget exists
        // or that it is not a T.
        return window.findChild<T*>(key);
    }

    // The widget is there and on screen.
    bool shown(const QString& key) const {
        // A missing widget and a hidden one both give false, so a negative check does not tell
        // them apart. Hidden parents count too, up to the window.
        QWidget* w = find(key);
        return w && w->isVisibleTo(&window);
    }

    test::TempHome home;
    Messenger messenger;
    test::FakeAuthService auth;
    test::RecordingJorv jorv;
    test::RecordingFileSpace space;
    std::unique_ptr<KeltoShellState> state;
    QWidget window;
    ShellRoot* root = nullptr;
    KeltoRouteOverlay* overlay = nullptr;
};

TEST_F(ShellWorkbenchTest, TheWorkbenchShowsOnlyOnceSignedInAndGoesDuringASwitch) {
    state->initState();
    // Startup has to be over first: before that, a missing workbench would say nothing about being
    // signed out.
    ASSERT_TRUE(test::spinUntil([&] { return state->startup() && state->startup()->isInitialized(); }));
    root->refresh();
    EXPECT_EQ(root->workbench(), nullptr);
    EXPECT_TRUE(root->launchOverlay()->inputs().active);
    EXPECT_TRUE(root->launchOverlay()->isMounted());
    EXPECT_EQ(root->launchOverlay()->objectName(), "shell-auth-launch");

    // Here the account arrives after startup, while signedIn() puts it in place before
    // initState().
    auth.setAccount(account("a"));
    ASSERT_TRUE(test::spinUntil([&] { return root->workbench() != nullptr; }));
    EXPECT_EQ(root->workbench()->objectName(), "shell-authenticated");
    EXPECT_TRUE(shown("project-sidebar"));
    EXPECT_TRUE(shown("shell-chat-workspace"));
    EXPECT_FALSE(root->launchOverlay()->inputs().active);

    // The same account again, forced: while it runs the workbench is gone and
    // the overlay busy. Read at the state change that starts it, however fast
    // the switch then ends.
    bool seenSwitching = false;
    const QMetaObject::Connection watch = QObject::connect(state.get(), &KeltoShellState::changed, [&] {
        // The flag is set before the refresh below, so the checks run once, at the first change
        // seen while switching, even if the refresh sets off another change.
        if (!state->accountSwitch().isSwitching() || seenSwitching) return;
        seenSwitching = true;
        root->refresh();
        EXPECT_EQ(root->workbench(), nullptr);
        EXPECT_TRUE(root->launchOverlay()->inputs().busy);
        EXPECT_FALSE(root->launchOverlay()->inputs().ready);
        EXPECT_TRUE(root->launchOverlay()->inputs().active);
    });
    test::await(state->switchAccountSession(account("a"), true));
    // The handler refers to locals of this test, while the state lives on until after TearDown, so
    // it must not stay connected.
    QObject::disconnect(watch);
    EXPECT_TRUE(seenSwitching);
    EXPECT_TRUE(test::spinUntil([&] { return root->workbench() != nullptr; }));
}

// Sidebar, drawer and inspector at the breakpoints. Every row starts with
// the side panel expanded and a stored inspector width far past its bound.
TEST_F(ShellWorkbenchTest, WidthsPlaceTheSidebarDrawerAndInspector) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    // The 740 is meant to be too wide: at 1440 the bound works out at 648, so the later clamp has
    // something to cut.
    state->setState([&] {
        state->settings().sidePanelCollapsed = false;
        state->settings().inspectorWidth = 740;
    });
    // One window width and what it must show. In the rows below beside and overlay are opposites:
    // the inspector stands next to the content or lies over it.
    struct Row {
        int width;
        bool inlineSidebar;
        int drawer;  // 0: the sidebar button toggles instead
        bool beside;
        bool overlay;
    };
    // 1039 and 1040 sit on either side of the step where the inspector moves from over the content
    // to beside it. The sidebar turns inline somewhere above 700 and at the latest at 900. The
    // drawer takes the width less 24 up to 300: 310 gives 286, while 700 would give 676 and stops
    // at 300.
    const Row rows[] = {
        {310, false, 286, false, true}, {700, false, 300, false, true}, {900, true, 0, false, true},
        {1039, true, 0, false, true},   {1040, true, 0, true, false},   {1440, true, 0, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.width);
        resize(row.width);
        root->refresh();
        EXPECT_EQ(bench->sidebar() != nullptr && bench->sidebar()->isVisibleTo(&window), row.inlineSidebar);
        EXPECT_EQ(shown("sidebar-resize-handle"), row.inlineSidebar);
        // The host exists at each width tested, even under the sheet; just its visibility and its
        // open state change.
        auto* reveal = find<KeltoInspectorReveal>("inspector-animated-host");
        ASSERT_NE(reveal, nullptr);
        EXPECT_EQ(reveal->isVisibleTo(&window) && reveal->isOpen(), row.beside);
        EXPECT_EQ(shown("inspector-barrier"), row.overlay);
        EXPECT_EQ(shown("inspector-sheet"), row.overlay);
        // No open item: 316 whatever is stored, and no handle.
        if (row.beside) {
            EXPECT_EQ(reveal->targetWidth(), 316);
        }
        if (row.overlay) {
            // Inside the sheet's 8 of leading padding.
            EXPECT_EQ(bench->inspectorPanel()->width(), std::min(316, row.width - 48) - 8);
            // QRect::right() is the last column inside the rectangle, so width − 1 means flush
            // with the window's edge.
            EXPECT_EQ(find("inspector-sheet")->geometry().right(), row.width - 1);
        }
        EXPECT_FALSE(shown("inspector-resize-handle"));

        WorkbenchTitleBar* bar = find<WorkbenchTitleBar>("workbench-title-bar");
        ASSERT_NE(bar, nullptr);
        if (row.drawer) {
            QTest::mouseClick(bar->sidebarButton(), Qt::LeftButton);
            ASSERT_TRUE(bench->drawerOpen());
            ASSERT_TRUE(test::spinUntil([&] { return bench->drawerPanel()->isVisible(); }));
            EXPECT_EQ(bench->drawerPanel()->width(), row.drawer);
            EXPECT_TRUE(bench->drawerPanel()->findChild<QWidget*>("project-sidebar"));
            bench->closeDrawer();
            // The drawer is a route on the overlay and may still be leaving after closeDrawer().
            // The next row must not start with it in place.
            ASSERT_TRUE(test::spinUntil([&] { return overlay->routeCount() == 0; }));
        }
    }

    // An open item: the stored width clamped to the bound (1440 − 276 − 52 − 4 − 460), with a handle.
    SidePanelMemory::of(state->conversations().activeProjectId).show(InspectorTab::files);
    resize(1440);
    root->refresh();
    EXPECT_EQ(find<KeltoInspectorReveal>("inspector-animated-host")->targetWidth(), 648);
    EXPECT_TRUE(shown("inspector-resize-handle"));

    // The barrier's tap collapses the side panel.
    resize(1039);
    root->refresh();
    // The point lies at the far left, clear of the sheet, which takes up about 316 at the right of
    // 1039.
    QTest::mouseClick(find("inspector-barrier"), Qt::LeftButton, {}, QPoint(20, 300));
    EXPECT_TRUE(state->settings().sidePanelCollapsed);
    root->refresh();
    EXPECT_FALSE(shown("inspector-barrier"));
}

TEST_F(ShellWorkbenchTest, AHandleDragClampsToTheBoundAndPersistsOnceAtItsEnd) {
    // Each pair is a window width and the widest sidebar allowed there. The drag starts at 276 and
    // moves in steps of 100: the first gives 376, inside both bounds, and the second would give
    // 476, past both, so the remaining steps must change nothing.
    for (const auto& [width, bound] : {std::pair{1440, 420}, std::pair{900, 380}}) {
        SCOPED_TRACE(width);
        // The second pass goes on with the workbench of the first, since signing in is needed
        // once.
        ShellWorkbench* bench = root->workbench() ? root->workbench() : signedIn(width);
        ASSERT_NE(bench, nullptr);
        resize(width);
        // Back to 276, as the first pass leaves the sidebar at its bound and the second drag would
        // have no room to move.
        state->setState([&] { state->settings().sidebarWidth = 276; });
        root->refresh();
        // The write caused by the reset above has to land before the file is removed. Coming
        // later, it would put the file back and look like a write during the drag.
        test::await(state->preferences().idle());
        QFile::remove(prefsPath());
        QWidget* handle = find("sidebar-resize-handle");
        ASSERT_NE(handle, nullptr);
        // Real pointer events through the window, so the press grabs the handle.
        QWindow* w = window.windowHandle();
        // Taken once in window coordinates. The handle moves along with the sidebar, so a point
        // relative to the handle would shift under the drag.
        const QPoint start = handle->mapTo(&window, QPoint(4, 300));
        QTest::mousePress(w, Qt::LeftButton, {}, start);
        for (int step = 1; step <= 5; ++step) QTest::mouseMove(w, start + QPoint(100 * step, 0));
        EXPECT_EQ(bench->sidebar()->width(), bound);
        EXPECT_EQ(state->settings().sidebarWidth, bound);
        // Nothing written while dragging, once every queued write has landed.
        test::await(state->preferences().idle());
        EXPECT_FALSE(QFile::exists(prefsPath()));
        // Released where the last move ended, so the release itself adds no change of width.
        QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(500, 0));
        ASSERT_TRUE(test::spinUntil([&] { return QFile::exists(prefsPath()); }));
        // The file can exist before its content is complete, so the key is awaited before the JSON
        // is parsed.
        ASSERT_TRUE(test::spinUntil([&] { return test::readFile(prefsPath()).contains("\"sidebarWidth\""); }));
        EXPECT_EQ(QJsonDocument::fromJson(test::readFile(prefsPath())).object().value("sidebarWidth").toDouble(),
                  bound);
    }
}

// A drag lays its own width out at once and its frame's refresh then has
// nothing to read; a change from elsewhere in the same frame still must be.
TEST_F(ShellWorkbenchTest, AChangeDuringAHandleDragStillReachesTheSidebar) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    // Asks the bench for its sidebar at each call, so no pointer is kept across a refresh. The
    // cast is used unchecked here, hence the assertion on it below, before the first call.
    const auto query = [&] { return qobject_cast<ProjectSidebar*>(bench->sidebar())->inputs().query; };
    ASSERT_NE(qobject_cast<ProjectSidebar*>(bench->sidebar()), nullptr);
    QWindow* w = window.windowHandle();
    QWidget* handle = find("sidebar-resize-handle");
    ASSERT_NE(handle, nullptr);
    const QPoint start = handle->mapTo(&window, QPoint(4, 300));
    QTest::mousePress(w, Qt::LeftButton, {}, start);
    // The button stays down over both passes. The first changes the search after a move; the
    // second puts the change between two moves, so the later move must not swallow it. The texts
    // differ, so the second wait cannot be met by what the first left behind.
    for (const bool moveAfter : {false, true}) {
        SCOPED_TRACE(moveAfter);
        const QString text = moveAfter ? QStringLiteral("旅行") : QStringLiteral("会议");
        QTest::mouseMove(w, start + QPoint(moveAfter ? 20 : 10, 0));
        state->setState([&] { state->operations().navigation().sidebarSearch = text; });
        if (moveAfter) QTest::mouseMove(w, start + QPoint(30, 0));
        // The frame's refresh reads it.
        EXPECT_TRUE(test::spinUntil([&] { return query() == text; }, 1000));
    }
    QTest::mouseRelease(w, Qt::LeftButton, {}, start + QPoint(40, 0));
}

// The rail's destinations by real clicks: each section brings its sidebar
// and content, and the title bar its buttons.
TEST_F(ShellWorkbenchTest, TheRailSwitchesSectionsWithTheirSidebarsAndContent) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    // The assertion returns from this lambda alone. After a missing widget the test goes on, and
    // the key in the message tells which click failed.
    const auto click = [&](const QString& key) {
        QWidget* w = find(key);
        ASSERT_NE(w, nullptr) << key.toStdString();
        QTest::mouseClick(w, Qt::LeftButton);
        root->refresh();
    };
    const auto section = [&] { return state->operations().navigation().section; };
    WorkbenchTitleBar* bar = find<WorkbenchTitleBar>("workbench-title-bar");
    ASSERT_NE(bar, nullptr);

    // The inspector toggle flips the side panel and its label.
    auto* toggle = find<WorkbenchBarButton>("workspace-inspector-toggle");
    ASSERT_NE(toggle, nullptr);
    // The label names what the next click does: open while the side panel is collapsed, collapse
    // once it is open.
    EXPECT_EQ(toggle->tooltip(), "打开工作区");
    click("workspace-inspector-toggle");
    EXPECT_FALSE(state->settings().sidePanelCollapsed);
    EXPECT_EQ(find<WorkbenchBarButton>("workspace-inspector-toggle")->tooltip(), "收起工作区");

    click("rail-skills");
    EXPECT_EQ(section(), AppSection::skills);
    EXPECT_TRUE(shown("secondary-skills"));
    EXPECT_EQ(find<SecondarySidebar>("secondary-skills")->inputs().categories,
              (QStringList{"已安装", "探索", "工具连接"}));
    // The toggle belongs to chat. The side panel setting was switched on above and stays on, yet
    // the inspector must close here as well.
    EXPECT_FALSE(shown("workspace-inspector-toggle"));
    EXPECT_FALSE(find<KeltoInspectorReveal>("inspector-animated-host")->isOpen());  // chat only
    click("secondary-back");
    EXPECT_EQ(section(), AppSection::chat);
    EXPECT_TRUE(shown("project-sidebar"));

    click("rail-apps");
    EXPECT_EQ(section(), AppSection::apps);
    EXPECT_TRUE(shown("jorv-library"));
    // Apps has no sidebar at all, so the pointer is null and not merely a hidden widget.
    EXPECT_EQ(bench->sidebar(), nullptr);
    EXPECT_FALSE(bar->sidebarButton()->isVisibleTo(&window));  // no sidebar, no button

    click("rail-copilot");
    EXPECT_EQ(section(), AppSection::copilot);
    // Copilot shares the project sidebar with chat but not its workspace, so the sidebar alone
    // does not tell the two sections apart.
    EXPECT_TRUE(shown("project-sidebar"));
    EXPECT_FALSE(shown("shell-chat-workspace"));

    click("rail-chat");
    EXPECT_EQ(section(), AppSection::chat);
    EXPECT_TRUE(shown("shell-chat-workspace"));
    EXPECT_TRUE(bar->sidebarButton()->isVisibleTo(&window));
}

// Adds key presses to the workbench fixture, with short forms for the section and the active
// conversation.
class ShellShortcutsTest : public ShellWorkbenchTest {
protected:
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        // Keys go to whatever has the focus, as they would for a user, and to the workbench when
        // nothing has it. The refresh afterwards makes the result readable at once.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : root->workbench();
        QTest::keyClick(target, Qt::Key(key), modifiers);
        root->refresh();
    }
    AppSection section() { return state->operations().navigation().section; }
    QString active() const { return state->conversations().activeProjectId; }
};

TEST_F(ShellShortcutsTest, TheTableActsAndHistorySkipsADeletedConversation) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    window.activateWindow();
    // Qt reports no focus widget for an inactive window, so the window must be active before
    // setFocus() can decide where key() sends its events.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bench->setFocus();
    ShellConversationList& list = state->operations().list();

    const qsizetype before = state->conversations().projects.size();
    key(Qt::Key_N);
    EXPECT_EQ(state->conversations().projects.size(), before + 1);
    const QString a = active();
    // Conversations a, b and c become active in this order. The refresh in between runs while b is
    // the active one, so the shell gets to see b before c replaces it.
    const QString b = list.startNewChat();
    root->refresh();
    const QString c = list.startNewChat();
    root->refresh();
    ASSERT_EQ(active(), c);
    // Deletes b while c is active, which leaves a gap in the middle of the history: one step back
    // from c must reach a, and one step forward c again.
    test::await(list.deleteProject(b));
    root->refresh();

    key(Qt::Key_BracketLeft);
    EXPECT_EQ(active(), a);  // b is gone
    key(Qt::Key_BracketRight);
    EXPECT_EQ(active(), c);

    const bool collapsed = state->settings().sidebarCollapsed;
    key(Qt::Key_B);
    EXPECT_EQ(state->settings().sidebarCollapsed, !collapsed);
    // Collapsing makes sidebar() null, so it is asked for anew after each toggle.
    EXPECT_EQ(bench->sidebar(), nullptr);
    key(Qt::Key_B);
    EXPECT_NE(bench->sidebar(), nullptr);

    key(Qt::Key_Comma);
    EXPECT_EQ(section(), AppSection::settings);
    EXPECT_EQ(bench->settingsPage(), "常规");
    EXPECT_TRUE(shown("secondary-settings"));
    // Automation is no destination: nothing changes.
    state->operations().active().selectSection(AppSection::automation);
    EXPECT_EQ(section(), AppSection::settings);
    // Escape is sent bare, since key() adds Control unless told otherwise.
    key(Qt::Key_Escape, Qt::NoModifier);
    EXPECT_EQ(section(), AppSection::chat);
    EXPECT_TRUE(shown("project-sidebar"));
}

TEST_F(ShellShortcutsTest, NothingActsWhileTheDrawerIsOpen) {
    // At 700 the sidebar is not inline, so it can be reached through the drawer.
    ShellWorkbench* bench = signedIn(700);
    ASSERT_NE(bench, nullptr);
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    bench->openDrawer();
    ASSERT_TRUE(bench->drawerOpen());
    const qsizetype before = state->conversations().projects.size();
    const bool collapsed = state->settings().sidebarCollapsed;
    // The same three keys that act in the test above; here the count, the setting and the section
    // must all stay as they were.
    key(Qt::Key_N);
    key(Qt::Key_B);
    key(Qt::Key_Comma);
    EXPECT_EQ(state->conversations().projects.size(), before);
    EXPECT_EQ(state->settings().sidebarCollapsed, collapsed);
    EXPECT_EQ(section(), AppSection::chat);
}

TEST_F(ShellWorkbenchTest, TinyAndHugeWindowsKeepEveryPartInside) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    state->setState([&] { state->settings().sidePanelCollapsed = false; });
    // One width far below the smallest breakpoint row and one far above the largest, to catch
    // sizes that turn negative or run past the window.
    for (int width : {200, 5000}) {
        SCOPED_TRACE(width);
        resize(width);
        root->refresh();
        QTest::qWait(20);
        EXPECT_EQ(bench->width(), width);
        EXPECT_GE(bench->layoutScope()->width(), 0);
        EXPECT_LE(bench->layoutScope()->geometry().right(), width);
        if (width == 200) {
            // The margins of the breakpoint rows hold down here: 200 − 24 = 176 for the drawer and
            // 200 − 48 = 152 for the sheet.
            EXPECT_EQ(bench->shellLayout().drawerWidth, 176);
            EXPECT_EQ(bench->shellLayout().overlayWidth, 152);
        }
    }
}

// The workbench at 1440, with the inspector over it at 1039, the drawer open
// at 700 and the launch page over it, light and dark, in
// build/test-artifacts/shell/.
TEST_F(ShellWorkbenchTest, Pictures) {
    ShellWorkbench* bench = signedIn();
    ASSERT_NE(bench, nullptr);
    ShellConversationList& list = state->operations().list();
    const QStringList titles = {"季度报告整理", "Refactor the sync queue", "旅行计划", "会议纪要"};
    for (const QString& title : titles) {
        const QString id = list.startNewChat();
        state->setState([&] {
            // The new conversation is found by its id, so its place in the list does not matter.
            for (ProjectItem& item : state->conversations().projects)
                if (item.id == id) item.title = title;
        });
    }
    const QString dir = test::artifactDir(QStringLiteral("shell"));
    // Waits after the refresh so that animations can settle before the grab. The colour check
    // compares a point at x 150 with the centre: with the drawer open at 700 the first lies inside
    // its 300 and the centre, x 350, just past it.
    const auto save = [&](const QString& name) {
        root->refresh();
        QTest::qWait(400);
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(dir + "/" + name + ".png"));
        // The sidebar (inline or in the drawer) stands apart from the centre.
        EXPECT_NE(image.pixelColor(150, 600), image.pixelColor(image.width() / 2, image.height() / 2))
            << name.toStdString();
    };
    for (InterfaceTheme theme : {InterfaceTheme::light, InterfaceTheme::dark}) {
        const QString tone = theme == InterfaceTheme::light ? "light" : "dark";
        state->setState([&] {
            state->settings().interfaceTheme = theme;
            state->settings().sidePanelCollapsed = true;
        });
        resize(1440);
        save("workbench-1440-" + tone);

        state->setState([&] { state->settings().sidePanelCollapsed = false; });
        resize(1039);
        save("workbench-1039-overlay-" + tone);

        state->setState([&] { state->settings().sidePanelCollapsed = true; });
        resize(700);
        // The workbench must have taken in the narrow width before the drawer is opened.
        root->refresh();
        bench->openDrawer();
        save("workbench-700-drawer-" + tone);
        bench->closeDrawer();
        // The route has to be gone before the window widens, or the drawer could still show in the
        // next picture.
        ASSERT_TRUE(test::spinUntil([&] { return overlay->routeCount() == 0; }));

        resize(1440);
        // Puts the launch page over a signed-in workbench, which the state alone would not show.
        // save() is not used for it, because its refresh could set the overlay's inputs from the
        // state again.
        AuthLaunchInputs in = root->launchOverlay()->inputs();
        in.active = true;
        in.ready = true;
        root->launchOverlay()->setInputs(in);
        QTest::qWait(1500);
        const QImage image = window.grab().toImage();
        EXPECT_TRUE(image.save(dir + "/launch-over-workbench-" + tone + ".png"));
        // Switched off and given time to leave, so the dark round starts with a clear workbench.
        in.active = false;
        root->launchOverlay()->setInputs(in);
        QTest::qWait(600);
    }
}

}  // namespace
}  // namespace kelto
