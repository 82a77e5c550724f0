#pragma once

#include <QWidget>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/shell/interfaces/shell_neighbours.h"
#include "engine/clock.h"

namespace kelto {

class KeltoShellState;
class ShellRoot;
class Messenger;
class ZemtrelAuthService;

// The widget whose state owns every store and controller of the interface.
// Its content is the shell root: the launch overlay or the workbench.
class KeltoShell : public QWidget {
    Q_OBJECT
public:
    // With a messenger the shell's state is made here, started one frame
    // after the shell first painted (so start-up work never delays the first
    // frame), and disposed with the widget.
    // `neighbours` makes the Jorv service and the file space the state owns.
    KeltoShell(std::optional<AppPreferences> initialPreferences, QWidget* parent = nullptr,
               Messenger* messenger = nullptr, ShellNeighbours neighbours = {});
    ~KeltoShell() override;

    const std::optional<AppPreferences>& initialPreferences() const { return m_initialPreferences; }
    // Null without a messenger.
    KeltoShellState* state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<AppPreferences> m_initialPreferences;
    ZemtrelAuthService* m_auth = nullptr;
    KeltoShellState* m_state = nullptr;
    ShellRoot* m_root = nullptr;
    bool m_started = false;
    Timer m_start;

    void startStateAfterFirstPaint();
};

}  // namespace kelto
