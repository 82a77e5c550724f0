#pragma once

// A stored thinking message: "已思考 <duration>" (or "已处理") over its
// progress lines read back from the text, folded at first; a single-line
// message has no body and does not unfold.

#include <QWidget>

#include "app/ui/chat_message.h"

namespace kelto {

class ProcessStreamBlock;

class ThinkingMessageCard : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 760;

    explicit ThinkingMessageCard(const ChatMessage& message, QWidget* parent = nullptr);

    static QString titleFor(const ChatMessage& message);
    // The text without its first line and blank lines.
    static QString bodyOf(const QString& text);
    ProcessStreamBlock* block() const { return m_block; }

private:
    ProcessStreamBlock* m_block;
};

}  // namespace kelto
