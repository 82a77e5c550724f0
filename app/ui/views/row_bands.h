#pragma once

// Fills and image draws in bands of rows, each blended on the painting
// thread. Qt's raster engine hands any blend of 96 rows or more (a
// translucent fill, an image with alpha, whatever the width) to the
// application's global thread pool in pieces and waits for them: waking
// those threads cost more than a sidebar's or a shadow's blend, and a
// paint waited behind whatever work the pool was running. Bands of fewer
// rows blend the same pixels with the same arithmetic. A painter turned or
// scaled by a fraction draws whole, as before.

#include <QPoint>
#include <QRect>

class QColor;
class QImage;
class QPainter;

namespace kelto::rowbands {

// Device rows a band may take and stay on the painting thread.
constexpr int kRows = 64;

void fillRect(QPainter& painter, const QRect& rect, const QColor& color);
void drawImage(QPainter& painter, QPoint at, const QImage& image);

}  // namespace kelto::rowbands
