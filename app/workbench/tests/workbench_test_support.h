/*
 * Builds small sidebar records and a shown window for widget tests, and stands in for the shell
 * behind the sidebar's callbacks. The callbacks of RecordingShell append a line to calls; those
 * that change state then go through changed(), which passes a fresh inputs() to push. A test sets
 * push to the sidebar's setInputs and builds the sidebar from inputs(), so that a click travels
 * through the callback, the state and back into the widget before the callback returns.
 */
#pragma once

// The workbench widget tests' equipment: a window with the route overlay,
// themes, pictures, and a recording stand-in for the shell that keeps the
// sidebar's state and sets its inputs again after every call, as the shell
// does.

#include <QAbstractButton>
#include <QApplication>
#include <QImage>

#include <functional>
#include <memory>

#include "app/ui/interface_theme.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_floating_menu.h"
#include "app/ui/views/kelto_fonts.h"
#include "app/ui/views/kelto_menu_item.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/tests/widget_test_support.h"
#include "app/workbench/views/project_sidebar_inputs.h"
#include "engine/testing/test_support.h"

namespace kelto::test {

inline ProjectItem chatItem(const QString& id, const QString& title, std::optional<QString> group = std::nullopt,
                            bool pinned = false) {
    ProjectItem p;
    p.id = id;
    p.title = title;
    p.timeLabel = QStringLiteral("2小时");
    p.groupId = std::move(group);
    p.pinned = pinned;
    return p;
}

inline ProjectGroup projectGroup(const QString& id, const QString& title, bool collapsed = false, bool locked = false,
                                 std::optional<QString> root = std::nullopt) {
    ProjectGroup g;
    g.id = id;
    g.title = title;
    g.collapsed = collapsed;
    g.locked = locked;
    g.workspaceRoot = std::move(root);
    return g;
}

inline ProjectGroup defaultGroup() {
    return projectGroup(QString::fromLatin1(ProjectGroup::kBuiltInId), "Kelto 工作区");
}

// A window of `size` with an overlay, in `theme`, languages reset.
struct TestWindow {
    // Theme and language are set by static calls before the overlay is built, and nothing here
    // puts them back, so a test that needs another theme passes it in rather than rely on what ran
    // before.
    explicit TestWindow(QSize size = QSize(1000, 760), InterfaceTheme theme = InterfaceTheme::light) {
        KeltoFonts::ensureLucide();
        KeltoColors::use(theme);
        S::setUiLanguage(QStringLiteral("中文"));
        window.resize(size);
        overlay = new KeltoRouteOverlay(&window);
        window.show();
    }
    QWidget window;
    KeltoRouteOverlay* overlay;
};

// The floating menu on top of the overlay, or null.
inline KeltoFloatingMenu* openMenu(KeltoRouteOverlay* overlay) {
    // The top route may be missing or hold no widget. findChild searches all descendants of the
    // route's widget but not that widget itself.
    KeltoOverlayRoute* top = overlay->top();
    if (!top || !top->widget()) return nullptr;
    return top->widget()->findChild<KeltoFloatingMenu*>();
}

// A null menu gives an empty list, so menuLabels(openMenu(overlay)) also works when no menu is
// open.
inline QStringList menuLabels(KeltoFloatingMenu* menu) {
    QStringList out;
    if (!menu) return out;
    for (KeltoMenuItem* row : menu->rows()) out << row->choice().label;
    return out;
}

// Saves `widget` as build/test-artifacts/workbench/<name>.png.
inline QString savePicture(QWidget* widget, const QString& name) {
    QString path = artifactDir(QStringLiteral("workbench")) + QLatin1Char('/') + name + QStringLiteral(".png");
    widget->grab().save(path);
    return path;
}

// The recording shell: keeps the conversations, groups and selection, and
// hands the sidebar its inputs again after each call.
struct RecordingShell {
    // One entry per callback, in call order: a word, then the arguments with spaces between.
    // onMoveProject("c1", "g2") records "move c1 g2".
    QStringList calls;
    ProjectSidebarInputs state;
    // While this is empty the state still changes, but no widget hears of it.
    std::function<void(const ProjectSidebarInputs&)> push;

    void changed() {
        if (push) push(inputs());
    }

    // Points into state.projects, so use it at once and don't keep it while the list changes. The
    // first match wins; an unknown id gives null.
    ProjectItem* find(const QString& id) {
        for (ProjectItem& p : state.projects)
            if (p.id == id) return &p;
        return nullptr;
    }

    // The lambdas capture this shell's address: it must stay where it is and outlive the sidebar
    // that holds the inputs. The result is a copy of state, so edit state and call changed() to
    // alter what the sidebar shows.
    ProjectSidebarInputs inputs() {
        ProjectSidebarInputs in = state;
        in.onQueryChanged = [this](const QString& q) {
            calls << "query " + q;
            state.query = q;
            changed();
        };
        // Recorded without a state change or a push, as are the other callbacks here that don't
        // call changed().
        in.onAddProject = [this] { calls << "addProject"; };
        in.onToggleProject = [this](const QString& id) {
            calls << "toggle " + id;
            for (ProjectGroup& g : state.groups)
                if (g.id == id) g.collapsed = !g.collapsed;
            changed();
        };
        in.onDeleteProject = [this](const QString& id) { calls << "deleteGroup " + id; };
        in.onEditProject = [this](const QString& id) { calls << "editGroup " + id; };
        in.onNewChatInProject = [this](const QString& id) { calls << "newChatIn " + id; };
        // An unknown conversation is still recorded and the inputs still pushed; the target group
        // isn't checked against state.groups.
        in.onMoveProject = [this](const QString& id, const QString& g) {
            calls << "move " + id + " " + g;
            if (ProjectItem* p = find(id)) p->groupId = g;
            changed();
        };
        in.onNewStandaloneChat = [this] { calls << "newChat"; };
        in.onSelectProject = [this](const QString& id, AppSection) {
            calls << "select " + id;
            state.selectedProjectId = id;
            changed();
        };
        // state.section stays as it was, so a test that wants the marked row to move sets it and
        // calls changed() itself.
        in.onSelectSection = [this](AppSection s) { calls << "section " + enumName(s); };
        in.onTogglePin = [this](const QString& id) {
            calls << "pin " + id;
            if (ProjectItem* p = find(id)) p->pinned = !p->pinned;
            changed();
        };
        in.onRename = [this](const QString& id) { calls << "rename " + id; };
        // The conversation stays in state.projects; it gets an exit kind under its id and is not
        // removed.
        in.onArchive = [this](const QString& id) {
            calls << "archive " + id;
            state.exitKinds.insert(id, SidebarProjectExitKind::archive);
            changed();
        };
        in.onDelete = [this](const QString& id) { calls << "delete " + id; };
        in.onCommitRename = [this] { calls << "commitRename"; };
        in.onCancelRename = [this] { calls << "cancelRename"; };
        in.onOpenSettingsCategory = [this](const QString& label) { calls << "category " + label; };
        in.onOpenSettings = [this] { calls << "settings"; };
        in.onSignOut = [this] { calls << "signOut"; };
        in.onNotification = [this](const QString& v) { calls << "notification " + v; };
        return in;
    }
};

}  // namespace kelto::test
