#pragma once

// The colour the host paints the next launch's window in before the
// interface draws: "launch_background" in the application data folder.

#include <QByteArray>

#include <QCoroTask>

#include "app/ui/interface_theme.h"

namespace kelto {

// "#rrggbb\n" of the theme's soft paper colour.
QByteArray launchBackgroundLine(InterfaceTheme theme);
// Writes the line unless the file already holds it; never fails (no data
// folder, a read or a write failure leave the old file or none).
QCoro::Task<void> rememberLaunchBackground(InterfaceTheme theme);

}  // namespace kelto
