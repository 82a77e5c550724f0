/*
 * Turns the sidebar's inputs into rows for a SidebarList and keeps what must survive between
 * builds: the expanded lists and the last project order. The list stays empty until the owner
 * calls rebuild(), which must also follow a change of the inputs, since they are read through a
 * pointer. Row widgets call back through m_host, whose toggleList leads to rebuild() again.
 */
#include "app/workbench/views/sidebar_conversations.h"

#include "app/ui/desktop_appearance.h"
#include "app/workbench/views/sidebar_list.h"

namespace kelto {

SidebarConversations::SidebarConversations(const ProjectSidebarInputs* inputs, SidebarLayout layout,
                                           QWidget* listParent)
    : QObject(listParent), m_in(inputs) {
    m_host.in = inputs;
    m_host.layout = layout;
    m_host.toggleList = [this](const QString& key) { toggleList(key); };
    m_list = new SidebarList(
        [this](const SidebarRow& row, QWidget* parent) { return sidebarwidgets::make(row, &m_host, parent); },
        &sidebarwidgets::update, listParent);
    m_list->setObjectName(QStringLiteral("sidebar-list"));
    m_list->setKeep(&sidebarwidgets::keep);
}

SidebarListInputs SidebarConversations::listInputs() const {
    SidebarListInputs in;
    in.section = m_in->section;
    in.selectedProjectId = m_in->selectedProjectId;
    in.query = m_in->query;
    in.groups = m_in->groups;
    in.projects = m_in->projects;
    if (m_host.layout == SidebarLayout::standard) in.expandedLists = m_expanded;
    return in;
}

void SidebarConversations::toggleList(const QString& key) {
    // remove() returns false if the key was not in the set, so one call closes an open list and
    // opens a closed one.
    if (!m_expanded.remove(key)) m_expanded.insert(key);
    rebuild();
}

void SidebarConversations::rebuild() {
    QList<SidebarRow> rows = sidebarrows::buildRows(listInputs(), m_host.layout);
    const QStringList order = sidebarrows::displayedOrder(rows, m_in->projects);
    QHash<QString, int> offsets;
    if (m_moves.update(order)) {
        for (int i = 0; i < order.size(); ++i) {
            const int offset = m_moves.offsetFor(order[i], i);
            // The offset key must equal the row's key, so project "a1" is entered as "project-a1".
            if (offset != 0) offsets.insert(QStringLiteral("project-") + order[i], offset);
        }
    }
    m_list->setRows(std::move(rows), offsets);
    const bool running = !m_in->runningIds.isEmpty() && !desktopappearance::reduceMotion();
    // The isActive() check keeps a rebuild from restarting ticks that already run.
    if (running && !m_runTicks.isActive())
        m_runTicks = Clock::current().frameTicks([this](qint64) { tick(); }, this);
    else if (!running)
        m_runTicks.cancel();
}

QWidget* SidebarConversations::row(const QString& key) const { return m_list->rowWidget(key); }

void SidebarConversations::tick() {
    for (QWidget* w : m_list->realised()) {
        auto* row = qobject_cast<SidebarProjectRow*>(w);
        // Only the right-hand 48 px are repainted on each frame: x 192 to 240 in a row 240 px
        // wide.
        if (row && row->isRunning()) row->update(QRect(row->width() - 48, 0, 48, row->height()));
    }
}

}  // namespace kelto
