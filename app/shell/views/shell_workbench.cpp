/*
 * Lays out the signed-in window: title bar, rail, sidebar or drawer, content, and an inspector
 * that sits beside the content or floats over it. All geometry comes from one computed layout,
 * which the sync methods read to create, update or drop their widgets before a last step places
 * them. A state refresh and a resize share that path; a dirty flag tells the sync methods whether
 * the state must be read again or only the size has moved. Drags lay out at once and let the
 * refresh that follows be skipped. User actions go into the shell state's operations, whose change
 * signal brings the next refresh.
 */
#include "app/shell/views/shell_workbench.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QShortcut>
#include <QTimer>

#include "app/accounts/auth_service.h"
#include "app/accounts/startup_trace.h"
#include "app/conversation/views/machine_account_watermark.h"
#include "app/shell/kelto_shell_state.h"
#include "app/shell/shell_active_conversation.h"
#include "app/shell/shell_conversation_list.h"
#include "app/shell/views/shell_chat_workspace.h"
#include "app/shell/views/shell_placeholders.h"
#include "app/ui/color_math.h"
#include "app/ui/desktop_appearance.h"
#include "app/ui/kelto_colors.h"
#include "app/ui/kelto_glyph.h"
#include "app/ui/side_panel_memory.h"
#include "app/ui/string_table.h"
#include "app/ui/views/kelto_inspector_reveal.h"
#include "app/ui/views/kelto_motion_effect.h"
#include "app/ui/views/kelto_route_overlay.h"
#include "app/ui/views/row_bands.h"
#include "app/ui/views/side_panel.h"
#include "app/ui/motion_curves.h"
#include "app/workbench/views/classic_project_sidebar.h"
#include "app/workbench/views/project_sidebar.h"
#include "app/workbench/views/secondary_sidebar.h"
#include "app/workbench/views/sidebar_resize_handle.h"
#include "app/workbench/views/workbench_bar_button.h"
#include "app/workbench/views/workbench_motion.h"
#include "app/workbench/views/workbench_title.h"
#include "app/workbench/views/workbench_title_bar.h"
#include "engine/detach.h"

namespace kelto {

namespace {

// Shared by the leaving and the arriving sidebar, so both halves of a switch last equally long.
constexpr int kSwitchMs = 320;
constexpr double kBarrierAlpha = 0.18;

bool english() { return S::uiLanguage() == QStringLiteral("English"); }
// Takes the Chinese text first. Both literals are decoded as UTF-8, so the source must stay in
// that encoding.
QString pick(const char* zh, const char* en) { return english() ? QString::fromUtf8(en) : QString::fromUtf8(zh); }

// These labels also serve as the page identifiers: openSettings() stores one in m_settingsPage and
// the sidebar selects the entry equal to it.
QStringList settingsPages() {
    return {S::general(), S::account(),  S::appearance(), S::permissions(), S::modelLabel(),
            S::memory(),  S::archived(), S::shortcuts(),  S::about()};
}

// The first entry is the fallback selection when the remembered label is not in the list.
QStringList skillTabs() {
    return english()
               ? QStringList{QStringLiteral("Installed"), QStringLiteral("Explore"), QStringLiteral("Tool connections")}
               : QStringList{QStringLiteral("已安装"), QStringLiteral("探索"), QStringLiteral("工具连接")};
}

// Names a sidebar kind. syncSidebar() compares this name with the drawer sidebar's object name to
// see whether the drawer already shows the right one.
QString sidebarKey(WorkbenchSidebarKind kind) {
    switch (kind) {
        case WorkbenchSidebarKind::project: return QStringLiteral("project-sidebar");
        case WorkbenchSidebarKind::skills: return QStringLiteral("secondary-skills");
        case WorkbenchSidebarKind::settings: return QStringLiteral("secondary-settings");
        case WorkbenchSidebarKind::none: break;
    }
    return {};
}

// A plain box of one colour; `fill` is read when painting, so a palette
// switch reaches it.
class FillBox : public QWidget {
public:
    FillBox(std::function<QColor()> fill, QWidget* parent) : QWidget(parent), m_fill(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), m_fill());
    }

private:
    std::function<QColor()> m_fill;
};

