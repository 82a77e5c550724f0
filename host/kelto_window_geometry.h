#pragma once

#include <QRect>
#include <QString>

#include <optional>

namespace kelto::KeltoWindowGeometry {

inline constexpr int kMinimumWidth = 1080;
inline constexpr int kMinimumHeight = 720;
inline constexpr int kDefaultWidth = 1280;
inline constexpr int kDefaultHeight = 820;

// Keeps a main window's frame inside the usable area of its screen: no
// smaller than the minimum size (or the whole area on a small screen), no
// larger than the area, moved back inside when partly off it.
QRect constrained(const QRect& frame, const QRect& visible);

// The minimum size on a screen with this usable area.
QSize minimumSizeFor(const QRect& visible);

// The frame used when nothing was saved: the default size, centred.
QRect defaultFrame(const QRect& visible);

// A frame remembered under `key` of the settings file at `path`, as
// "x y width height"; none when absent, malformed or empty.
std::optional<QRect> readSavedFrame(const QString& path, const QString& key);
void writeSavedFrame(const QString& path, const QString& key, const QRect& frame);

}  // namespace kelto::KeltoWindowGeometry
