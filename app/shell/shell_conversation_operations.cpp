/*
 * Builds the conversation parts over one shared turn context and connects them in two stages. The
 * constructor creates them in member order and may publish two of them into the context's
 * neighbours. It receives no turn, so setTurn supplies the turn and its queue to the parts that
 * take them.
 */
#include "app/shell/shell_conversation_operations.h"

#include "app/shell/absent_conversation_neighbours.h"
#include "app/shell/shell_turn_context.h"

namespace kelto {

ShellConversationOperations::ShellConversationOperations(ShellTurnContext& context, ShellTimelines& timelines,
                                                         ShellVoiceInput& voice, Messenger* messenger,
                                                         ConversationNeighbours neighbours,
                                                         ConversationOperationHooks hooks, bool ownTitles,
                                                         bool ownSkills)
    : m_neighbours(AbsentConversationNeighbours::fill(std::move(neighbours))),
      m_titles(std::make_shared<ShellConversationTitles>(context)),
      m_active(std::make_unique<ShellActiveConversation>(context, m_navigation, timelines, std::move(hooks.active))),
      m_list(std::make_unique<ShellConversationList>(context, m_navigation, *m_active, m_neighbours, hooks.list)),
      m_folder(std::make_unique<ShellWorkspaceFolder>(context, m_neighbours)),
      m_inputs(std::make_unique<ShellComposerInputs>(context, voice, m_neighbours, messenger,
                                                     std::move(hooks.list.cancelVoiceInput))),
      m_memory(std::make_shared<ShellMemorySurface>(context, timelines, m_neighbours, context.neighbours.skills)),
      m_actions(std::make_unique<ShellMessageActions>(context, m_neighbours, std::move(hooks.copyText))) {
    // Shared ownership lets the context and this object both hold the titles.
    if (ownTitles) context.neighbours.titles = m_titles;
    if (ownSkills) context.neighbours.skills = m_memory;
}

void ShellConversationOperations::setTurn(ShellTurn* turn, ConversationQueue* queue) {
    m_folder->setTurn(turn, queue);
    m_inputs->setTurn(turn, queue);
    m_memory->setTurn(turn);
    m_actions->setTurn(turn, queue);
}

}  // namespace kelto
