#pragma once

// The active conversation's working folder chosen with the folder picker:
// refused while the conversation is busy, dropped when the answer comes
// after a switch of conversation or account, and a new folder starts with
// an empty context gauge.

#include <QObject>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_neighbours.h"

namespace kelto {

class ConversationQueue;
class ShellTurn;
class ShellTurnContext;

class ShellWorkspaceFolder : public QObject {
    Q_OBJECT
public:
    ShellWorkspaceFolder(ShellTurnContext& context, ConversationNeighbours neighbours, QObject* parent = nullptr);
    void setTurn(ShellTurn* turn, ConversationQueue* queue);

    QCoro::Task<void> chooseWorkspace();

private:
    bool busy(const QString& projectId) const;

    ShellTurnContext& m_context;
    ConversationNeighbours m_neighbours;
    ShellTurn* m_turn = nullptr;
    ConversationQueue* m_queue = nullptr;
};

}  // namespace kelto
