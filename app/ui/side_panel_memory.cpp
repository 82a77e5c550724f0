/*
 * Keeps the open tabs, the active tab and the files folder per conversation in a process-wide
 * table, with a separate set of conversations whose panel must not open by itself. Both tables are
 * created on first use.
 */
#include "app/ui/side_panel_memory.h"

#include <QHash>
#include <QSet>

#include <memory>

namespace kelto {

namespace {

QHash<QString, std::shared_ptr<SidePanelMemory>>& memories() {
    static QHash<QString, std::shared_ptr<SidePanelMemory>> all;
    return all;
}

QSet<QString>& autoOpenBlocked() {
    static QSet<QString> blocked;
    return blocked;
}

}  // namespace

SidePanelMemory& SidePanelMemory::of(const QString& conversationId) {
    // A new id gets a null slot, filled on the next line. The table holds pointers, so its growth
    // does not move the objects that callers refer to.
    auto& slot = memories()[conversationId];
    if (!slot) slot = std::make_shared<SidePanelMemory>();
    return *slot;
}

void SidePanelMemory::show(InspectorTab tab, bool soft) {
    if (tab != InspectorTab::home && !m_tabs.contains(tab)) m_tabs.append(tab);
    if (!soft || m_active == InspectorTab::home) m_active = tab;
}

void SidePanelMemory::close(InspectorTab tab) {
    const qsizetype i = m_tabs.indexOf(tab);
    if (i < 0) return;
    m_tabs.removeAt(i);
    if (m_active != tab) return;
    if (m_tabs.isEmpty()) {
        m_active = InspectorTab::home;
    } else {
        // With files, runs, browser open, closing runs (index 1) activates files; closing files
        // (index 0) activates runs, which has moved to 0.
        m_active = m_tabs.at(i > 0 ? i - 1 : 0);
    }
}

bool SidePanelMemory::mayAutoOpen(const QString& conversationId) { return !autoOpenBlocked().contains(conversationId); }

void SidePanelMemory::setAutoOpenBlocked(const QString& conversationId, bool blocked) {
    if (blocked) {
        autoOpenBlocked().insert(conversationId);
    } else {
        autoOpenBlocked().remove(conversationId);
    }
}

void SidePanelMemory::forgetAllForTesting() {
    // This destroys the memories, so references from of() must not be used afterwards.
    memories().clear();
    autoOpenBlocked().clear();
}

}  // namespace kelto
