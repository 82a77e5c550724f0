#pragma once

// An answer in the conversation: its Markdown (revealed a few runes at a
// time while it streams; a stop receipt in 13 px muted text), the actions
// copy, regenerate and feedback, "运行诊断" when the run left its
// diagnostics file, the run's meta line, and under the latest answer the
// run's changes card and the files it produced.

#include <QCoroTask>
#include <QList>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <memory>

#include "app/conversation/views/chat_list_pieces.h"
#include "app/runtime/execution_timeline.h"
#include "app/ui/chat_message.h"
#include "app/ui/runtime_artifact_item.h"
#include "engine/clock.h"

namespace kelto {

class AnswerReveal;
class AssistantActionButton;
class ConversationOpeners;
class KeltoTextBlock;
class LinearTween;

struct MessageCardInputs {
    ChatMessage message;
    int index = 0;
    bool latest = false;  // the latest answer of the turn
    bool live = false;    // still streaming
    std::shared_ptr<const ExecutionTimeline> timeline;
    QList<RuntimeArtifactItem> replyArtifacts;
    // The run's file changes in the workbench's form; invalid: none.
    QVariant fileChanges;
    bool showDiagnostics = false;
    bool allowChangesCard = true;
};

struct MessageCardCallbacks {
    std::function<QCoro::Task<void>(QString)> copy;  // none: the system clipboard
    std::function<void(int index)> retry;
    std::function<void(int index)> feedback;
    ConversationOpeners* openers = nullptr;  // reveals the diagnostics file
};

class MessageCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1400;
    static constexpr int kFadeMs = 140;

    MessageCard(MessageCardInputs inputs, MessageCardCallbacks callbacks, const ChatListPieces& pieces,
                QWidget* parent = nullptr);
    ~MessageCard() override;

    void setInputs(MessageCardInputs inputs);
    const MessageCardInputs& inputs() const { return m_inputs; }

    bool isStopReceipt() const { return m_stopReceipt; }
    AnswerReveal* reveal() const { return m_reveal; }
    QList<AssistantActionButton*> actions() const { return m_actions; }
    AssistantActionButton* copyButton() const { return m_copy; }
    QWidget* diagnosticsButton() const { return m_diagnostics; }
    QString metaText() const;
    double metaOpacity() const;
    QWidget* changesCard() const { return m_changes; }
    QStringList generatedImagePaths() const { return m_imagePaths; }
    bool isCopied() const { return m_copied; }
    void copy();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void rebuildTail();
    void applyMetaLook();
    QCoro::Task<void> runCopy();
    QString diagnosticsFile() const;

    MessageCardInputs m_inputs;
    MessageCardCallbacks m_callbacks;
    ChatListPieces m_pieces;
    bool m_stopReceipt = false;
    AnswerReveal* m_reveal = nullptr;
    KeltoTextBlock* m_receipt = nullptr;
    QWidget* m_actionRow = nullptr;
    QList<AssistantActionButton*> m_actions;
    AssistantActionButton* m_copy = nullptr;
    QWidget* m_diagnostics = nullptr;
    QWidget* m_meta = nullptr;
    QWidget* m_tail = nullptr;
    QWidget* m_changes = nullptr;
    QStringList m_imagePaths;
    std::unique_ptr<LinearTween> m_metaFade;
    bool m_hovered = false;
    bool m_detailsExpanded = false;
    bool m_copied = false;
    Timer m_copiedTimer;
};

}  // namespace kelto
