#pragma once

// The conversation list of one sidebar layout: builds the rows from the
// sidebar's inputs, keeps the opened show-more lists and the move
// bookkeeping, and drives the running rows' dots on the frame tick.

#include <QObject>
#include <QSet>

#include "app/workbench/sidebar_rows.h"
#include "app/workbench/views/sidebar_row_widgets.h"
#include "engine/clock.h"

namespace kelto {

class SidebarList;

class SidebarConversations : public QObject {
    Q_OBJECT
public:
    // `inputs` is the owner's value; it outlives this object.
    SidebarConversations(const ProjectSidebarInputs* inputs, SidebarLayout layout, QWidget* listParent);

    SidebarList* list() const { return m_list; }
    // Builds the rows again from the inputs.
    void rebuild();
    SidebarListInputs listInputs() const;
    const QSet<QString>& expandedLists() const { return m_expanded; }
    void toggleList(const QString& key);
    const SidebarMoveTracker& moves() const { return m_moves; }
    // The realised row of `key`, or null.
    QWidget* row(const QString& key) const;

private:
    void tick();

    const ProjectSidebarInputs* m_in;
    SidebarRowHost m_host;
    SidebarList* m_list;
    QSet<QString> m_expanded;
    SidebarMoveTracker m_moves;
    Timer m_runTicks;
};

}  // namespace kelto
