#pragma once

// The central column the shell shows: the main workspace filled from the
// shell state, re-read when the window asks for it.

#include <QWidget>

#include "app/ui/shell_enums.h"

namespace kelto {

class KeltoShellState;
class MainWorkspace;

class ShellChatWorkspace : public QWidget {
    Q_OBJECT
public:
    explicit ShellChatWorkspace(KeltoShellState& state, QWidget* parent = nullptr);

    // Re-reads the state for the window's current layout and section.
    void refresh(bool compactLayout, AppSection section);

    MainWorkspace* workspace() const { return m_workspace; }

private:
    KeltoShellState& m_state;
    MainWorkspace* m_workspace = nullptr;
    bool m_compact = false;
};

}  // namespace kelto
