#include "app/shell/views/shell_chat_workspace.h"

#include <QVBoxLayout>

#include "app/conversation/views/main_workspace.h"
#include "app/shell/kelto_shell_state.h"

namespace kelto {

ShellChatWorkspace::ShellChatWorkspace(KeltoShellState& state, QWidget* parent) : QWidget(parent), m_state(state) {
    setObjectName(QStringLiteral("shell-chat-workspace"));
    setAccessibleName(QStringLiteral("对话工作区"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    MainWorkspaceInputs inputs;
    if (const ProjectItem* active = m_state.conversations().findProject(m_state.conversations().activeProjectId))
        inputs.conversation = *active;
    m_workspace = new MainWorkspace(WorkspacePageFactory{}, ConversationActions{}, inputs, this);
    layout->addWidget(m_workspace);
}

void ShellChatWorkspace::refresh(bool compactLayout, AppSection section) {
    m_compact = compactLayout;
    MainWorkspaceInputs inputs;
    inputs.section = section;
    if (const ProjectItem* active = m_state.conversations().findProject(m_state.conversations().activeProjectId))
        inputs.conversation = *active;
    m_workspace->setInputs(inputs);
}

}  // namespace kelto
