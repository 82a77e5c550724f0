#pragma once

// The conversation operations the shell state composes: the active
// conversation and composer state, titles, the list and groups. Each is a
// class of its own, testable alone; this holds them and wires them to the
// turn and to each other.

#include <QObject>

#include <memory>

#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/shell/shell_active_conversation.h"
#include "app/shell/shell_conversation_list.h"
#include "app/shell/shell_conversation_titles.h"
#include "app/shell/shell_navigation.h"

namespace kelto {

class ConversationQueue;
class ShellTimelines;
class ShellTurn;
class ShellTurnContext;
class ShellVoiceInput;

struct ConversationOperationHooks {
    ActiveConversationHooks active;
    ConversationListHooks list;
};

class ShellConversationOperations {
public:
    // Gives the turn the titles here unless `context` already has a title port.
    ShellConversationOperations(ShellTurnContext& context, ShellTimelines& timelines, ConversationNeighbours neighbours,
                                ConversationOperationHooks hooks, bool ownTitles);
    ShellConversationOperations(const ShellConversationOperations&) = delete;
    ShellConversationOperations& operator=(const ShellConversationOperations&) = delete;

    ShellNavigation& navigation() { return m_navigation; }
    ShellActiveConversation& active() { return *m_active; }
    ShellConversationTitles& titles() { return *m_titles; }
    ShellConversationList& list() { return *m_list; }
    const ConversationNeighbours& neighbours() const { return m_neighbours; }

private:
    ConversationNeighbours m_neighbours;
    ShellNavigation m_navigation;
    std::shared_ptr<ShellConversationTitles> m_titles;
    std::unique_ptr<ShellActiveConversation> m_active;
    std::unique_ptr<ShellConversationList> m_list;
};

}  // namespace kelto
