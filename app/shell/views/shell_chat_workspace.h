#pragma once

// The central column the shell shows: the main workspace filled from the
// shell state. The conversation page is the chat workspace with the
// workbench's changes card and notice banner in its slots; the section
// pages not built yet are plain placeholders. The view re-reads the state
// on the frame tick after the state changed, and a page whose key stays
// keeps its widget.

#include <QPointer>
#include <QWidget>

#include <memory>
#include <utility>

#include "app/conversation/views/chat_workspace.h"
#include "app/ui/shell_enums.h"
#include "engine/clock.h"

namespace kelto {

class KeltoShellState;
class MainWorkspace;

class ShellChatWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit ShellChatWorkspace(KeltoShellState& state, QWidget* parent = nullptr);

    // Re-reads the state for the window's current layout and section.
    void refresh(bool compactLayout, AppSection section);

    MainWorkspace* workspace() const { return m_workspace; }
    // The conversation page now built; null in other sections.
    ChatWorkspace* chat() const { return m_chat; }

    // What the shell state gives the conversation page now.
    static ChatWorkspaceInputs chatInputsFor(KeltoShellState& state, bool compactLayout);
    static ChatWorkspaceCallbacks chatCallbacksFor(KeltoShellState& state);
    // The legacy recovery entry for the account now signed in: a preparing
    // line until the data folder is known, then the recovery page.
    static QWidget* buildLegacyRecovery(KeltoShellState& state, QWidget* parent = nullptr);

private:
    void scheduleRefresh();
    void reread();
    QWidget* buildChat();

    KeltoShellState& m_state;
    MainWorkspace* m_workspace = nullptr;
    QPointer<ChatWorkspace> m_chat;
    bool m_compact = false;
    AppSection m_section = AppSection::chat;
    // The conversation and model the page's inputs were last given for: a
    // reasoning pick counts only for them. The composer keeps the
    // call-backs it was built with, so they read this rather than a copy.
    std::shared_ptr<std::pair<QString, QString>> m_reasoningFor = std::make_shared<std::pair<QString, QString>>();
    Timer m_frame;
};

}  // namespace kelto
