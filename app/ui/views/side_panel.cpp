/*
 * Ties together the panel's inputs, its SidePanelState, its browser controller and the body
 * widget. Inputs are stored first and the part the state needs is passed on to it; the body then
 * receives a fresh context, as it also does whenever the state emits changed. The state and
 * browser must exist before the body is made, because the first context already points to them.
 */
#include "app/ui/views/side_panel.h"

#include <QVBoxLayout>

#include <cmath>

namespace kelto {

SidePanel::SidePanel(SidePanelInputsView inputs, std::function<void()> onToolsChanged, const SidePanelBodyFactory& body,
                     const WorkspaceBrowserControllerFactory& browser, QWidget* parent)
    : QWidget(parent), m_inputs(std::move(inputs)), m_browser(browser ? browser() : nullptr) {
    setObjectName(QStringLiteral("side-panel"));
    setFixedWidth(int(std::lround(m_inputs.width)));
    m_state = new SidePanelState(stateInputs(m_inputs), std::move(onToolsChanged), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 8, 8);
    layout->setSpacing(0);
    if (body) m_typedBody = body(context());
    // Without a factory, or when it returns null, a plain widget takes the body's place and no
    // context is sent.
    m_body = m_typedBody ? static_cast<QWidget*>(m_typedBody) : new QWidget;
    m_body->setParent(this);
    m_body->setObjectName(QStringLiteral("workspace-tools"));
    layout->addWidget(m_body);
    connect(m_state, &SidePanelState::changed, this, [this] {
        if (m_typedBody) m_typedBody->setContext(context());
    });
}

// Left to QWidget, the body would be deleted only after this class's members, m_browser included,
// were gone.
SidePanel::~SidePanel() {
    // The body goes before the browser controller it was handed.
    delete m_body;
    m_body = nullptr;
    m_typedBody = nullptr;
}

SidePanelInputs SidePanel::stateInputs(const SidePanelInputsView& inputs) {
    SidePanelInputs out;
    out.conversationId = inputs.conversation.id;
    out.artifactRequest = inputs.artifactRequest;
    out.agentSurface = inputs.agentSurface;
    out.agentRequestToken = inputs.agentRequestToken;
    out.artifactCount = inputs.runtime.artifacts.size();
    return out;
}

void SidePanel::setInputs(SidePanelInputsView inputs) {
    m_inputs = std::move(inputs);
    setFixedWidth(int(std::lround(m_inputs.width)));
    // m_inputs is already replaced here, so a changed signal raised by this update sends the body
    // the new inputs.
    m_state->update(stateInputs(m_inputs));
    // Sent in any case, since the state is not given the permissions or passThrough.
    if (m_typedBody) m_typedBody->setContext(context());
}

SidePanelBodyContext SidePanel::context() const {
    SidePanelBodyContext c;
    c.state = m_state;
    c.browser = m_browser.get();
    c.conversation = m_inputs.conversation;
    // Points into m_inputs, so the address stays the same but the next setInputs replaces what it
    // holds.
    c.runtime = &m_inputs.runtime;
    c.permissionLabel = SidePanelState::permissionLabel(m_inputs.permissionState);
    c.permissionModeLabel = SidePanelState::permissionModeLabel(m_inputs.permissionMode);
    c.passThrough = m_inputs.passThrough;
    // The callbacks hold the state's pointer, not the panel, and must not be called once the panel
    // is gone.
    SidePanelState* state = m_state;
    c.showTab = [state](InspectorTab tab) { state->showTab(tab); };
    c.closeTab = [state](InspectorTab tab) { state->closeTab(tab); };
    c.openFile = [state](const QString& path) { state->openFile(path); };
    return c;
}

QSize SidePanel::sizeHint() const { return QSize(int(std::lround(m_inputs.width)), 480); }

}  // namespace kelto
