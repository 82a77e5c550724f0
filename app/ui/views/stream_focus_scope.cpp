/*
 * Pushes a change of the flag down the widget tree as an event, while the flag itself is found
 * from below by walking up the parents. The event carries no value, just the news that something
 * changed.
 */
#include "app/ui/views/stream_focus_scope.h"

#include <QCoreApplication>

namespace kelto {

namespace {

void tellDescendants(QWidget* widget) {
    for (QObject* child : widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        QEvent event(StreamFocusScope::changeEventType());
        QCoreApplication::sendEvent(w, &event);
        tellDescendants(w);
    }
}

}  // namespace

StreamFocusScope::StreamFocusScope(QWidget* parent) : QWidget(parent) {}

void StreamFocusScope::setFocusEnabled(bool enabled) {
    if (enabled == m_enabled) return;
    // Stored before the walk, because sendEvent delivers at once and a handler that calls
    // enabledOf must already find the new value.
    m_enabled = enabled;
    tellDescendants(this);
}

bool StreamFocusScope::enabledOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        if (auto* scope = qobject_cast<const StreamFocusScope*>(w)) return scope->isFocusEnabled();
    }
    return false;
}

QEvent::Type StreamFocusScope::changeEventType() {
    // Registered on first use and kept, so that sender and receivers compare the same number.
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

}  // namespace kelto