// The barrier under the overlaid inspector: its tap collapses the side panel.
class InspectorBarrier : public QWidget {
public:
    InspectorBarrier(std::function<void()> onTap, QWidget* parent) : QWidget(parent), m_onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("inspector-barrier"));
        setAccessibleName(QStringLiteral("收起工作区"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        rowbands::fillRect(painter, rect(), colormath::withAlpha(KeltoColors::ink(), kBarrierAlpha));
    }
    // The press is accepted before the callback runs, so it does not travel on to the workbench,
    // the barrier's parent.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (m_onTap) m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The raised sheet of the overlaid inspector: paperSoft with a soft shadow
// drawn inside its leading margin (our rendering of elevation 12).
class InspectorSheet : public QWidget {
public:
    // Extra width at the left of the sheet that belongs to the shadow. place() widens the widget
    // by this much, so the paper part keeps the full overlay width.
    static constexpr int kShadow = 12;
    explicit InspectorSheet(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("inspector-sheet"));
        setAccessibleName(QStringLiteral("工作区"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // Draws one-pixel columns outwards from the paper, fading with the square of the distance.
        // Column x = 11 gets alpha 0.10, x = 5 gets 0.10 * 0.5 * 0.5 = 0.025, and x = 0 is almost
        // clear.
        for (int i = 0; i < kShadow; ++i) {
            const double a = 0.10 * (1.0 - double(i) / kShadow) * (1.0 - double(i) / kShadow);
            rowbands::fillRect(painter, QRect(kShadow - 1 - i, 0, 1, height()), colormath::withAlpha(Qt::black, a));
        }
        painter.fillRect(rect().adjusted(kShadow, 0, 0, 0), KeltoColors::paperSoft());
    }
    // An ignored press would be passed to the workbench behind the sheet.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

// The inspector column's frame: an 8-wide handle or gap, then the panel.
class InspectorFrame : public QWidget {
public:
    explicit InspectorFrame(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("inspector-frame"));
    }
    // Neither widget is owned through these pointers. syncInspector() may delete the handle, the
    // gap or the panel between two calls, and the guarded pointers then read as null in
    // relayout().
    void set(QWidget* lead, QWidget* panel) {
        m_lead = lead;
        m_panel = panel;
        relayout();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }

private:
    // Splits the width into the lead and the rest. syncInspector() subtracts a literal 8 for the
    // same strip when it computes the panel's input width, so the handle's width and that number
    // have to agree.
    void relayout() {
        if (m_lead) m_lead->setGeometry(0, 0, SidebarResizeHandle::kWidth, height());
        if (m_panel)
            m_panel->setGeometry(SidebarResizeHandle::kWidth, 0, width() - SidebarResizeHandle::kWidth, height());
    }
    QPointer<QWidget> m_lead;
    QPointer<QWidget> m_panel;
};

// Ignores each context it is given, so the side panel gets a body without content of its own.
class PlainSidePanelBody : public SidePanelBody {
public:
    using SidePanelBody::SidePanelBody;
    void setContext(const SidePanelBodyContext&) override {}
};

// The drawer's page: the sidebar panel at the leading edge, full height.
class DrawerPage : public KeltoOverlayPage {
public:
    // Takes the panel over as its child. The width is captured when the drawer opens, while the
    // height follows the page size passed to the placement.
    DrawerPage(QWidget* overlay, QWidget* panel, double width) : KeltoOverlayPage(overlay), m_panel(panel) {
        setObjectName(QStringLiteral("sidebar-drawer-page"));
        panel->setParent(this);
        setPlacement([this, width](const QSize& page) {
            if (m_panel) m_panel->setGeometry(0, 0, int(width), page.height());
        });
    }

private:
    QPointer<QWidget> m_panel;
};

// Holds the sidebar shown in the drawer and paints the rounded paper behind it. The held sidebar
// can be exchanged while the drawer stays open.
class DrawerPanel : public QWidget {
public:
    explicit DrawerPanel(QWidget* parent = nullptr) : QWidget(parent) {
        setObjectName(QStringLiteral("sidebar-drawer"));
        setAccessibleName(QStringLiteral("侧栏"));
    }
    // setParent() hides a widget, hence the explicit show(). A previous sidebar is not removed
    // here; syncSidebar() deletes it before handing over the next.
    void setSidebar(QWidget* sidebar) {
        m_sidebar = sidebar;
        sidebar->setParent(this);
        sidebar->show();
        relayout();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Rounded on the trailing side; the leading corners run off the edge.
        // The hairline keeps its edge apart from a dark barrier.
        painter.setPen(QPen(KeltoColors::hairline(), 1));
        painter.setBrush(KeltoColors::paper());
        // The rectangle starts 16.5 left of the widget, so the corners of radius 16 on that side
        // fall outside it. The half pixels centre the one-pixel line on whole pixels.
        painter.drawRoundedRect(QRectF(rect()).adjusted(-16.5, 0.5, -0.5, -0.5), 16, 16);
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        relayout();
    }
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    void relayout() {
        // Leaves 4 free at the trailing side, so the sidebar does not cover the painted edge.
        if (m_sidebar) m_sidebar->setGeometry(rect().adjusted(0, 0, -4, 0));
    }
    QPointer<QWidget> m_sidebar;
};

}  // namespace

// Creates the parts that live as long as the workbench; the sidebar, title bar, rail and content
// are made on demand by the sync methods. The reveal, barrier, sheet and watermark must exist
// before the closing refresh(), which uses them without a null check.
ShellWorkbench::ShellWorkbench(KeltoShellState& state, QWidget* parent)
    : QWidget(parent), m_state(state), m_settingsPage(english() ? QStringLiteral("General") : S::general()) {
    setObjectName(QStringLiteral("shell-authenticated"));
    setAccessibleName(QStringLiteral("工作台"));
    setFocusPolicy(Qt::StrongFocus);
    // Filled whole by paintEvent, so nothing beneath is painted first.
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_scope = new ShellLayoutScope(ShellLayoutValue{}, this);
    m_scope->setObjectName(QStringLiteral("shell-layout-scope"));
    auto* contentRow = new QWidget(m_scope);
    contentRow->setObjectName(QStringLiteral("shell-content-row"));
    auto* row = new QHBoxLayout(contentRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* frame = new InspectorFrame;
    m_reveal = new KeltoInspectorReveal(false, ShellLayout::kInspectorDefault, frame, contentRow);
    m_reveal->setObjectName(QStringLiteral("inspector-animated-host"));
    // The stretch holds the place of the content at the head of the row, so the reveal sits at the
    // trailing edge. syncContent() swaps it for the first content widget.
    row->addStretch(1);
    row->addWidget(m_reveal);

    m_barrier = new InspectorBarrier([this] { setSidePanelCollapsed(true); }, this);
    m_barrier->hide();
    m_sheet = new InspectorSheet(this);
    m_sheet->hide();

    m_watermark = new MachineAccountWatermark(QString(), m_scope);
    m_watermark->hide();

    installShortcuts();
    // Counts state changes. refresh() and layOutDrag() compare the count with the last one read to
    // tell whether anything happened besides a drag.
    connect(&m_state, &KeltoShellState::changed, this, [this] { ++m_changes; });
    refresh();
}

// The drawer's route lives in the route overlay and not under this widget, and its sidebar holds
// callbacks that capture this workbench. It therefore has to be taken out before the workbench is
// gone.
ShellWorkbench::~ShellWorkbench() {
    if (m_drawerRoute) {
        if (KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this)) overlay->remove(m_drawerRoute);
    }
}

// Gathers all that the layout depends on in one place: the window width, the section, the stored
// preferences, and whether the side panel or the file space has something open. It changes
// nothing, so relayout() can call it at any time.
ShellLayoutInputs ShellWorkbench::layoutInputs() const {
    const ShellSettings& settings = m_state.settings();
    ShellConversationOperations& operations = m_state.operations();
    ShellLayoutInputs in;
    in.width = width();
    in.section = operations.navigation().section;
    in.workbenchUi = settings.useWorkbenchUi;
    in.sidebarCollapsed = settings.sidebarCollapsed;
    in.sidebarWidth = settings.sidebarWidth;
    in.inspectorWidth = settings.inspectorWidth;
    in.sidePanelCollapsed = settings.sidePanelCollapsed;
    // Looked up by the active project, so switching conversations can change the layout even when
    // no setting has changed.
    in.panelHasOpenItem = SidePanelMemory::of(m_state.conversations().activeProjectId).hasTools();
    // No office binding exists before the office collaboration lands.
    in.officePaneOpen = false;
    const auto& space = operations.neighbours().space;
    in.spaceDocument = space && space->hasActiveDocument() ? SpaceDocumentShown::other : SpaceDocumentShown::none;
    return in;
}

// Full update from the state. It is skipped when the only change since the last reading is a drag
// that has already been laid out: with 6 changes counted and 6 read, it returns; a seventh from
// elsewhere forces the full pass.
void ShellWorkbench::refresh() {
    KeltoColors::use(m_state.settings().interfaceTheme);
    const bool onlyTheDrag = m_dragLaidOut && m_readChanges == m_changes;
    // Cleared before the early return, so one drag step can excuse no more than one refresh.
    m_dragLaidOut = false;
    // Only the drag's own width changed, and it is laid out already.
    if (onlyTheDrag) return;
    m_readChanges = m_changes;
    const ShellConversations& conversations = m_state.conversations();
    // Recorded before relayout(), because the title bar asks the history whether its back and
    // forward arrows are enabled.
    m_history.observe({conversations.activeProjectId, m_state.operations().navigation().section});
    // Set only for the duration of this call. A relayout() from a resize or a drag sees false and
    // leaves rows, rail and panel contents alone.
    m_stateDirty = true;
    relayout();
    m_stateDirty = false;
}

// The layout is computed first because every sync method reads m_layout, and place() runs last
// because it needs the widgets they have created or removed. Within the sequence, a drawer the
// layout no longer wants is dismissed before syncSidebar() looks at it.
void ShellWorkbench::relayout() {
    m_layout = ShellLayout::compute(layoutInputs());
    const bool workbenchUi = m_state.settings().useWorkbenchUi;
    ShellLayoutValue value;
    value.workbenchUi = workbenchUi;
    value.compact = m_layout.compact;
    value.width = width();
    value.sidebarShown = m_layout.sidebarShown;
    value.sidebarWidth = m_layout.sidebarWidth;
    value.sidePanelAllowed = m_layout.sidePanelAllowed;
    value.inspectorBeside = m_layout.inspectorBeside;
    value.inspectorWidth = m_layout.inspectorWidth;
    // Publishes the result to the widgets inside the scope, so they need not compute the layout
    // again.
    m_scope->setShellLayout(value);

    if (!m_layout.drawer && m_drawerRoute) closeDrawer();
    if (m_escape) {
        // Escape is claimed only where it acts, so fields keep it elsewhere.
        const auto& space = m_state.operations().neighbours().space;
        m_escape->setEnabled(m_state.operations().navigation().section != AppSection::chat &&
                             !(space && space->hasActiveDocument()));
    }
    syncSidebar();
    syncTitleBar();
    syncRail();
    syncContent();
    syncInspector();
    syncWatermark();
    place();
    // Moved and resized children repaint themselves and what they uncover;
    // the whole workbench only when its own fill changes.
    const QColor fill = fillColor();
    // m_fill keeps the colour last requested, so a relayout with the same palette and mode
    // triggers no repaint of the whole area.
    if (fill != m_fill) {
        m_fill = fill;
        update();
    }
}

// Used both for painting and as the inline project sidebar's backdrop, which keeps the two colours
// the same.
QColor ShellWorkbench::fillColor() const {
    return m_state.settings().useWorkbenchUi ? KeltoColors::chrome() : KeltoColors::paperSoft();
}

// Applies one drag step. Whether all changes had been read is checked before setState(), which may
// itself raise the count. If 5 were counted and 5 read, the step's own change is marked as read
// too; if 6 were counted and 5 read, the count is left alone and the next refresh() still does the
// full pass.
void ShellWorkbench::layOutDrag(const std::function<void()>& change) {
    const bool read = m_readChanges == m_changes;
    m_state.setState(change);
    // The drag follows at once, not a frame late.
    relayout();
    if (read) {
        m_readChanges = m_changes;
        m_dragLaidOut = true;
    }
}

// Collects the data and callbacks for the project sidebar, inline or in the drawer; syncRail()
// takes the account part from it. The lambdas hold references into the shell state and its
// operations, so those must outlive any sidebar given these inputs. Detached calls carry a label
// naming the task.
ProjectSidebarInputs ShellWorkbench::projectSidebarInputs() {
    KeltoShellState& state = m_state;
    ShellConversationOperations& operations = state.operations();
    ShellConversationList& list = operations.list();
    ShellActiveConversation& active = operations.active();
    ShellNavigation& navigation = operations.navigation();
    const ShellConversations& conversations = state.conversations();
    ProjectSidebarInputs in;
    // One width serves both places: the drawer's when the layout uses a drawer, otherwise the
    // inline sidebar's.
    in.width = m_layout.drawer ? m_layout.drawerWidth : m_layout.sidebarWidth;
    in.translucent = state.settings().translucentSidebar;
    in.section = navigation.section;
    in.selectedProjectId = conversations.activeProjectId;
    in.query = navigation.sidebarSearch;
    in.groups = conversations.groups;
    in.projects = list.conversationProjects();
    in.timeLabelFor = [&list](const ProjectItem& item) { return list.sidebarTimeLabelForProject(item); };
    in.runningIds = conversations.running;
    in.exitKinds = conversations.exitKinds;
    in.renamingId = navigation.renamingId;
    // Points at the field kept in the navigation state, not at a copy, so the text being typed
    // survives new inputs.
    in.renameField = &navigation.renameField;
    in.notifications = list.sidebarNotifications();
    in.onNotification = [&list](const QString& value) { list.handleSidebarNotification(value); };
    in.onQueryChanged = [&state, &navigation](const QString& text) {
        state.setState([&] { navigation.sidebarSearch = text; });
    };
    in.onAddProject = [&list] { detach(list.addProjectGroup(), QStringLiteral("add project group")); };
    in.onToggleProject = [&list](const QString& id) { list.selectProjectGroup(id); };
    in.onDeleteProject = [&list](const QString& id) {
        detach(list.deleteProjectGroup(id), QStringLiteral("delete project group"));
    };
    in.onEditProject = [&list](const QString& id) {
        detach(list.renameProjectGroup(id), QStringLiteral("rename project group"));
    };
    in.onNewChatInProject = [&list](const QString& id) { list.startNewChatInGroup(id); };
    in.onMoveProject = [&list](const QString& id, const QString& group) { list.moveProjectToGroup(id, group); };
    // Starting or choosing a conversation ends the drawer's purpose, so it is dismissed first.
    // When no drawer is open the call does nothing.
    in.onNewStandaloneChat = [this, &list] {
        closeDrawer();
        list.startNewStandaloneChat();
    };
    in.onSelectProject = [this, &active](const QString& id, AppSection section) {
        closeDrawer();
        active.selectProject(id, section);
    };
    // Leaves the drawer open. After the section has changed, syncSidebar() puts the new section's
    // sidebar into it, or closes it if that section has none.
    in.onSelectSection = [this](AppSection section) { selectSection(section); };
    in.onTogglePin = [&list](const QString& id) { list.togglePin(id); };
    in.onRename = [&list](const QString& id) { list.renameProject(id); };
    in.onArchive = [&list](const QString& id) { list.archiveProject(id); };
    in.onDelete = [&list](const QString& id) {
        detach(list.confirmAndDeleteProject(id), QStringLiteral("delete conversation"));
    };
    in.onCommitRename = [&list] { list.commitProjectRename(); };
    in.onCancelRename = [&list] { list.cancelProjectRename(); };
    // Without an auth service the billing and account fields keep their defaults.
    if (AuthService* auth = state.auth()) {
        in.billing = auth->currentBilling();
        in.account = auth->currentAccount();
    }
    in.onOpenSettingsCategory = [this](const QString& label) { openSettings(label); };
    in.onOpenSettings = [this] { openSettings(S::general()); };
    in.onSignOut = [&state] {
        if (StartupController* startup = state.startup()) detach(startup->signOut(), QStringLiteral("sign out"));
    };
    return in;
}

// Creates a sidebar for the workbench or, with a null parent, for the drawer, whose panel adopts
// it afterwards. The caller has to show it. Kind none gives null.
QWidget* ShellWorkbench::makeSidebar(WorkbenchSidebarKind kind, QWidget* parent) {
    switch (kind) {
        case WorkbenchSidebarKind::project: {
            ProjectSidebarInputs in = projectSidebarInputs();
            // Inline it lies on the workbench's fill; in the drawer, partly on the barrier.
            if (parent == this) in.backdrop = [this] { return fillColor(); };
            auto* standard = new ProjectSidebar(std::move(in), parent);
            if (m_state.settings().useWorkbenchUi) return standard;
            // The classic sidebar is derived from a standard one, which is built just for that and
            // deleted before it is ever shown.
            QWidget* classic = classicSidebarFrom(*standard, parent);
            delete standard;
            return classic;
        }
        case WorkbenchSidebarKind::skills:
        case WorkbenchSidebarKind::settings: {
            auto* sidebar = new SecondarySidebar(SecondarySidebarInputs{}, parent);
            // A secondary sidebar starts with empty inputs and is filled by the same code that
            // updates it later.
            updateSidebar(sidebar, kind);
            return sidebar;
        }
        case WorkbenchSidebarKind::none: break;
    }
    return nullptr;
}

// Gives an existing sidebar fresh inputs. For the project kind the actual class decides between
// standard and classic inputs; a widget that does not fit the kind is left untouched.
void ShellWorkbench::updateSidebar(QWidget* sidebar, WorkbenchSidebarKind kind) {
    if (kind == WorkbenchSidebarKind::project) {
        if (auto* standard = qobject_cast<ProjectSidebar*>(sidebar)) {
            ProjectSidebarInputs in = projectSidebarInputs();
            // Only the inline sidebar gets the workbench's fill as its backdrop; the one in the
            // drawer is a different widget and fails this test.
            if (sidebar == m_sidebar) in.backdrop = [this] { return fillColor(); };
            standard->setInputs(std::move(in));
        } else if (auto* classic = qobject_cast<ClassicProjectSidebar*>(sidebar)) {
            classic->setInputs(classicInputsFrom(projectSidebarInputs()));
        }
        return;
    }
    auto* secondary = qobject_cast<SecondarySidebar*>(sidebar);
    if (!secondary) return;
    // Starts from the current inputs so that the search text and the chosen plugin tab, which are
    // kept only in the sidebar, survive a refresh.
    SecondarySidebarInputs in = secondary->inputs();
    in.key = sidebarKey(kind);
    in.width = m_layout.drawer ? m_layout.drawerWidth : m_layout.sidebarWidth;
    in.translucent = m_state.settings().translucentSidebar;
    in.onBack = [this] {
        closeDrawer();
        selectSection(AppSection::chat);
    };
    // The query lives in the sidebar's own inputs, so the sidebar is updated directly and the
    // shell state is not involved. The guarded pointer covers a sidebar already deleted.
    in.onQueryChanged = [sidebar = QPointer<SecondarySidebar>(secondary)](const QString& text) {
        if (!sidebar) return;
        SecondarySidebarInputs next = sidebar->inputs();
        next.query = text;
        sidebar->setInputs(std::move(next));
    };
    if (kind == WorkbenchSidebarKind::skills) {
        in.title = pick("插件", "Plugins");
        in.categories = skillTabs();
        // Covers the first fill and a change of language: "Explore" is not among the Chinese
        // labels, so the selection falls back to the first tab.
        if (!in.categories.contains(in.selected)) in.selected = in.categories.first();
        in.onSelect = [sidebar = QPointer<SecondarySidebar>(secondary)](const QString& label) {
            if (!sidebar) return;
            SecondarySidebarInputs next = sidebar->inputs();
            next.selected = label;
            sidebar->setInputs(std::move(next));
        };
    } else {
        in.title = pick("设置", "Settings");
        in.categories = settingsPages();
        // Unlike the plugin tabs, the settings page is kept by the workbench, so it is the same
        // inline and in the drawer and outlives the sidebar.
        in.selected = m_settingsPage;
        in.onSelect = [this](const QString& label) { openSettings(label); };
    }
    secondary->setInputs(std::move(in));
}

// Brings the inline sidebar, its resize handle and the drawer's sidebar into line with the layout.
// A change of kind or of interface mode replaces the inline widget; otherwise it gets new inputs
// after a state change, or just a new width after a resize.
void ShellWorkbench::syncSidebar() {
    const WorkbenchSidebarKind kind = m_layout.sidebarShown ? m_layout.sidebar : WorkbenchSidebarKind::none;
    const bool classic = !m_state.settings().useWorkbenchUi;
    if (m_sidebar && (kind != m_sidebarKind || classic != m_sidebarClassic)) {
        QPointer<QWidget> leaving = m_sidebar;
        // Cleared at once, so the new sidebar can be created below while the old one is still
        // moving out under its own pointer.
        m_sidebar = nullptr;
        if (kind == WorkbenchSidebarKind::none || desktopappearance::reduceMotion()) {
            delete leaving.data();
        } else {
            // The leaving sidebar stays visible for the length of the switch but must no longer
            // take clicks.
            leaving->setAttribute(Qt::WA_TransparentForMouseEvents);
            wbmotion::run(
                leaving, kSwitchMs,
                [](double t) {
                    return KeltoMotionEffect::Look{1 - t, 1.0, QPointF(),
                                                   QPointF(motion::sidebarSwitchOffset(t, false), 0)};
                },
                [leaving] {
                    // deleteLater() waits for the event loop, so the sidebar is not destroyed
                    // inside the callback of its own animation.
                    if (leaving) leaving->deleteLater();
                });
        }
    }
    const bool fresh = !m_sidebar && kind != WorkbenchSidebarKind::none;
    if (fresh) {
        m_sidebar = makeSidebar(kind, this);
        m_sidebar->show();
        // m_sidebarKind still holds the previous kind here. Only a switch from one sidebar to
        // another is animated; one that appears where none was shown is simply there.
        if (m_sidebarKind != WorkbenchSidebarKind::none && !desktopappearance::reduceMotion()) {
            wbmotion::run(m_sidebar, kSwitchMs, [](double t) {
                return KeltoMotionEffect::Look{t, 1.0, QPointF(), QPointF(motion::sidebarSwitchOffset(t, true), 0)};
            });
        }
    } else if (m_sidebar && m_stateDirty) {
        updateSidebar(m_sidebar, kind);
    } else if (m_sidebar) {
        // A resize or a drag: only the width moves, the rows stay as they are.
        // (A window resize keeps it: setting the same bounds again still
        // invalidates the sidebar's layout.)
        const int w = std::max(1, int(m_layout.sidebarWidth));
        if (m_sidebar->minimumWidth() != w || m_sidebar->maximumWidth() != w) m_sidebar->setFixedWidth(w);
    }
    m_sidebarKind = kind;
    m_sidebarClassic = classic;

    // Made with the first sidebar and then reused: it is hidden while no sidebar is shown and
    // survives a change of kind.
    if (m_sidebar && !m_sidebarHandle) {
        m_sidebarHandle = new SidebarResizeHandle(
            [this](double dx) {
                const double next = m_layout.draggedSidebarWidth(m_state.settings().sidebarWidth, dx);
                // A step that leaves the width as it was ends here, without a state change or a
                // relayout.
                if (next == m_state.settings().sidebarWidth) return;
                layOutDrag([&] { m_state.settings().sidebarWidth = next; });
            },
            [this] {
                // The end of the drag lifts the skip, so the next refresh() reads everything. The
                // width is persisted here, not on every step.
                m_dragLaidOut = false;
                PreferenceChanges changes;
                changes.sidebarWidth = m_state.settings().sidebarWidth;
                m_state.persistAppPreferences(changes);
            },
            this);
        m_sidebarHandle->setObjectName(QStringLiteral("sidebar-resize-handle"));
        m_sidebarHandle->setAccessibleName(QStringLiteral("调整侧栏宽度"));
    }
    if (m_sidebarHandle) m_sidebarHandle->setVisible(m_sidebar != nullptr);

    if (m_drawerRoute && m_drawerSidebar) {
        if (m_layout.sidebar == WorkbenchSidebarKind::none) {
            // The open drawer has nothing to show in a section without a sidebar.
            closeDrawer();
        } else if (m_drawerSidebar->objectName() != sidebarKey(m_layout.sidebar) &&
                   !(m_layout.sidebar == WorkbenchSidebarKind::project &&
                     qobject_cast<ClassicProjectSidebar*>(m_drawerSidebar.data()))) {
            // Another section's sidebar: the drawer shows it instead.
            delete m_drawerSidebar.data();
            // The old sidebar is deleted first because the panel does not remove it. The new one
            // has no parent until setSidebar() adopts it.
            m_drawerSidebar = makeSidebar(m_layout.sidebar, nullptr);
            static_cast<DrawerPanel*>(m_drawerPanel.data())->setSidebar(m_drawerSidebar);
        } else {
            updateSidebar(m_drawerSidebar, m_layout.sidebar);
        }
    }
}

// Creates the title bar in the workbench interface and removes it in the classic one. The title
// and the trailing box are reused between calls as long as the text and the section allow it, and
// are passed to the bar again each time.
void ShellWorkbench::syncTitleBar() {
    const bool workbenchUi = m_state.settings().useWorkbenchUi;
    if (!workbenchUi) {
        // The pointers below refer to widgets handed to the bar, so they are reset with it; a
        // later switch back then builds everything anew.
        delete m_titleBar;
        m_titleBar = nullptr;
        m_title = nullptr;
        m_inspectorToggle = nullptr;
        m_trailingBox = nullptr;
        m_titleText.clear();
        return;
    }
    if (!m_titleBar) {
        m_titleBar = new WorkbenchTitleBar(WorkbenchTitleBarInputs{}, this);
        m_titleBar->setObjectName(QStringLiteral("workbench-title-bar"));
        m_titleBar->show();
    }
    const AppSection section = m_state.operations().navigation().section;
    QString text;
    switch (section) {
        case AppSection::chat: text = m_state.operations().active().activeProject().title; break;
        case AppSection::skills: text = pick("插件", "Plugins"); break;
        case AppSection::automation: text = S::automation(); break;
        case AppSection::copilot: text = pick("文件空间", "Files"); break;
        case AppSection::settings: text = S::settingsLabel(); break;
        case AppSection::apps: text = pick("应用", "Apps"); break;
    }
    // A new title widget is made only when the text differs, so a resize keeps the present one.
    if (!m_title || text != m_titleText) {
        m_title = new WorkbenchTitle(text);
        m_title->setObjectName(QStringLiteral("workbench-title"));
        m_titleText = text;
    }
    QList<QPointer<QWidget>> trailing;
    if (section == AppSection::chat) {
        const bool expanded = !m_state.settings().sidePanelCollapsed;
        const QString label = expanded ? QStringLiteral("收起工作区") : QStringLiteral("打开工作区");
        // Reads the setting when clicked, so it flips the value current at that moment and not the
        // one from when the button was made.
        const auto toggle = [this] { setSidePanelCollapsed(!m_state.settings().sidePanelCollapsed); };
        if (!m_inspectorToggle) {
            // The bar sizes its trailing widgets by their size hint, which a
            // fixed-size button lacks: a layout box gives it one.
            m_trailingBox = new QWidget;
            m_trailingBox->setObjectName(QStringLiteral("workbench-trailing-actions"));
            auto* box = new QHBoxLayout(m_trailingBox);
            box->setContentsMargins(0, 0, 0, 0);
            box->setSpacing(4);
            m_inspectorToggle =
                new WorkbenchBarButton(iconOf(KeltoGlyph::folder), label, toggle, expanded, m_trailingBox);
            m_inspectorToggle->setObjectName(QStringLiteral("workspace-inspector-toggle"));
            box->addWidget(m_inspectorToggle);
        } else {
            m_inspectorToggle->set(iconOf(KeltoGlyph::folder), label, toggle, expanded);
        }
        trailing << m_trailingBox;
    } else {
        // The bar deletes it later; out of sight now.
        if (m_trailingBox) m_trailingBox->hide();
        // Dropping both pointers makes the next visit to the chat section build a new box instead
        // of reusing one the bar may have deleted.
        m_inspectorToggle = nullptr;
        m_trailingBox = nullptr;
    }

    WorkbenchTitleBarInputs in;
    in.leadingWidth = m_layout.titleLeadingWidth;
    in.dividerShown = m_layout.sidebarShown;
    in.canGoBack = m_history.canGoBack();
    in.canGoForward = m_history.canGoForward();
    in.back = [this] { goBack(); };
    in.forward = [this] { goForward(); };
    // On a narrow window the drawer counts as the open sidebar, which is why openDrawer() and the
    // end of its route call refresh().
    in.sidebarOpen = m_layout.sidebarShown || drawerOpen();
    switch (m_layout.sidebarButton) {
        case SidebarButtonAction::toggle:
            in.sidebarToggle = [this] { m_state.operations().list().toggleSidebarCollapsed(); };
            break;
        case SidebarButtonAction::openDrawer: in.sidebarToggle = [this] { openDrawer(); }; break;
        // The callback stays empty here, and the button itself is hidden after setInputs().
        case SidebarButtonAction::absent: break;
    }
    in.title = m_title;
    in.trailing = trailing;
    in.messenger = nullptr;
    m_titleBar->setInputs(std::move(in));
    m_titleBar->sidebarButton()->setVisible(m_layout.sidebarButton != SidebarButtonAction::absent);
}

// The rail exists only in the workbench interface. After a resize or a drag it returns early,
// since place() handles the geometry and building the inputs would be wasted work.
void ShellWorkbench::syncRail() {
    if (!m_state.settings().useWorkbenchUi) {
        delete m_rail;
        m_rail = nullptr;
        return;
    }
    if (m_rail && !m_stateDirty) return;
    ExperimentRailInputs in;
    in.section = m_state.operations().navigation().section;
    in.onSelect = [this](AppSection section) { selectSection(section); };
    // Borrows the account data and actions from the project sidebar's inputs, so the account
    // button and the sidebar act alike.
    ProjectSidebarInputs sidebar = projectSidebarInputs();
    in.account.account = sidebar.account;
    in.account.billing = sidebar.billing;
    in.account.onOpenSettings = sidebar.onOpenSettings;
    in.account.onOpenSettingsCategory = sidebar.onOpenSettingsCategory;
    in.account.onSignOut = sidebar.onSignOut;
    if (!m_rail) {
        m_rail = new ExperimentRail(std::move(in), this);
        m_rail->show();
    } else {
        m_rail->setInputs(std::move(in));
    }
}

// Chooses the widget in the main area by a key and rebuilds it only when the key changes. Apps has
// its own view in both interfaces; the file space needs the workbench interface, and all other
// cases show the chat workspace.
void ShellWorkbench::syncContent() {
    const AppSection section = m_state.operations().navigation().section;
    const bool workbenchUi = m_state.settings().useWorkbenchUi;
    QString key;
    if (section == AppSection::apps) {
        key = QStringLiteral("jorv-library");
    } else if (section == AppSection::copilot && workbenchUi) {
        const auto& storage = m_state.accountSwitch().currentStorageKey();
        // The account generation is part of the key, so a new generation replaces the space even
        // if the storage key is the same: "space-a-1" becomes "space-a-2".
        key = m_state.accountSwitch().spaceStore() ? QStringLiteral("space-%1-%2")
                                                         .arg(storage.value_or(QString()))
                                                         .arg(m_state.accountSwitch().generation())
                                                   : QStringLiteral("space-empty");
    } else {
        key = QStringLiteral("chat-workspace");
    }
    // Found by the object name set in the constructor; the result is used unchecked, so the two
    // names must match.
    QWidget* row = m_scope->findChild<QWidget*>(QStringLiteral("shell-content-row"), Qt::FindDirectChildrenOnly);
    auto* layout = static_cast<QHBoxLayout*>(row->layout());
    const bool fresh = key != m_contentKey || !m_content;
    if (fresh) {
        delete m_content.data();
        if (key == QStringLiteral("jorv-library")) {
            m_content = new JorvLibrary(JorvLibraryInputs{}, row);
        } else if (key.startsWith(QStringLiteral("space-"))) {
            if (key == QStringLiteral("space-empty")) {
                m_content = new FillBox([] { return KeltoColors::paper(); }, row);
                m_content->setObjectName(QStringLiteral("space-empty"));
            } else {
                m_content = new ExperimentSpace(ExperimentSpaceInputs{key, m_layout.spaceLeftInset}, row);
            }
        } else {
            m_content = new ShellChatWorkspace(m_state, row);
        }
        // Replace the stretch (or the old content) at the row's head.
        if (QLayoutItem* head = layout->itemAt(0); head && head->spacerItem()) delete layout->takeAt(0);
        // Stretch factor 1 gives the content the width that the reveal leaves free.
        layout->insertWidget(0, m_content, 1);
        m_content->show();
        m_contentKey = key;
    } else if (auto* space = qobject_cast<ExperimentSpace*>(m_content.data())) {
        space->setInputs(ExperimentSpaceInputs{key, m_layout.spaceLeftInset});
    }
    if (auto* chat = qobject_cast<ShellChatWorkspace*>(m_content.data())) {
        // A resize alone refreshes it only when the compact flag flips.
        if (fresh || m_stateDirty || m_chatCompact != m_layout.compact) chat->refresh(m_layout.compact, section);
        m_chatCompact = m_layout.compact;
    }
}

// Identifies the panel by project and account generation. When either changes, syncInspector()
// discards the panel instead of showing one conversation's panel for another.
QString ShellWorkbench::inspectorKey() const {
    return QStringLiteral("side-workspace-%1-%2")
        .arg(m_state.conversations().activeProjectId)
        .arg(m_state.accountSwitch().generation());
}

// Builds the panel for the active conversation and names it with the key syncInspector() stores.
// Later changes reach it through setInputs().
QWidget* ShellWorkbench::buildInspectorPanel(double width, bool leadingDivider, QWidget* parent) {
    Q_UNUSED(leadingDivider);
    SidePanelInputsView in;
    in.width = width;
    in.conversation = m_state.operations().active().activeProject();
    in.runtime = m_state.conversations().activeRuntime;
    in.permissionMode = m_state.settings().permissionMode;
    auto* panel = new SidePanel(
        std::move(in), [] {}, [](const SidePanelBodyContext&) { return new PlainSidePanelBody; }, nullptr, parent);
    panel->setObjectName(inspectorKey());
    return panel;
}

// Keeps one side panel and moves it between two hosts: the frame in the content row when it sits
// beside, the sheet otherwise. Moving it instead of rebuilding keeps its contents when the window
// crosses the width limit.
void ShellWorkbench::syncInspector() {
    auto* frame = static_cast<InspectorFrame*>(m_reveal->child());
    const bool beside = m_layout.inspectorBeside;
    const bool overlay = m_layout.inspectorOverlay;
    // The panel follows the 8 of handle, gap or padding before it.
    const double width = std::max(0.0, (beside ? m_layout.inspectorWidth : m_layout.overlayWidth) - 8);
    QWidget* host = beside ? static_cast<QWidget*>(frame) : m_sheet;
    const QString key = inspectorKey();
    if (!m_inspectorPanel || m_inspectorPanelKey != key) {
        delete m_inspectorPanel.data();
        m_inspectorPanel = buildInspectorPanel(width, beside, host);
        m_inspectorPanelKey = key;
    } else if (m_inspectorPanel->parentWidget() != host) {
        m_inspectorPanel->setParent(host);
    }
    auto* panel = qobject_cast<SidePanel*>(m_inspectorPanel.data());
    // A width change alone is enough to pass new inputs; with neither a new width nor a state
    // change the panel is left alone.
    if (panel && (m_stateDirty || panel->inputs().width != width)) {
        SidePanelInputsView in = panel->inputs();
        in.width = width;
        in.conversation = m_state.operations().active().activeProject();
        in.runtime = m_state.conversations().activeRuntime;
        in.permissionMode = m_state.settings().permissionMode;
        panel->setInputs(std::move(in));
    }
    // Needed after a change of host, since setParent() hides the widget.
    m_inspectorPanel->show();

    // The handle when the stored width is used, else a gap.
    QWidget* lead = frame->findChild<QWidget*>(QStringLiteral("inspector-resize-handle"));
    QWidget* gap = frame->findChild<QWidget*>(QStringLiteral("inspector-gap"));
    // Handle and gap exclude each other: the branch taken deletes the other one, if present, and
    // makes its own if missing. Afterwards lead points to whichever remains.
    if (m_layout.inspectorUsesPreference) {
        delete gap;
        if (!lead) {
            lead = new SidebarResizeHandle(
                [this](double dx) {
                    const double next = m_layout.draggedInspectorWidth(m_state.settings().inspectorWidth, dx);
                    if (next == m_state.settings().inspectorWidth) return;
                    // Runs the layout during the drag, and so enters syncInspector() again. The
                    // handle survives that as long as the stored width is still in use.
                    layOutDrag([&] { m_state.settings().inspectorWidth = next; });
                },
                [this] {
                    m_dragLaidOut = false;
                    PreferenceChanges changes;
                    changes.inspectorWidth = m_state.settings().inspectorWidth;
                    m_state.persistAppPreferences(changes);
                },
                frame);
            lead->setObjectName(QStringLiteral("inspector-resize-handle"));
            lead->setAccessibleName(QStringLiteral("调整工作区宽度"));
            lead->show();
        }
    } else {
        delete lead;
        if (!gap) {
            gap = new QWidget(frame);
            gap->setObjectName(QStringLiteral("inspector-gap"));
            gap->show();
        }
        lead = gap;
    }
    if (beside) {
        // The frame must be given the lead and panel again, because either may be a new widget
        // since the last call.
        frame->set(lead, m_inspectorPanel);
        m_reveal->setWidth(m_layout.inspectorWidth);
        m_reveal->setOpen(m_layout.sidePanelAllowed);
        m_reveal->show();
    } else {
        m_reveal->setOpen(false);
        m_reveal->hide();
    }
    m_barrier->setVisible(overlay);
    m_sheet->setVisible(overlay);
}

void ShellWorkbench::syncWatermark() {
    // The machine-account label has no source yet; blank hides the watermark.
    m_watermark->setVisible(!m_watermark->label().trimmed().isEmpty());
}

// Sets all geometry from the left: rail, sidebar, then the scope with what remains. With a rail of
// 52 and a sidebar of 260 in a window of 1200, the scope starts at 312 and is 888 wide. The order
// of the raise() calls settles what lies on top.
void ShellWorkbench::place() {
    const bool workbenchUi = m_state.settings().useWorkbenchUi;
    const int top = workbenchUi ? WorkbenchTitleBar::kHeight : 0;
    // The classic interface has neither title bar nor rail, so both offsets are zero there.
    const int railWidth = workbenchUi ? ExperimentRail::kWidth : 0;
    if (m_titleBar) {
        m_titleBar->setGeometry(0, 0, width(), WorkbenchTitleBar::kHeight);
        m_titleBar->raise();
    }
    if (m_rail) m_rail->setGeometry(0, top, railWidth, height() - top);
    int left = railWidth;
    if (m_sidebar) {
        const int w = int(m_layout.sidebarWidth);
        m_sidebar->setGeometry(left, top, w, height() - top);
        if (m_sidebarHandle) {
            m_sidebarHandle->setGeometry(left + int(m_layout.sidebarHandleX), top, SidebarResizeHandle::kWidth,
                                         height() - top);
            // The handle overlaps its neighbours, so it must lie above them to receive the mouse.
            m_sidebarHandle->raise();
        }
        left += w;
    }
    m_scope->setGeometry(left, top, std::max(0, width() - left), std::max(0, height() - top));
    const QRect scopeRect = m_scope->rect();
    // The watermark is a child of the scope, so its rectangle is in the scope's coordinates. The
    // margin is taken from the right side only.
    m_watermark->setGeometry(scopeRect.adjusted(0, 0, -int(m_layout.watermarkRightMargin), 0));
    m_watermark->raise();

    if (m_layout.inspectorOverlay) {
        m_barrier->setGeometry(rect());
        const int w = int(m_layout.overlayWidth);
        const int sheetTop = int(m_layout.overlayTop);
        // The shadow lies to the sheet's leading side, outside its width.
        m_sheet->setGeometry(width() - w - InspectorSheet::kShadow, sheetTop, w + InspectorSheet::kShadow,
                             std::max(0, height() - sheetTop));
        if (m_inspectorPanel && m_inspectorPanel->parentWidget() == m_sheet) {
            // No leading divider: 8 of padding instead.
            m_inspectorPanel->setGeometry(InspectorSheet::kShadow + 8, 0, std::max(0, w - 8), m_sheet->height());
        }
        // Raised after the title bar and the handle, so the barrier covers the whole workbench;
        // the sheet comes last and lies over the barrier.
        m_barrier->raise();
        m_sheet->raise();
    }
}

void ShellWorkbench::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Rect by rect, each under a clip of itself: a drag's region is a strip
    // around every moved child (one fill of its bounding rect is clipped to
    // it span by span), and under the region's own clip only its largest
    // rect is filled at once, the others row by row.
    const QColor fill = fillColor();
    for (const QRect& part : event->region()) {
        painter.setClipRect(part);
        painter.fillRect(part, fill);
    }
    // The start-up profile tells the first workbench of the process apart
    // from the window's first frame, which may be the launch page.
    static bool marked = false;
    if (marked || !StartupTrace::enabled()) return;
    marked = true;
    StartupTrace::mark(QStringLiteral("workbench_frame.built"));
    // The children paint and the backing store is flushed before the loop turns.
    QTimer::singleShot(0, [] { StartupTrace::mark(QStringLiteral("workbench_frame.rasterized")); });
}

