#include "app/ui/side_panel_memory.h"

#include <QHash>

#include <memory>

namespace kelto {

namespace {

QHash<QString, std::shared_ptr<SidePanelMemory>>& memories() {
    static QHash<QString, std::shared_ptr<SidePanelMemory>> all;
    return all;
}

}  // namespace

SidePanelMemory& SidePanelMemory::of(const QString& conversationId) {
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
        m_active = m_tabs.at(i > 0 ? i - 1 : 0);
    }
}

void SidePanelMemory::forgetAllForTesting() { memories().clear(); }

}  // namespace kelto
