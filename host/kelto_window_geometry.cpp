/*
 * Computes window frames that fit a screen's visible area and stores a frame as text in an INI
 * file. readSavedFrame() checks only the form of the text and that the size is positive, so a
 * stored frame still has to go through constrained() to fit the current screen.
 */
#include "host/kelto_window_geometry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>

namespace kelto::KeltoWindowGeometry {

QSize minimumSizeFor(const QRect& visible) {
    return {std::min(visible.width(), kMinimumWidth), std::min(visible.height(), kMinimumHeight)};
}

// The size is settled first because the position limits depend on it. With a visible area from x 0
// to 1000 and a resulting width of 800, a frame at x 500 moves to 1000 - 800 = 200. The width
// never exceeds the visible area, so this limit never falls left of its edge.
QRect constrained(const QRect& frame, const QRect& visible) {
    const QSize minimum = minimumSizeFor(visible);
    const int width = std::min(std::max(frame.width(), minimum.width()), visible.width());
    const int height = std::min(std::max(frame.height(), minimum.height()), visible.height());
    // Right and bottom edges as offsets (QRect::right() is one less).
    const int maxX = visible.x() + visible.width();
    const int maxY = visible.y() + visible.height();
    const int x = std::min(std::max(frame.x(), visible.x()), maxX - width);
    const int y = std::min(std::max(frame.y(), visible.y()), maxY - height);
    return {x, y, width, height};
}

QRect defaultFrame(const QRect& visible) {
    const int width = std::min(visible.width(), kDefaultWidth);
    const int height = std::min(visible.height(), kDefaultHeight);
    const int x = visible.x() + visible.width() / 2 - width / 2;
    const int y = visible.y() + visible.height() / 2 - height / 2;
    return {x, y, width, height};
}

std::optional<QRect> readSavedFrame(const QString& path, const QString& key) {
    QSettings settings(path, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid()) return std::nullopt;
    // Expects a form like "10 20 800 600"; a doubled space yields an empty fifth part and the text
    // is refused.
    const QStringList parts = value.toString().split(QLatin1Char(' '));
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok) return std::nullopt;
    }
    // Negative positions pass, since a screen may lie left of or above the origin.
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

void writeSavedFrame(const QString& path, const QString& key, const QRect& frame) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings settings(path, QSettings::IniFormat);
    // The value reaches the file at the latest when settings is destroyed on return.
    settings.setValue(
        key, QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

}  // namespace kelto::KeltoWindowGeometry
