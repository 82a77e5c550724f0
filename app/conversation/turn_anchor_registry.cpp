/*
 * Keeps one index-to-anchor entry per binding current, dropping the old entry before writing the
 * new one.
 */
#include "app/conversation/turn_anchor_registry.h"

namespace kelto {

void TurnAnchorRegistry::set(int index, QObject* anchor) { m_anchors.insert(index, anchor); }

void TurnAnchorRegistry::forget(int index, const QObject* anchor) {
    auto it = m_anchors.find(index);
    if (it != m_anchors.end() && it.value() == anchor) m_anchors.erase(it);
}

// Null for an unknown index and also for an anchor already destroyed, since the QPointer clears
// itself.
QObject* TurnAnchorRegistry::anchorFor(int index) const { return m_anchors.value(index); }

void TurnAnchorBinding::update(int index, TurnAnchorRegistry* registry) {
    if (m_bound && index == m_index && registry == m_registry) return;
    // Must run before the members change, as it uses the old index and registry.
    forget();
    m_index = index;
    m_registry = registry;
    m_bound = true;
    if (m_registry) m_registry->set(m_index, m_anchor);
}

void TurnAnchorBinding::forget() {
    if (m_bound && m_registry) m_registry->forget(m_index, m_anchor);
    m_bound = false;
}

}  // namespace kelto
