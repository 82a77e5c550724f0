/*
 * Remembers the last palette pointer and language, and on a change walks the widget tree below
 * synchronously, so the event handlers have run before setAppearance returns.
 */
#include "app/ui/views/kelto_appearance_scope.h"

#include <QCoreApplication>

namespace kelto {

KeltoAppearanceScope::KeltoAppearanceScope(QWidget* parent) : QWidget(parent) {}

QEvent::Type KeltoAppearanceScope::changeEventType() {
    // Registered once: each registerEventType call yields a new number, and receivers must compare
    // against the one sent.
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void KeltoAppearanceScope::setAppearance(const KeltoPalette* palette, const QString& uiLanguage) {
    // The first call only records its values and rebuilds nothing.
    const bool changed = m_initialised && (palette != m_palette || uiLanguage != m_language);
    m_initialised = true;
    m_palette = palette;
    m_language = uiLanguage;
    if (changed) rebuildAll();
}

void KeltoAppearanceScope::rebuildAll() {
    ++m_rebuilds;
    // Depth-first, each widget before its children.
    std::function<void(QWidget*)> visit = [&visit](QWidget* widget) {
        QEvent event(changeEventType());
        QCoreApplication::sendEvent(widget, &event);
        widget->update();
        // Read after the event, so children created by its handler are visited too.
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child)) visit(w);
        }
    };
    for (QObject* child : children()) {
        if (auto* w = qobject_cast<QWidget*>(child)) visit(w);
    }
    update();
}

}  // namespace kelto
