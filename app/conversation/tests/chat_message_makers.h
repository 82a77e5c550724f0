#pragma once

// Messages of a conversation for the list's and cards' tests.

#include <QString>

#include "app/ui/chat_message.h"

namespace kelto::chattest {

inline ChatMessage message(const QString& text, ChatMessageKind kind = ChatMessageKind::assistant,
                           const QString& author = QStringLiteral("Kelto")) {
    ChatMessage m;
    m.text = text;
    m.kind = kind;
    m.author = author;
    return m;
}
inline ChatMessage user(const QString& text) { return message(text, ChatMessageKind::user, QString::fromUtf8("你")); }
inline ChatMessage answer(const QString& text) { return message(text); }

}  // namespace kelto::chattest