// Goes through relayout() and not refresh(): the state has not changed, and the dirty flag stays
// false, so only what depends on the size is touched.
void ShellWorkbench::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void ShellWorkbench::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Takes the focus unless this widget or one of its descendants already has it, so a focused
    // field keeps it.
    if (!hasFocus() && !isAncestorOf(QApplication::focusWidget())) setFocus(Qt::OtherFocusReason);
}

// Does nothing if a drawer is open or still closing, if the layout has no drawer, or if no route
// overlay is found. Ownership runs from page to panel to sidebar, and the page is placed in the
// overlay, above the workbench.
void ShellWorkbench::openDrawer() {
    if (m_drawerRoute || !m_layout.drawer) return;
    KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    if (!overlay) return;
    const double width = m_layout.drawerWidth;
    auto* panel = new DrawerPanel;
    m_drawerSidebar = makeSidebar(m_layout.sidebar, nullptr);
    panel->setSidebar(m_drawerSidebar);
    m_drawerPanel = panel;
    auto* page = new DrawerPage(overlay, panel, width);
    auto* route = new KeltoOverlayRoute(page);
    route->forwardMs = 250;
    route->reverseMs = 200;
    route->barrierColor = colormath::withAlpha(Qt::black, 0.32);
    route->barrierLabel = pick("关闭侧栏", "Close sidebar");
    // Our slide: in from the leading edge, eased out; back the same way.
    route->transition = [width](QWidget*, KeltoMotionEffect* effect, double value, bool) {
        const double v = motion::kEaseOutCubic.transform(qBound(0.0, value, 1.0));
        effect->setOffset(QPointF(-(1 - v) * width, 0));
    };
    m_drawerRoute = route;
    connect(route, &KeltoOverlayRoute::finished, this, [this] {
        // Cleared before the refresh, which would otherwise treat the drawer as still open.
        m_drawerRoute = nullptr;
        refresh();
    });
    overlay->push(route);
    // Lets the title bar show the sidebar as open.
    refresh();
}

