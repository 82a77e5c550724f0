#pragma once

// The signed-in workbench: title bar, rail, the section's sidebar (inline,
// or a drawer in narrow windows) with its resize handle, the section's
// content, the inspector beside it or over it, the machine-account
// watermark and the keyboard shortcuts. It computes the layout again on
// every pass and hands the one value down through a `ShellLayoutScope`.
// Slots keep their widget while their key stays.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "app/conversation/views/shell_layout_scope.h"
#include "app/shell/shell_layout.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/workbench/workbench_history.h"

#include <functional>

class QShortcut;

namespace kelto {

class ExperimentRail;
class KeltoInspectorReveal;
class KeltoShellState;
class MachineAccountWatermark;
class ProjectSidebar;
class SidebarResizeHandle;
class WorkbenchBarButton;
class WorkbenchTitle;
class WorkbenchTitleBar;
struct ProjectSidebarInputs;

class ShellWorkbench : public QWidget {
    Q_OBJECT
public:
    explicit ShellWorkbench(KeltoShellState& state, QWidget* parent = nullptr);
    ~ShellWorkbench() override;

    // Re-reads the shell state; the root calls it on the frame after `changed()`.
    void refresh();

    const ShellLayout& shellLayout() const { return m_layout; }
    ShellLayoutInputs layoutInputs() const;
    WorkbenchHistory& history() { return m_history; }
    // The settings sidebar's current page.
    const QString& settingsPage() const { return m_settingsPage; }

    void openDrawer();
    void closeDrawer();
    bool drawerOpen() const { return m_drawerRoute != nullptr; }
    QWidget* drawerPanel() const { return m_drawerPanel; }

    // History steps over places that no longer exist, then goes there.
    void goBack();
    void goForward();

    QWidget* sidebar() const { return m_sidebar; }
    QWidget* content() const { return m_content; }
    QWidget* inspectorPanel() const { return m_inspectorPanel; }
    ShellLayoutScope* layoutScope() const { return m_scope; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void relayout();
    // A handle's width change, laid out at once.
    void layOutDrag(const std::function<void()>& change);
    QColor fillColor() const;
    void syncSidebar();
    void syncTitleBar();
    void syncRail();
    void syncContent();
    void syncInspector();
    void syncWatermark();
    void place();
    void installShortcuts();
    bool routeOpen() const;

    QWidget* makeSidebar(WorkbenchSidebarKind kind, QWidget* parent);
    void updateSidebar(QWidget* sidebar, WorkbenchSidebarKind kind);
    ProjectSidebarInputs projectSidebarInputs();
    QWidget* buildInspectorPanel(double width, bool leadingDivider, QWidget* parent);
    QString inspectorKey() const;
    void selectSection(AppSection section);
    void openSettings(const QString& page);
    void setSidePanelCollapsed(bool collapsed);

    KeltoShellState& m_state;
    ShellLayout m_layout;
    WorkbenchHistory m_history;
    QString m_settingsPage;

    WorkbenchTitleBar* m_titleBar = nullptr;
    WorkbenchTitle* m_title = nullptr;
    QString m_titleText;
    WorkbenchBarButton* m_inspectorToggle = nullptr;
    QWidget* m_trailingBox = nullptr;
    ExperimentRail* m_rail = nullptr;

    QPointer<QWidget> m_sidebar;
    WorkbenchSidebarKind m_sidebarKind = WorkbenchSidebarKind::none;
    bool m_sidebarClassic = false;
    SidebarResizeHandle* m_sidebarHandle = nullptr;

    QPointer<KeltoOverlayRoute> m_drawerRoute;
    QPointer<QWidget> m_drawerPanel;
    QPointer<QWidget> m_drawerSidebar;

    ShellLayoutScope* m_scope = nullptr;
    QPointer<QWidget> m_content;
    QString m_contentKey;
    bool m_chatCompact = false;
    // Set while a refresh (a state change, not a resize) lays out.
    bool m_stateDirty = false;
    // `changed()` signals seen, and how many of them the views have read:
    // a handle drag lays its own change out at once, so the refresh that
    // change schedules has nothing left to read.
    quint64 m_changes = 0;
    quint64 m_readChanges = 0;
    bool m_dragLaidOut = false;
    // The fill painted last; the children cover the rest of a pass.
    QColor m_fill;

    KeltoInspectorReveal* m_reveal = nullptr;
    QPointer<QWidget> m_inspectorPanel;
    QString m_inspectorPanelKey;
    QWidget* m_barrier = nullptr;
    QWidget* m_sheet = nullptr;

    MachineAccountWatermark* m_watermark = nullptr;
    QList<QShortcut*> m_shortcuts;
    QShortcut* m_escape = nullptr;
};

}  // namespace kelto
