/*
 * Works out the layout in one pass whose order matters. The sidebar's kind and visibility come
 * first, then its clamped width, and that width feeds the title bar, the room left for the
 * inspector and the file space's inset. The drag helpers reuse the bounds kept in the result, so a
 * drag obeys the limits of the layout it started from.
 */
#include "app/shell/shell_layout.h"

#include <algorithm>

namespace kelto {

namespace {

using shellsettings::kInspectorMax;
using shellsettings::kInspectorMin;
using shellsettings::kSidebarMax;
using shellsettings::kSidebarMin;

WorkbenchSidebarKind sidebarFor(AppSection section) {
    switch (section) {
        case AppSection::chat:
        case AppSection::copilot: return WorkbenchSidebarKind::project;
        case AppSection::skills: return WorkbenchSidebarKind::skills;
        case AppSection::settings: return WorkbenchSidebarKind::settings;
        case AppSection::automation:
        case AppSection::apps: break;
    }
    return WorkbenchSidebarKind::none;
}

bool workbenchSidebarShows(const ShellLayoutInputs& in) {
    // Only the copilot section shows the file space, so only there does its
    // document decide; elsewhere the collapse switch alone does.
    const SpaceDocumentShown document = in.section == AppSection::copilot ? in.spaceDocument : SpaceDocumentShown::none;
    // An office document hides the sidebar even when it is not collapsed, and for other documents
    // the desk setting replaces the collapse switch.
    switch (document) {
        case SpaceDocumentShown::none: return !in.sidebarCollapsed;
        case SpaceDocumentShown::office: return false;
        case SpaceDocumentShown::other: return in.sidebarInDocument;
    }
    return false;
}

}  // namespace

ShellLayout ShellLayout::compute(const ShellLayoutInputs& in) {
    const double w = in.width;
    ShellLayout l;
    l.compact = w < kCompactBelow;
    l.inspectorBeside = w >= kInspectorBesideFrom;

    l.sidebar = sidebarFor(in.section);
    const bool hasSidebar = l.sidebar != WorkbenchSidebarKind::none;
    const bool wide = w >= kDrawerBelow;
    l.drawer = hasSidebar && !wide;
    l.sidebarShown = hasSidebar && wide && (!in.workbenchUi || workbenchSidebarShows(in));
    // Leaves 520 for the rest: a width of 800 offers 280 before the fixed limits apply. The outer
    // max keeps the bound from falling under the minimum, which std::clamp on the next line
    // requires.
    l.sidebarBound = std::max(kSidebarMin, std::min(kSidebarMax, w - 520));
    l.sidebarWidth = std::clamp(in.sidebarWidth, kSidebarMin, l.sidebarBound);
    l.sidebarHandleX = l.sidebarWidth - 4;
    // Never negative, however narrow the window.
    l.drawerWidth = std::max(0.0, std::min(300.0, w - 24));

    l.titleLeadingWidth = l.sidebarShown ? l.sidebarWidth + 52 : 198;
    if (hasSidebar) l.sidebarButton = wide ? SidebarButtonAction::toggle : SidebarButtonAction::openDrawer;

    l.sidePanelAllowed = !in.sidePanelCollapsed && in.section == AppSection::chat;
    // The sidebar's width is subtracted even while it is hidden, so toggling it does not move this
    // bound. With a width of 1400 and a 276 sidebar, 608 is left before the fixed limits.
    l.inspectorBound = std::max(kInspectorMin, std::min(kInspectorMax, w - l.sidebarWidth - 52 - 4 - 460));
    // An open item counts even where the side panel is not allowed; an office pane counts only
    // where it is.
    l.inspectorUsesPreference = in.panelHasOpenItem || (l.sidePanelAllowed && in.officePaneOpen);
    l.inspectorWidth =
        l.inspectorUsesPreference ? std::clamp(in.inspectorWidth, kInspectorMin, l.inspectorBound) : kInspectorDefault;
    l.inspectorHandle = l.inspectorBeside && l.inspectorUsesPreference;
    l.inspectorOverlay = !l.inspectorBeside && l.sidePanelAllowed;
    l.overlayWidth = std::max(0.0, std::min(l.inspectorWidth, w - 48));
    l.overlayTop = in.workbenchUi ? 44 : 0;

    if (l.sidePanelAllowed) l.watermarkRightMargin = l.inspectorBeside ? l.inspectorWidth : l.overlayWidth;
    if (in.section == AppSection::copilot && l.sidebarShown) l.spaceLeftInset = l.sidebarWidth;
    return l;
}

double ShellLayout::draggedSidebarWidth(double width, double dx) const {
    return std::clamp(width + dx, kSidebarMin, sidebarBound);
}

double ShellLayout::draggedInspectorWidth(double width, double dx) const {
    // The sign is opposite to the sidebar's: dragging left widens the inspector, so 460 with a dx
    // of -20 gives 480 if the bound permits.
    return std::clamp(width - dx, kInspectorMin, inspectorBound);
}

}  // namespace kelto
