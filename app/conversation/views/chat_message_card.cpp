/*
 * Wraps one message in the card that suits it and gives the list a single widget with a height for
 * each width. New inputs go straight into an existing answer card; other changes replace the inner
 * card. Measuring and placing share one rectangle calculation, so the height reported to the list
 * is the one the card gets.
 */
#include "app/conversation/views/chat_message_card.h"

#include <QEvent>

#include <algorithm>

#include "app/conversation/chat_list_rules.h"
#include "app/conversation/views/thinking_message_card.h"

namespace kelto {

// Callbacks, options and pieces are kept as members because a later build() may need them for a
// different form.
ChatMessageCard::ChatMessageCard(MessageCardInputs inputs, MessageCardCallbacks callbacks,
                                 UserBubble::Options userOptions, ChatListPieces pieces, TurnAnchorRegistry* anchors,
                                 QWidget* parent)
    : QWidget(parent),
      m_inputs(std::move(inputs)),
      m_callbacks(std::move(callbacks)),
      m_userOptions(std::move(userOptions)),
      m_pieces(std::move(pieces)),
      m_anchors(anchors) {
    setObjectName(QStringLiteral("chat-message-card"));
    build();
}

// The order matters: a thinking message is tested first, but one whose author is "你" ("you") goes
// on to the user test. Whatever is left is an answer.
ChatMessageCard::Form ChatMessageCard::formFor(const ChatMessage& message) {
    if (message.kind == ChatMessageKind::thinking && message.author != QString::fromUtf8("你")) return Form::thinking;
    if (chatlist::isUserMessage(message)) return Form::user;
    return Form::answer;
}

// Missing seconds count as 0, so such a key begins with "thinking-0-".
QString ChatMessageCard::thinkingKey(const ChatMessage& message) {
    return QStringLiteral("thinking-%1-%2").arg(message.thinkingSeconds.value_or(0)).arg(qHash(message.text));
}

// These three return null unless the current card has that form.
MessageCard* ChatMessageCard::answer() const { return qobject_cast<MessageCard*>(m_card); }
UserBubble* ChatMessageCard::bubble() const { return qobject_cast<UserBubble*>(m_card); }
ThinkingMessageCard* ChatMessageCard::thinking() const { return qobject_cast<ThinkingMessageCard*>(m_card); }

void ChatMessageCard::build() {
    // Deferred deletion, so a rebuild triggered from inside the old card doesn't destroy it while
    // its code is running.
    if (m_card) m_card->deleteLater();
    m_form = formFor(m_inputs.message);
    switch (m_form) {
        case Form::thinking:
            m_card = new ThinkingMessageCard(m_inputs.message, this);
            m_card->setObjectName(thinkingKey(m_inputs.message));
            break;
        case Form::user: m_card = new UserBubble(m_inputs.message, m_userOptions, this); break;
        case Form::answer: m_card = new MessageCard(m_inputs, m_callbacks, m_pieces, this); break;
    }
    m_card->show();
    // Only a user message hands over the registry; the other forms pass null.
    m_binding.update(m_inputs.index, m_form == Form::user ? m_anchors : nullptr);
    setAccessibleName(m_inputs.message.text);
    updateGeometry();
}

// An answer that stays an answer keeps its widget. Any other form is rebuilt when form, message or
// index differs, and left alone otherwise.
void ChatMessageCard::setInputs(MessageCardInputs inputs) {
    const Form form = formFor(inputs.message);
    // Compared before the move below, which overwrites the old inputs.
    const bool same = form == m_form && inputs.message == m_inputs.message && inputs.index == m_inputs.index;
    if (form == Form::answer && m_form == Form::answer) {
        m_inputs = std::move(inputs);
        answer()->setInputs(m_inputs);
        m_binding.update(m_inputs.index, nullptr);
        setAccessibleName(m_inputs.message.text);
        return;
    }
    m_inputs = std::move(inputs);
    if (!same) build();
}

// A user bubble is capped at 620 and pushed right: a width of 800 gives x 180, while 400 gives the
// full width at x 0.
QRect ChatMessageCard::cardRect(int width) const {
    int w = width;
    if (m_form == Form::thinking) w = std::min(width, ThinkingMessageCard::kMaxWidth);
    if (m_form == Form::user) w = std::min(width, kUserMaxWidth);
    const int h = m_card->hasHeightForWidth() ? m_card->heightForWidth(w) : m_card->sizeHint().height();
    const int x = m_form == Form::user ? width - w : 0;
    return {x, 0, w, std::max(0, h)};
}

int ChatMessageCard::heightForWidth(int width) const { return cardRect(width).height(); }

QSize ChatMessageCard::sizeHint() const { return {400, heightForWidth(400)}; }

void ChatMessageCard::resizeEvent(QResizeEvent*) { m_card->setGeometry(cardRect(width())); }

// With no layout installed, a size change of the card arrives here as LayoutRequest.
// updateGeometry() passes it on to the parent, and the card is placed again at once because this
// widget's own size may stay the same.
bool ChatMessageCard::event(QEvent* event) {
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        if (m_card) m_card->setGeometry(cardRect(width()));
    }
    return QWidget::event(event);
}

}  // namespace kelto
