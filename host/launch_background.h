#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace kelto {

// The main window's background before the interface draws: the colour the
// interface remembered in "launch_background" ("#RRGGBB"), or none.
std::optional<QColor> launchBackground();
// The same rule on given file text.
std::optional<QColor> parseLaunchBackground(const QByteArray& text);

// The colour used when nothing was remembered.
QColor defaultLaunchBackground();

}  // namespace kelto
