#pragma once

// The conversation operations the shell state composes: the active
// conversation and composer state, titles, the list and groups, the
// working folder, attachments and voice, memory and skills, and the message
// actions. Each is a
// class of its own, testable alone; this holds them and wires them to the
// turn and to each other.

#include <QObject>

#include <memory>

#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/shell/shell_active_conversation.h"
#include "app/shell/shell_composer_inputs.h"
#include "app/shell/shell_conversation_list.h"
#include "app/shell/shell_conversation_titles.h"
#include "app/shell/shell_memory_surface.h"
#include "app/shell/shell_message_actions.h"
#include "app/shell/shell_navigation.h"
#include "app/shell/shell_workspace_folder.h"

namespace kelto {

class ConversationQueue;
class Messenger;
class ShellTimelines;
class ShellTurn;
class ShellTurnContext;
class ShellVoiceInput;

struct ConversationOperationHooks {
    ActiveConversationHooks active;
    ConversationListHooks list;
    std::function<void(const QString&)> copyText;
};

class ShellConversationOperations {
public:
    // Gives the turn the titles and the memory surface here unless the
    // turn's neighbours were given (`ownTitles`, `ownSkills` false).
    ShellConversationOperations(ShellTurnContext& context, ShellTimelines& timelines, ShellVoiceInput& voice,
                                Messenger* messenger, ConversationNeighbours neighbours,
                                ConversationOperationHooks hooks, bool ownTitles, bool ownSkills);
    void setTurn(ShellTurn* turn, ConversationQueue* queue);
    ShellConversationOperations(const ShellConversationOperations&) = delete;
    ShellConversationOperations& operator=(const ShellConversationOperations&) = delete;

    ShellNavigation& navigation() { return m_navigation; }
    ShellActiveConversation& active() { return *m_active; }
    ShellConversationTitles& titles() { return *m_titles; }
    ShellConversationList& list() { return *m_list; }
    ShellWorkspaceFolder& folder() { return *m_folder; }
    ShellComposerInputs& inputs() { return *m_inputs; }
    ShellMemorySurface& memory() { return *m_memory; }
    ShellMessageActions& actions() { return *m_actions; }
    const ConversationNeighbours& neighbours() const { return m_neighbours; }

private:
    ConversationNeighbours m_neighbours;
    ShellNavigation m_navigation;
    std::shared_ptr<ShellConversationTitles> m_titles;
    std::unique_ptr<ShellActiveConversation> m_active;
    std::unique_ptr<ShellConversationList> m_list;
    std::unique_ptr<ShellWorkspaceFolder> m_folder;
    std::unique_ptr<ShellComposerInputs> m_inputs;
    std::shared_ptr<ShellMemorySurface> m_memory;
    std::unique_ptr<ShellMessageActions> m_actions;
};

}  // namespace kelto
