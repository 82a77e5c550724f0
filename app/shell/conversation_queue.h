#pragma once

// The inputs that wait for a busy conversation: captured with the settings
// of the moment they were sent, kept in order with the conversation, sent
// one turn after the other once it is free, or at once as an interruption
// of the running turn. One drain loop per conversation at a time.

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

#include <QCoroTask>

#include "app/shell/composer_queue_controls.h"
#include "app/shell/queued_chat_input.h"

namespace kelto {

class ShellTimelines;
class ShellTurn;
class ShellTurnContext;

class ConversationQueue : public QObject {
    Q_OBJECT
public:
    // Shows the edit dialog with `text`; the edited text, or none when cancelled.
    using EditText = std::function<QCoro::Task<std::optional<QString>>(QString text)>;

    ConversationQueue(ShellTurnContext& context, ShellTimelines& timelines, QObject* parent = nullptr);

    void setTurn(ShellTurn* turn) { m_turn = turn; }
    void setEditor(EditText editor) { m_editor = std::move(editor); }

    QueuedChatInput captureInput(const QString& projectId, const QString& text,
                                 const QList<AttachmentItem>& attachments, const QList<ComposerSkill>& skills);
    void enqueueInput(const QString& projectId, const QueuedChatInput& input, bool interrupt);
    QCoro::Task<void> drainQueuedInputs(QString projectId);
    void sendQueuedInputNow(const QString& projectId, const QString& entryId);
    QCoro::Task<void> editQueuedInput(QString projectId, QString entryId);
    void removeQueuedInput(const QString& projectId, const QString& entryId);
    // The panel's "继续发送".
    void resume(const QString& projectId);
    void persistQueuedInputs(const QString& projectId);

    bool conversationBusy(const QString& projectId) const;
    // The active conversation is busy: the composer and the capture read it.
    bool activeCliRunning() const;
    ComposerQueueControls activeQueueControls();

private:
    ShellTurnContext& m_context;
    ShellTimelines& m_timelines;
    ShellTurn* m_turn = nullptr;
    EditText m_editor;
};

}  // namespace kelto
