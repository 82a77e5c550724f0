#pragma once

// The window's content once the shell's state exists: the themed root with
// a box of the page colour, the workbench while an account workspace is
// ready, and the sign-in launch overlay above it all. It re-reads the state
// on the frame after each `changed()`.

#include <QPointer>
#include <QWidget>

#include "app/shell/shell_gate.h"
#include "app/shell/views/shell_workbench.h"
#include "app/ui/interface_theme.h"
#include "engine/clock.h"

namespace kelto {

class AuthLaunchOverlay;
class KeltoAppearanceScope;
class KeltoShellState;

class ShellRoot : public QWidget {
    Q_OBJECT
public:
    explicit ShellRoot(KeltoShellState& state, QWidget* parent = nullptr);
    ~ShellRoot() override;

    // Reads the state now (tests; the frame tick calls it otherwise).
    void refresh();
    // The workbench's and the overlay's state from the shell state.
    ShellGate gate() const;

    ShellWorkbench* workbench() const { return m_workbench; }
    AuthLaunchOverlay* launchOverlay() const { return m_overlay; }
    KeltoAppearanceScope* appearanceScope() const { return m_scope; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void scheduleRefresh();
    void applyTheme();
    void place();

    KeltoShellState& m_state;
    KeltoAppearanceScope* m_scope;
    QWidget* m_background;
    QPointer<ShellWorkbench> m_workbench;
    AuthLaunchOverlay* m_overlay;
    std::optional<InterfaceTheme> m_theme;
    qint64 m_contrast = -1;
    Timer m_frame;
    bool m_pending = false;
};

}  // namespace kelto
