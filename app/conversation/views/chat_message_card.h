#pragma once

// One message row of the conversation list: a thinking card, the user's
// bubble (right-aligned) or an answer card, chosen by kind and author. A
// user message's row is the anchor the list jumps to for its turn.

#include <QWidget>

#include <memory>

#include "app/conversation/turn_anchor_registry.h"
#include "app/conversation/views/message_card.h"
#include "app/conversation/views/user_bubble.h"

namespace kelto {

class ThinkingMessageCard;

class ChatMessageCard : public QWidget {
    Q_OBJECT
public:
    enum class Form { thinking, user, answer };
    static constexpr int kUserMaxWidth = 620;

    ChatMessageCard(MessageCardInputs inputs, MessageCardCallbacks callbacks, UserBubble::Options userOptions,
                    ChatListPieces pieces, TurnAnchorRegistry* anchors, QWidget* parent = nullptr);

    static Form formFor(const ChatMessage& message);
    // "thinking-<seconds>-<hash of the text>".
    static QString thinkingKey(const ChatMessage& message);

    void setInputs(MessageCardInputs inputs);
    Form form() const { return m_form; }
    const ChatMessage& message() const { return m_inputs.message; }
    QWidget* card() const { return m_card; }
    MessageCard* answer() const;
    UserBubble* bubble() const;
    ThinkingMessageCard* thinking() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void build();
    QRect cardRect(int width) const;

    MessageCardInputs m_inputs;
    MessageCardCallbacks m_callbacks;
    UserBubble::Options m_userOptions;
    ChatListPieces m_pieces;
    TurnAnchorRegistry* m_anchors;
    Form m_form = Form::answer;
    QWidget* m_card = nullptr;
    TurnAnchorBinding m_binding{this};
};

}  // namespace kelto
