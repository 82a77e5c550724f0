#pragma once

// The user's message in the conversation: a bubble of the chosen skills and
// the text (a double click edits), the message's attachments below it, and
// a row of the time and the copy and edit actions that shows while the
// pointer is over the message or the copy notice is up.

#include <QList>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>

#include <QCoroTask>

#include "app/conversation/views/linear_tween.h"
#include "app/ui/attachment_item.h"
#include "app/ui/chat_message.h"
#include "engine/clock.h"

namespace kelto {

class MessageActionTimestamp;
class UserMessageActionButton;

class UserBubble : public QWidget {
    Q_OBJECT
public:
    static constexpr int kCopiedMs = 1400;
    static constexpr int kFadeMs = 140;

    // Builds the strip of a message's attachments (the composer's preview strip).
    using AttachmentStripFactory = std::function<QWidget*(const QList<AttachmentItem>&)>;
    // Puts the text where the user can paste it; the notice shows once it completes.
    using CopyAction = std::function<QCoro::Task<void>(QString)>;

    struct Options {
        std::function<void()> onEdit;            // none: no edit action, no double click
        AttachmentStripFactory attachmentStrip;  // none: a row of attachment chips
        CopyAction copy;                         // none: the system clipboard
    };

    explicit UserBubble(ChatMessage message, Options options = {}, QWidget* parent = nullptr);

    const ChatMessage& message() const { return m_message; }
    bool isHovered() const { return m_hovered; }
    bool isCopied() const { return m_copied; }
    // Whether the action row is meant to show (hovered or copied) and its opacity now.
    bool actionsVisible() const { return m_hovered || m_copied; }
    double actionsOpacity() const { return m_fade.value(); }

    // The parts, null when absent.
    QWidget* bubble() const { return m_bubble; }
    QWidget* attachmentStrip() const { return m_strip; }
    QWidget* actionRow() const { return m_actions; }
    MessageActionTimestamp* timestamp() const { return m_timestamp; }
    UserMessageActionButton* copyButton() const { return m_copyButton; }
    UserMessageActionButton* editButton() const { return m_editButton; }

    // The copy action of the row: awaits the copy, then shows "已复制" for
    // 1,400 ms (restarted by each copy).
    void copy();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Placement {
        QRect bubble, strip, actions;
        int height = 0;
    };
    Placement place(int width) const;
    QCoro::Task<void> runCopy();
    void markCopied();
    void setHovered(bool hovered);
    void applyActionLook();

    ChatMessage m_message;
    Options m_options;
    QWidget* m_bubble = nullptr;
    QWidget* m_strip = nullptr;
    QWidget* m_actions = nullptr;  // the 20-px slot
    QWidget* m_actionContent = nullptr;
    MessageActionTimestamp* m_timestamp = nullptr;
    UserMessageActionButton* m_copyButton = nullptr;
    UserMessageActionButton* m_editButton = nullptr;
    bool m_hovered = false;
    bool m_copied = false;
    Timer m_copiedTimer;
    LinearTween m_fade;
};

}  // namespace kelto