// Only asks the overlay to dismiss the route. m_drawerRoute stays set until the route reports that
// it has finished, so openDrawer() refuses a second drawer until then. Without a drawer it does
// nothing, so callers need no check.
void ShellWorkbench::closeDrawer() {
    if (!m_drawerRoute) return;
    if (KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this)) overlay->dismiss(m_drawerRoute);
}

// True for any route on the overlay, not just the drawer; the shortcuts use it to stay quiet
// beneath it.
bool ShellWorkbench::routeOpen() const {
    const KeltoRouteOverlay* overlay = KeltoRouteOverlay::of(this);
    return overlay && overlay->top() != nullptr;
}

// Passes the history a test for places that still exist, since a conversation may have been
// deleted after it was visited. Without a result the click has no effect.
void ShellWorkbench::goBack() {
    ShellActiveConversation& active = m_state.operations().active();
    const auto exists = [&active](const WorkbenchPlace& place) {
        return active.placeStillExists(place.projectId, place.section);
    };
    if (std::optional<WorkbenchPlace> place = m_history.goBack(exists))
        active.returnToPlace(place->projectId, place->section);
}

void ShellWorkbench::goForward() {
    ShellActiveConversation& active = m_state.operations().active();
    const auto exists = [&active](const WorkbenchPlace& place) {
        return active.placeStillExists(place.projectId, place.section);
    };
    if (std::optional<WorkbenchPlace> place = m_history.goForward(exists))
        active.returnToPlace(place->projectId, place->section);
}

