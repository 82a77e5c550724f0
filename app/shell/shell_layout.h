#pragma once

// The workbench's arithmetic for one window width, section and shell state:
// breakpoints, the sidebar's and the inspector's bounds and widths, and which
// parts show. Pure, so the view computes it again on every layout pass and
// hands the one value down to its parts.

#include "app/shell/shell_settings.h"
#include "app/ui/shell_enums.h"

namespace kelto {

// What the file-space desk shows, as far as the sidebar cares.
enum class SpaceDocumentShown {
    none,
    // An office document that is opening or shows its office tab.
    office,
    other,
};

enum class WorkbenchSidebarKind { none, project, skills, settings };

// The title bar's sidebar button: absent, toggling the inline sidebar, or
// opening the drawer.
enum class SidebarButtonAction { absent, toggle, openDrawer };

struct ShellLayoutInputs {
    double width = 0;
    AppSection section = AppSection::chat;
    bool workbenchUi = true;
    bool sidebarCollapsed = false;
    double sidebarWidth = 276;
    double inspectorWidth = 460;
    bool sidePanelCollapsed = true;
    // The active conversation's panel memory holds an open tool tab.
    bool panelHasOpenItem = false;
    // The active conversation has an office binding of the current account
    // session generation whose pane the user has not closed.
    bool officePaneOpen = false;
    SpaceDocumentShown spaceDocument = SpaceDocumentShown::none;
    // The desk's sidebar-in-document setting, for other documents.
    bool sidebarInDocument = false;
};

struct ShellLayout {
    static constexpr double kDrawerBelow = 720;
    static constexpr double kCompactBelow = 920;
    static constexpr double kInspectorBesideFrom = 1040;
    static constexpr double kInspectorDefault = 316;

    bool compact = false;
    bool inspectorBeside = false;

    WorkbenchSidebarKind sidebar = WorkbenchSidebarKind::none;
    // The sidebar is the scaffold's drawer (narrow window, section with one).
    bool drawer = false;
    bool sidebarShown = false;
    double sidebarBound = shellsettings::kSidebarMin;
    double sidebarWidth = shellsettings::kSidebarMin;
    double sidebarHandleX = 0;
    double drawerWidth = 0;

    double titleLeadingWidth = 0;
    SidebarButtonAction sidebarButton = SidebarButtonAction::absent;

    bool sidePanelAllowed = false;
    double inspectorBound = shellsettings::kInspectorMin;
    double inspectorWidth = kInspectorDefault;
    // The stored width is used, and so the beside panel has a resize handle.
    bool inspectorUsesPreference = false;
    bool inspectorHandle = false;
    // Below the beside breakpoint an allowed side panel is a sheet over a barrier.
    bool inspectorOverlay = false;
    double overlayWidth = 0;
    double overlayTop = 0;

    double watermarkRightMargin = 0;
    // The file space's left inset in the copilot section.
    double spaceLeftInset = 0;

    static ShellLayout compute(const ShellLayoutInputs& inputs);

    // The widths a handle drag of `dx` gives, within this layout's bounds.
    double draggedSidebarWidth(double width, double dx) const;
    double draggedInspectorWidth(double width, double dx) const;
};

}  // namespace kelto
