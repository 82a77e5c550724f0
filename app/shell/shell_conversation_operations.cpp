#include "app/shell/shell_conversation_operations.h"

#include "app/shell/absent_conversation_neighbours.h"
#include "app/shell/shell_turn_context.h"

namespace kelto {

ShellConversationOperations::ShellConversationOperations(ShellTurnContext& context, ShellTimelines& timelines,
                                                         ConversationNeighbours neighbours,
                                                         ConversationOperationHooks hooks, bool ownTitles)
    : m_neighbours(AbsentConversationNeighbours::fill(std::move(neighbours))),
      m_titles(std::make_shared<ShellConversationTitles>(context)),
      m_active(std::make_unique<ShellActiveConversation>(context, m_navigation, timelines, std::move(hooks.active))),
      m_list(std::make_unique<ShellConversationList>(context, m_navigation, *m_active, m_neighbours,
                                                     std::move(hooks.list))) {
    if (ownTitles) context.neighbours.titles = m_titles;
}

}  // namespace kelto
