#pragma once

// The actions the conversation view offers on the active conversation's
// messages, by their index in its transcript: retry an answer, rate it,
// copy an answer or a prompt, edit an earlier prompt. An index outside the
// transcript does nothing.

#include <QObject>
#include <QString>

#include <functional>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_neighbours.h"

namespace kelto {

class ConversationQueue;
class ShellTurn;
class ShellTurnContext;

class ShellMessageActions : public QObject {
    Q_OBJECT
public:
    // `copyText` puts a text on the clipboard.
    ShellMessageActions(ShellTurnContext& context, ConversationNeighbours neighbours,
                        std::function<void(const QString&)> copyText, QObject* parent = nullptr);
    void setTurn(ShellTurn* turn, ConversationQueue* queue);

    QCoro::Task<void> retryAssistantAnswer(int index);
    // Offered only while a feedback outbox stores what is sent.
    bool feedbackOffered() const { return static_cast<bool>(m_neighbours.feedback); }
    QCoro::Task<void> feedbackAssistantAnswer(int index);
    QString previousUserPromptForAssistant(const QString& projectId, int index) const;
    void copyAssistantAnswer(int index);
    void copyUserMessage(int index);
    void editUserMessage(int index);

private:
    ShellTurnContext& m_context;
    ConversationNeighbours m_neighbours;
    std::function<void(const QString&)> m_copyText;
    ShellTurn* m_turn = nullptr;
    ConversationQueue* m_queue = nullptr;
};

}  // namespace kelto
