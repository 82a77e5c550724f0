/*
 * Checks two pure calculations with tables of cases: the layout of the shell for a given window,
 * section and stored widths, and the gate that decides whether the workbench or the overlay in
 * front of it shows. Both take a plain struct of inputs and return a struct of results, so no
 * window is needed. Inputs that a case does not set keep their defaults, and a trace names the row
 * that failed.
 */
#include <gtest/gtest.h>

#include "app/shell/shell_gate.h"
#include "app/shell/shell_layout.h"

namespace kelto {
namespace {

ShellLayoutInputs at(double width, AppSection section = AppSection::chat) {
    ShellLayoutInputs in;
    in.width = width;
    in.section = section;
    return in;
}

// The panel is open and has an item, since the stored inspector width counts only when there is
// something to show.
ShellLayoutInputs withPanel(double width, double storedInspector) {
    ShellLayoutInputs in = at(width);
    in.sidePanelCollapsed = false;
    in.panelHasOpenItem = true;
    in.inspectorWidth = storedInspector;
    return in;
}

TEST(ShellLayout, BreakpointsAndSidebarWidthsFollowTheWindow) {
    struct Case {
        double width;
        double storedSidebar;
        bool drawer;
        double drawerWidth;
        bool compact;
        bool beside;
        double bound;
        double sidebar;
    };
    // The drawer replaces the sidebar below 720, the layout is compact below 920, and the
    // inspector fits beside from 1040. The sidebar's bound is the width less 520, kept within 240
    // and 420: 900 gives 380, 720 would give 200 and is raised to 240. The stored width is then
    // held between 240 and that bound. The drawer leaves 24 free up to its limit of 300, so 200
    // gives 176.
    const Case cases[] = {
        {0, 276, true, 0, true, false, 240, 240},  // no negative drawer
        {200, 276, true, 176, true, false, 240, 240},    {310, 276, true, 286, true, false, 240, 240},
        {600, 400, true, 300, true, false, 240, 240},  // the lower limit wins
        {700, 276, true, 300, true, false, 240, 240},    {719, 276, true, 300, true, false, 240, 240},
        {720, 276, false, 300, true, false, 240, 240},   {900, 400, false, 300, true, false, 380, 380},
        {919, 276, false, 300, true, false, 399, 276},   {920, 276, false, 300, false, false, 400, 276},
        {1039, 276, false, 300, false, false, 420, 276}, {1040, 276, false, 300, false, true, 420, 276},
        {1440, 100, false, 300, false, true, 420, 240},  {5000, 5000, false, 300, false, true, 420, 420},
    };
    for (const Case& c : cases) {
        ShellLayoutInputs in = at(c.width);
        in.sidebarWidth = c.storedSidebar;
        const ShellLayout l = ShellLayout::compute(in);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(l.drawer, c.drawer);
        EXPECT_EQ(l.sidebarShown, !c.drawer);
        EXPECT_EQ(l.sidebarButton, c.drawer ? SidebarButtonAction::openDrawer : SidebarButtonAction::toggle);
        EXPECT_DOUBLE_EQ(l.drawerWidth, c.drawerWidth);
        EXPECT_EQ(l.compact, c.compact);
        EXPECT_EQ(l.inspectorBeside, c.beside);
        EXPECT_DOUBLE_EQ(l.sidebarBound, c.bound);
        EXPECT_DOUBLE_EQ(l.sidebarWidth, c.sidebar);
        EXPECT_DOUBLE_EQ(l.sidebarHandleX, c.sidebar - 4);
        // Beside a sidebar the space follows its width, so 276 gives 328; with a drawer it is
        // fixed.
        EXPECT_DOUBLE_EQ(l.titleLeadingWidth, c.drawer ? 198 : c.sidebar + 52);
    }
}

TEST(ShellLayout, InspectorUsesTheStoredWidthOnlyWithSomethingToShow) {
    struct Case {
        const char* name;
        bool collapsed;
        bool openItem;
        bool officePane;
        AppSection section;
        double stored;
        double width;
        bool handle;
    };
    // At 1440 with the default sidebar the inspector's bound is 1440 - 276 - 516 = 648.
    const Case cases[] = {
        {"nothing open", false, false, false, AppSection::chat, 700, 316, false},
        {"nothing open, small stored", false, false, false, AppSection::chat, 300, 316, false},
        {"open item", false, true, false, AppSection::chat, 500, 500, true},
        {"open item, above the bound", false, true, false, AppSection::chat, 700, 648, true},
        {"open item, below the minimum", false, true, false, AppSection::chat, 100, 300, true},
        {"open item while collapsed", true, true, false, AppSection::chat, 500, 500, true},
        {"office pane", false, false, true, AppSection::chat, 500, 500, true},
        {"office pane while collapsed", true, false, true, AppSection::chat, 500, 316, false},
        {"office pane outside chat", false, false, true, AppSection::skills, 500, 316, false},
    };
    for (const Case& c : cases) {
        ShellLayoutInputs in = at(1440, c.section);
        in.sidePanelCollapsed = c.collapsed;
        in.panelHasOpenItem = c.openItem;
        in.officePaneOpen = c.officePane;
        in.inspectorWidth = c.stored;
        const ShellLayout l = ShellLayout::compute(in);
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(l.inspectorBound, 648);
        EXPECT_DOUBLE_EQ(l.inspectorWidth, c.width);
        EXPECT_EQ(l.inspectorHandle, c.handle);
    }
}

TEST(ShellLayout, SidePanelSitsBesideFrom1040AndIsASheetOverABarrierBelow) {
    struct Case {
        double width;
        bool workbenchUi;
        bool collapsed;
        bool overlay;
        double overlayWidth;
        double margin;
    };
    // The inspector bound is 300 at these widths (the sidebar is 276).
    const Case cases[] = {
        {1040, true, false, false, 300, 300}, {1039, true, false, true, 300, 300},
        {1039, true, true, false, 300, 0},  // collapsed: no barrier, no margin
        {1040, true, true, false, 300, 0},    {700, false, false, true, 300, 300},
        {320, true, false, true, 272, 272},  // the sheet leaves 48
        {30, true, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        ShellLayoutInputs in = withPanel(c.width, 460);
        in.workbenchUi = c.workbenchUi;
        in.sidePanelCollapsed = c.collapsed;
        const ShellLayout l = ShellLayout::compute(in);
        SCOPED_TRACE(c.width);
        EXPECT_EQ(l.inspectorOverlay, c.overlay);
        EXPECT_DOUBLE_EQ(l.overlayWidth, c.overlayWidth);
        EXPECT_DOUBLE_EQ(l.watermarkRightMargin, c.margin);
        EXPECT_DOUBLE_EQ(l.overlayTop, c.workbenchUi ? 44 : 0);
        // The sheet has no leading divider, so never a handle.
        EXPECT_EQ(l.inspectorHandle, l.inspectorBeside);
    }
    // Beside, the margin is the inspector's own width, not the stored one.
    const ShellLayout wide = ShellLayout::compute(withPanel(1440, 700));
    EXPECT_FALSE(wide.inspectorOverlay);
    EXPECT_DOUBLE_EQ(wide.watermarkRightMargin, 648);
}

TEST(ShellLayout, SectionsChooseTheirSidebarAndWhenItShows) {
    struct Case {
        const char* name;
        AppSection section;
        bool workbenchUi;
        bool collapsed;
        SpaceDocumentShown document;
        bool inDocument;
        WorkbenchSidebarKind kind;
        bool shown;
    };
    using D = SpaceDocumentShown;
    using K = WorkbenchSidebarKind;
    // Collapsing hides the sidebar in the workbench interface only. In the files section an open
    // document takes over that decision: an office document hides the sidebar even with the
    // setting on, and another document follows the setting, even against the collapsed flag. The
    // classic interface ignores the document, as does chat.
    const Case cases[] = {
        {"chat", AppSection::chat, true, false, D::none, false, K::project, true},
        {"chat collapsed", AppSection::chat, true, true, D::none, false, K::project, false},
        {"classic ignores collapse", AppSection::chat, false, true, D::none, false, K::project, true},
        {"skills", AppSection::skills, true, false, D::none, false, K::skills, true},
        {"settings", AppSection::settings, true, false, D::none, false, K::settings, true},
        {"automation", AppSection::automation, true, false, D::none, false, K::none, false},
        {"apps", AppSection::apps, false, false, D::none, false, K::none, false},
        {"files, no document", AppSection::copilot, true, false, D::none, false, K::project, true},
        {"files, office document", AppSection::copilot, true, false, D::office, true, K::project, false},
        {"files, document, setting off", AppSection::copilot, true, false, D::other, false, K::project, false},
        {"files, document, setting on", AppSection::copilot, true, true, D::other, true, K::project, true},
        {"classic files, office document", AppSection::copilot, false, false, D::office, false, K::project, true},
        {"chat ignores the desk's document", AppSection::chat, true, false, D::office, false, K::project, true},
    };
    for (const Case& c : cases) {
        // At 1440 the window is too wide for a drawer, so only the section and the flags decide.
        ShellLayoutInputs in = at(1440, c.section);
        in.workbenchUi = c.workbenchUi;
        in.sidebarCollapsed = c.collapsed;
        in.spaceDocument = c.document;
        in.sidebarInDocument = c.inDocument;
        in.sidePanelCollapsed = false;
        const ShellLayout l = ShellLayout::compute(in);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(l.sidebar, c.kind);
        EXPECT_EQ(l.sidebarShown, c.shown);
        // The button depends on whether the section has a sidebar, not on whether it is showing; a
        // hidden one needs the button to come back.
        EXPECT_EQ(l.sidebarButton, c.kind == K::none ? SidebarButtonAction::absent : SidebarButtonAction::toggle);
        EXPECT_EQ(l.sidePanelAllowed, c.section == AppSection::chat);
        // Only the files section makes room for its sidebar through this inset, and only while the
        // sidebar shows.
        EXPECT_DOUBLE_EQ(l.spaceLeftInset, c.section == AppSection::copilot && c.shown ? 276 : 0);
    }
    // A narrow window has no drawer for a section without a sidebar.
    const ShellLayout narrow = ShellLayout::compute(at(700, AppSection::apps));
    EXPECT_FALSE(narrow.drawer);
    EXPECT_EQ(narrow.sidebarButton, SidebarButtonAction::absent);
}

TEST(ShellLayout, HandleDragsClampToTheBounds) {
    const ShellLayout l = ShellLayout::compute(withPanel(1440, 500));
    // The second argument is the distance dragged from the starting width. 276 + 500 = 776 is cut
    // to the bound of 420, 276 - 500 is raised to 240, and 276 + 24 = 300 passes as it is.
    EXPECT_DOUBLE_EQ(l.draggedSidebarWidth(276, 500), 420);
    EXPECT_DOUBLE_EQ(l.draggedSidebarWidth(276, -500), 240);
    EXPECT_DOUBLE_EQ(l.draggedSidebarWidth(276, 24), 300);
    // The inspector's handle is on its leading edge: dragging left widens it.
    EXPECT_DOUBLE_EQ(l.draggedInspectorWidth(500, -100), 600);
    // The distance is subtracted here: 500 + 500 = 1000 is cut to 648, and 500 - 500 = 0 is raised
    // to 300.
    EXPECT_DOUBLE_EQ(l.draggedInspectorWidth(500, -500), 648);
    EXPECT_DOUBLE_EQ(l.draggedInspectorWidth(500, 500), 300);
}

TEST(ShellGate, TheWorkbenchShowsOnlyWithAReadyValidAccountAndNoSwitch) {
    // This is the one good state. Each case below spoils a copy of it, so a hidden workbench can
    // be traced to that single condition.
    ShellGateInputs ready;
    ready.hasAccount = true;
    ready.startupReady = true;
    ready.sessionValid = true;
    const ShellGate shown = ShellGate::of(ready);
    EXPECT_TRUE(shown.workbenchShown);
    EXPECT_TRUE(shown.overlayReady);
    EXPECT_FALSE(shown.overlayBusy);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(ShellGateInputs&);
        bool overlayReady;
        bool overlayBusy;
    };
    // The overlay is busy while a switch or the start-up is under way, and ready when there is
    // nothing to wait for: no account, an invalid session or a failed switch. A failed switch
    // hides the workbench even though the session is still valid.
    const Case cases[] = {
        {"no account", [](ShellGateInputs& in) { in.hasAccount = false; }, true, false},
        {"switching, same account", [](ShellGateInputs& in) { in.switching = true; }, false, true},
        {"last switch failed", [](ShellGateInputs& in) { in.lastSwitchFailed = true; }, true, false},
        {"start-up not ready",
         [](ShellGateInputs& in) {
             // The first flag closes the gate and the second makes the overlay busy, so this case
             // sets both.
             in.startupReady = false;
             in.startupBusy = true;
         },
         false, true},
        {"session invalid", [](ShellGateInputs& in) { in.sessionValid = false; }, true, false},
    };
    for (const Case& c : cases) {
        // A fresh copy for each row keeps the changes from adding up.
        ShellGateInputs in = ready;
        c.spoil(in);
        const ShellGate g = ShellGate::of(in);
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(g.workbenchShown);
        EXPECT_EQ(g.overlayReady, c.overlayReady);
        EXPECT_EQ(g.overlayBusy, c.overlayBusy);
    }
}

}  // namespace
}  // namespace kelto
