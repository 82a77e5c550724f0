/*
 * Finds the link opener when a link is used, by walking up the parent chain, so a widget moved to
 * another parent uses the scope found there.
 */
#include "app/conversation/views/chat_link_scope.h"

namespace kelto {

ChatLinkScope::ChatLinkScope(Opener opener, QWidget* child, QWidget* parent)
    : QWidget(parent), m_opener(std::move(opener)) {
    if (child) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(child);
    }
}

void ChatLinkScope::setOpener(Opener opener) {
    m_opener = std::move(opener);
    emit openerChanged();
}

ChatLinkScope* ChatLinkScope::of(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<ChatLinkScope*>(const_cast<QWidget*>(w))) return scope;
    }
    return nullptr;
}

bool ChatLinkScope::open(const QWidget* from, const QString& link) {
    ChatLinkScope* scope = of(from);
    // The nearest scope decides alone: if its opener is empty the call fails, even when a scope
    // further up has one.
    if (!scope || !scope->m_opener) return false;
    scope->m_opener(link);
    return true;
}

}  // namespace kelto
