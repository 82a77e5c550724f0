#pragma once

// The side panel's memory of one conversation: its open tool tabs, the
// active tab and the folder the files tab shows. One per conversation id,
// process-wide, never persisted; it outlives any panel widget.

#include <QList>
#include <QString>

#include <optional>

#include "app/ui/shell_enums.h"

namespace kelto {

class SidePanelMemory {
public:
    // Interface thread only. The reference stays valid for the process.
    static SidePanelMemory& of(const QString& conversationId);

    // Open tabs in order; never holds home.
    const QList<InspectorTab>& tabs() const { return m_tabs; }
    InspectorTab active() const { return m_active; }
    bool hasTools() const { return !m_tabs.isEmpty(); }
    // Absent: the files tab shows the workspace root.
    const std::optional<QString>& filesRoot() const { return m_filesRoot; }
    void setFilesRoot(std::optional<QString> path) { m_filesRoot = std::move(path); }

    // Adds the tab; a soft show leaves a non-home active tab in place.
    void show(InspectorTab tab, bool soft = false);
    // The neighbour before it (or the first) becomes active; home when none is left.
    void close(InspectorTab tab);

    // False once the user closed this conversation's panel: a run or an
    // agent request then stores its tab but leaves the panel closed.
    static bool mayAutoOpen(const QString& conversationId);
    static void setAutoOpenBlocked(const QString& conversationId, bool blocked);

    // Also forgets the closed panels.
    static void forgetAllForTesting();

private:
    QList<InspectorTab> m_tabs;
    InspectorTab m_active = InspectorTab::home;
    std::optional<QString> m_filesRoot;
};

}  // namespace kelto
