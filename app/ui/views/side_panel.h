#pragma once

// The frame of the workbench's right-hand panel: it keeps the conversation's
// tab memory and the panel's own browser controller, applies the rules that
// open a tab when an artifact appears or the agent asks for a surface, and
// hands all of it to the panel body (made by the workbench through a
// factory) under the key "workspace-tools".

#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "app/ui/project_item.h"
#include "app/ui/runtime_ui_state.h"
#include "app/ui/shell_enums.h"
#include "app/ui/side_panel_state.h"
#include "app/ui/workspace_browser_controller.h"

namespace kelto {

// What the body is given; the state stays valid while the panel lives and
// emits `changed` when the memory changes.
struct SidePanelBodyContext {
    SidePanelState* state = nullptr;
    WorkspaceBrowserController* browser = nullptr;
    ProjectItem conversation;
    const RuntimeUiState* runtime = nullptr;
    QString permissionLabel;
    QString permissionModeLabel;
    // The body's further inputs, passed through unchanged.
    QVariant passThrough;
    std::function<void(InspectorTab)> showTab;
    std::function<void(InspectorTab)> closeTab;
    std::function<void(const QString&)> openFile;
};

class SidePanelBody : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    // Called again on every update of the panel.
    virtual void setContext(const SidePanelBodyContext& context) = 0;
};

using SidePanelBodyFactory = std::function<SidePanelBody*(const SidePanelBodyContext&)>;

struct SidePanelInputsView {
    double width = 360;
    // A new, different value asks to show the artifacts tab.
    std::optional<quint64> artifactRequest;
    QString agentSurface;
    std::optional<quint64> agentRequestToken;
    ProjectItem conversation;
    RuntimeUiState runtime;
    PermissionMode permissionMode = PermissionMode::autoMode;
    PermissionState permissionState = PermissionState::pending;
    QVariant passThrough;
};

class SidePanel : public QWidget {
    Q_OBJECT
public:
    SidePanel(SidePanelInputsView inputs, std::function<void()> onToolsChanged, const SidePanelBodyFactory& body,
              const WorkspaceBrowserControllerFactory& browser, QWidget* parent = nullptr);
    ~SidePanel() override;

    // The widget update.
    void setInputs(SidePanelInputsView inputs);
    const SidePanelInputsView& inputs() const { return m_inputs; }

    SidePanelState& state() const { return *m_state; }
    SidePanelMemory& memory() const { return m_state->memory(); }
    WorkspaceBrowserController* browser() const { return m_browser.get(); }
    QWidget* body() const { return m_body; }

    QSize sizeHint() const override;

private:
    SidePanelBodyContext context() const;
    static SidePanelInputs stateInputs(const SidePanelInputsView& inputs);

    SidePanelInputsView m_inputs;
    std::unique_ptr<WorkspaceBrowserController> m_browser;
    SidePanelState* m_state;
    QWidget* m_body = nullptr;
    SidePanelBody* m_typedBody = nullptr;
};

}  // namespace kelto