// Changes the state only; the widgets follow when the root refreshes after the change signal.
void ShellWorkbench::selectSection(AppSection section) { m_state.operations().active().selectSection(section); }

void ShellWorkbench::openSettings(const QString& page) {
    closeDrawer();
    // Stored before the section changes, because the refresh that follows reads it to mark the
    // selected entry.
    m_settingsPage = page;
    if (m_state.operations().navigation().section == AppSection::settings) {
        // Same section: the state does not change, so the page is applied here.
        refresh();
        return;
    }
    selectSection(AppSection::settings);
}

// Shared by the barrier's tap and the title bar's toggle, so both go through the same state call.
void ShellWorkbench::setSidePanelCollapsed(bool collapsed) { m_state.setSidePanelCollapsedByUser(collapsed); }

void ShellWorkbench::installShortcuts() {
    const auto add = [this](const QKeySequence& keys, const std::function<void()>& action) {
        auto* shortcut = new QShortcut(keys, this);
        // Wherever the focus is in the window: a rebuilt row or a focused
        // composer must not switch the table off.
        shortcut->setContext(Qt::WindowShortcut);
        // The action is copied into the connection, as the parameter is a reference that ends with
        // this call. The route check happens at each key press, so a drawer or dialog opened later
        // also blocks the shortcut.
        connect(shortcut, &QShortcut::activated, this, [this, action] {
            if (!routeOpen()) action();
        });
        m_shortcuts << shortcut;
        return shortcut;
    };
    add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { m_state.operations().list().startNewStandaloneChat(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_B), [this] { m_state.operations().list().toggleSidebarCollapsed(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_BracketLeft), [this] { goBack(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] { goForward(); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Comma), [this] { openSettings(pick("常规", "General")); });
    m_escape = add(QKeySequence(Qt::Key_Escape), [this] {
        const auto& space = m_state.operations().neighbours().space;
        const bool document = space && space->hasActiveDocument();
        // Tested again here because relayout() is what updates the enabled flag, and the state may
        // have changed since then.
        if (m_state.operations().navigation().section != AppSection::chat && !document) selectSection(AppSection::chat);
    });
}

}  // namespace kelto
