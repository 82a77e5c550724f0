#pragma once

// What the composer collects besides its text: attachments picked, dropped
// or pasted, a captured application window, and dictation (record, stop,
// transcribe, insert). Results that end after the user switched
// conversations or accounts change nothing, or land in the conversation
// they were started for.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

#include <QCoroTask>

#include "app/shell/interfaces/conversation_neighbours.h"
#include "app/ui/attachment_item.h"
#include "app/ui/pasteboard_attachment_service.h"

namespace kelto {

class ConversationQueue;
class Messenger;
class ShellTurn;
class ShellTurnContext;
class ShellVoiceInput;

class ShellComposerInputs : public QObject {
    Q_OBJECT
public:
    // `cancelVoiceInput`: the shell's cancel, which also stops a transcription.
    ShellComposerInputs(ShellTurnContext& context, ShellVoiceInput& voice, ConversationNeighbours neighbours,
                        Messenger* messenger, std::function<void()> cancelVoiceInput, QObject* parent = nullptr);
    // The turn's notice and the queue's busy test; set once both exist.
    void setTurn(ShellTurn* turn, ConversationQueue* queue);

    QCoro::Task<void> addAttachment();
    void addAttachmentPaths(const QStringList& paths);
    // True when the paste was taken as attachments (also while another paste runs).
    QCoro::Task<bool> pasteAttachments();
    QCoro::Task<void> addAttachments(QList<AttachmentItem> items);
    void removeAttachment(const QString& path);
    QCoro::Task<void> captureApplication();

    QCoro::Task<void> toggleVoiceInput();
    bool activeVoiceListening() const;
    bool pasteInProgress() const { return m_pasting; }

private:
    void notice(const QString& message, const QString& title);
    void setVoiceStatus(const QString& projectId, const QString& summary, const QString& status);
    void appendVoiceMessage(const QString& projectId, const QString& text);
    bool mayUseVoice() const;

    ShellTurnContext& m_context;
    ShellVoiceInput& m_voice;
    ConversationNeighbours m_neighbours;
    PasteboardAttachmentService m_pasteboard;
    std::function<void()> m_cancelVoiceInput;
    ShellTurn* m_turn = nullptr;
    ConversationQueue* m_queue = nullptr;
    bool m_pasting = false;
};

}  // namespace kelto
