#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/accounts/app_preferences.h"
#include "app/shell/interfaces/shell_neighbours.h"
#include "app/ui/views/kelto_theme.h"

namespace kelto {

class KeltoRouteOverlay;
class Messenger;
class KeltoShell;

// The root widget of the main engine; its home is KeltoShell.
class KeltoApp : public QWidget {
    Q_OBJECT
public:
    // Without a messenger the shell shows its frame only (no account state).
    KeltoApp(std::optional<AppPreferences> initialPreferences, QWidget* parent = nullptr,
             Messenger* messenger = nullptr, ShellNeighbours neighbours = {});

    const std::optional<AppPreferences>& initialPreferences() const { return m_initialPreferences; }
    KeltoShell* shell() const { return m_shell; }

    // The themes built from the light and the dark interface theme; the
    // desktop's colour scheme picks the one in use (the shell applies the
    // interface themes of its own on top).
    const KeltoThemeData& lightTheme() const { return m_lightTheme; }
    const KeltoThemeData& darkTheme() const { return m_darkTheme; }
    bool usesDarkTheme() const { return m_dark; }

    // Carries menus, popovers and dialogs above the shell; holds the browser
    // input gate while a route covers the pages.
    KeltoRouteOverlay* routeOverlay() const { return m_overlay; }

    // Marks "first_frame.built" once the first frame has been painted whole,
    // children included, and "first_frame.rasterized" once it has been flushed.
    void markFirstFrames();

signals:
    void firstFrameBuilt();
    void firstFrameRasterized();

private:
    void firstFramePainted();

    std::optional<AppPreferences> m_initialPreferences;
    KeltoThemeData m_lightTheme;
    KeltoThemeData m_darkTheme;
    bool m_dark = false;
    KeltoShell* m_shell = nullptr;
    KeltoRouteOverlay* m_overlay = nullptr;
    QPointer<QWidget> m_frameProbe;
};

}  // namespace kelto
